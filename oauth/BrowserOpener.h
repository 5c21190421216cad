// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands the authorization URL to the user's browser (RFC 8252 4: the system browser, never
// a browser inside the program, so the program never sees the password).

#include <QString>
#include <QUrl>

#include <functional>

namespace ovrilo::oauth {

// Opens `url` in a browser; false when none could be started.
using BrowserOpener = std::function<bool(const QUrl& url)>;

// A command run instead of the desktop's URL opener, with the URL as its one argument;
// tests put a scripted browser here.
inline constexpr const char* kBrowserCommandVariable = "OVRILO_OAUTH_BROWSER";

// The command in OVRILO_OAUTH_BROWSER if set (split like a shell word list, run without a
// shell), else the desktop's opener, xdg-open. The command runs detached: a browser lives
// on after the sign-in.
BrowserOpener DesktopBrowserOpener();

}  // namespace ovrilo::oauth
