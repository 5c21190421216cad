// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <cstdlib>
#include <ctime>

#include "preview/MessagePreview.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // HTML bodies go through Qt's text document, which needs an application object, but
    // no screen: gtest_discover_tests runs the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Local times in the expectations are Taipei's, whatever the machine says.
    setenv("TZ", "CST-8", 1);
    tzset();
    TMimeLibrary mime;
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
