// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppInfo.h"

#include "toolkit/ToolkitText.h"

// Joins the OVRILO_VERSION text with a tagline converted to Big5.
std::string AboutText()
{
    return std::string("Ovrilo ") + OVRILO_VERSION + tk::B5("\nPOP3 郵件預覽與清理");
}
