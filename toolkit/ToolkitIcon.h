// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's icon, drawn in code so that the window has it without an image plugin
// or an installed theme; data/ovrilo.svg is the same picture for desktop menus.

#include <QIcon>

namespace tk {

QIcon ProgramIcon();

}  // namespace tk
