// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard conventions every window of the program follows, whatever widget has the
// focus: Alt with a character key is for accelerators and never becomes text, and Enter
// presses the focused push button as Space does.

#include <QObject>

class QKeyEvent;

namespace tk {

// Watches the key presses of the whole application (installed once, by TApplication).
//
// Alt with a character key reaches a widget only when no accelerator of its window
// matched (the toolkit tries them first); in a text field it is then swallowed instead
// of typing its character, so a user who reaches for a menu out of habit changes
// nothing. A character composed with AltGr (reported as a group switch, or as Ctrl+Alt
// on some systems) and text from an input method still type.
//
// Enter on a focused push button that is not a dialog's default button presses it, as
// Space does; the toolkit itself does this only in dialogs.
class TKeyConventions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True for a key press of Alt with a character key, no AltGr: a keyboard accelerator,
    // never text.
    static bool IsAcceleratorKey(const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tk
