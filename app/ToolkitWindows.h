#pragma once
// How the program's windows stand to one another on the desktop, and the sign that the
// program waits.

#include <QWidget>

namespace tk {

// Makes `window` belong to `owner`: the window manager keeps it above its owner (it is
// transient for it), and when the user activates the owner while the owner is disabled,
// `window` comes to the front and takes the keyboard instead, if it is shown and
// enabled. Without this a click on the disabled owner could bury a borderless window,
// the only one that can enable the owner again.
void BelongTo(QWidget* window, QWidget* owner);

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
