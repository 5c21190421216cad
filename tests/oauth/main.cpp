// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <QCoreApplication>

// LeakSanitizer's own hook, read when a sanitized build starts (unused otherwise). These
// tests' only TLS is Qt's, in its network stack: OpenSSL there now and then keeps a TLS 1.3
// session ticket of the test server past the process's end. The report's stack stops
// inside libcrypto, which has no frame pointers, so no Qt frame can name it; the program's
// own TLS code is checked for leaks by the net tests, where this does not apply.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}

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
