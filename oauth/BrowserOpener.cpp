// SPDX-License-Identifier: GPL-3.0-or-later
#include "oauth/BrowserOpener.h"

#include <QProcess>

namespace ovrilo::oauth {

// The returned opener reads the command variable at each call, not when it is made.
BrowserOpener DesktopBrowserOpener()
{
    return [](const QUrl& url) {
        QStringList command = QProcess::splitCommand(qEnvironmentVariable(kBrowserCommandVariable));
        // An unset or blank variable gives an empty list, and takeFirst needs an entry.
        if (command.isEmpty()) command = {QStringLiteral("xdg-open")};
        const QString program = command.takeFirst();
        command << QString::fromLatin1(url.toEncoded());
        return QProcess::startDetached(program, command);
    };
}

}  // namespace ovrilo::oauth
