// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: title, font, the keyboard conventions of every window, and the
// last-resort failure guard around every event, so that no failure ever unwinds through
// the toolkit's own frames.

#include <QApplication>

namespace tk {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The UI font of the program: the platform's, at the size the layouts were made for,
    // with a family that holds Traditional Chinese glyphs first.
    static QFont ProgramFont();
};

}  // namespace tk
