// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The field helper the POP3 client cuts reply lines with.

#include <string>

// Field n (1-based) of `text` split at every `delimiter`; the last field keeps the line
// end. Empty for an empty text, n < 1 or n beyond the number of fields.
std::string NthWord(const std::string& text, char delimiter, int n);
