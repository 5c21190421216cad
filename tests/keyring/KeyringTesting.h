// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the keyring tests.
#include <QProcess>
#include <string>

#include "secret/Keyring.h"

// What the Secret Service holds for an entry, asked with libsecret's own tool.
inline std::string Stored(const std::string& entry)
{
    QProcess tool;
    tool.start("secret-tool",
               {"lookup", "server", TKeyring::kService, "user", QString::fromStdString(entry)});
    if (!tool.waitForFinished(10000)) return "(secret-tool hung)";
    return tool.readAllStandardOutput().toStdString();
}
