// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitApplication.h"

#include <QFont>
#include <exception>

#include "core/Errors.h"
#include "toolkit/ToolkitDialogs.h"
#include "toolkit/ToolkitIcon.h"
#include "toolkit/ToolkitKeys.h"

namespace tk {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(kTitle));
    setFont(ProgramFont());
    setWindowIcon(ProgramIcon());
    // Lets a desktop match the windows to the installed ovrilo.desktop entry.
    setDesktopFileName(QStringLiteral("ovrilo"));
    installEventFilter(new TKeyConventions(this));
}

QFont TApplication::ProgramFont()
{
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), font.family()});
    // The layouts were drawn for a 13-pixel character cell.
    font.setPixelSize(12);
    return font;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return false;
}

}  // namespace tk
