// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's name and version, for the about box.

#include <string>

// "Ovrilo <version>" and what the program is, in the Big5 code page.
std::string AboutText();
