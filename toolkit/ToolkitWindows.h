// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the program's windows stand to one another on the desktop, where a window opens
// beside another, and the sign that the program waits.

#include <QWidget>

namespace tk {

// Puts `window`, at its present size, in the middle of the primary screen's free area,
// where each of the program's windows first opens.
void CentreOnScreen(QWidget* window);

// Makes `window` belong to `owner`: the window manager keeps it above its owner (it is
// transient for it), and when the user activates the owner while the owner is disabled,
// `window` comes to the front and takes the keyboard instead, if it is shown and
// enabled. Without this a click on the disabled owner could bury a borderless window,
// the only one that can enable the owner again.
void BelongTo(QWidget* window, QWidget* owner);

// Puts `window` beside `owner` each time the program shows it: right of it where the
// screen has room, else left of it, else where it covers the least of `keep` (the part of
// the owner the user reads). Once the user has moved or resized it, it keeps the place
// and size the user gave it for the rest of the run.
void PlaceBeside(QWidget* window, QWidget* owner, QWidget* keep);

// A busy cursor over every window of the program while the object lives: the program
// waits for the server but still takes input. Nested ones show one cursor.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace tk
