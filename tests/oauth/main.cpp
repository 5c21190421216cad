// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <QCoreApplication>

// The sign-in runs on the event loop (listener, token requests, timers); no widgets.
int main(int argc, char** argv)
{
    // The program trusts the test server's CA as any user's private CA, and its browser is
    // the scripted one.
    qputenv("OVRILO_EXTRA_CA_FILE", qgetenv("OVRILO_TEST_OAUTH_DIR") + "/ca.pem");
    qputenv("OVRILO_OAUTH_BROWSER", OVRILO_TEST_OAUTH_BROWSER);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
