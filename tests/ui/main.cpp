// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

#include "preview/MessagePreview.h"
#include "toolkit/ToolkitApplication.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // gtest_discover_tests runs the binary at build time without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Raw 8-bit headers are read in the locale's charset; the window tests expect the
    // local code page's, as where no language is chosen, whatever the machine's locale.
    qunsetenv("LC_ALL");
    qunsetenv("LC_CTYPE");
    qputenv("LANG", "C.UTF-8");
    // The learning filter's wordlist is never the user's own: none unless a test trains one.
    QTemporaryDir wordlists;
    qputenv("BOGOFILTER_DIR", QFile::encodeName(wordlists.path() + QStringLiteral("/none")));
    TMimeLibrary mime;
    tk::TApplication app(argc, argv);
    // Windows are opened and closed by many tests in one process; closing the last one
    // must not end the event loops of the tests that follow.
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
