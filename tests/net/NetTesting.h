// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the net tests.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "net/Nmpop3.h"
#include "net/Psock.h"
#include "tests/support/EventTesting.h"
#include "tests/support/ScriptedServer.h"

namespace ovrilo::test {

// A POP3 client for user "joe" at a scripted server on loopback. `timeOutMs` bounds every
// wait, so a client that waits for a reply that never comes fails its case instead of
// blocking the run.
inline std::unique_ptr<TNMPOP3> ScriptedClient(const ScriptedServer& server,
                                               const std::string& password = "pw",
                                               int timeOutMs = 10000)
{
    auto pop = std::make_unique<TNMPOP3>();
    pop->Host = "127.0.0.1";
    pop->Port = server.Port();
    pop->UserID = "joe";
    pop->Password = password;
    pop->TimeOut = timeOutMs;
    return pop;
}

// Processes events until `done` holds or `ms` have passed; returns `done()`.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What `action` throws, as "<class>: <message>"; "" when it returns normally.
template <class F>
std::string ErrorOf(F&& action)
{
    try {
        action();
    } catch (const EAbortError& e) {
        return "EAbortError: " + e.Message();
    } catch (const ESockError& e) {
        return "ESockError: " + e.Message();
    } catch (const EConvertError& e) {
        return "EConvertError: " + e.Message();
    } catch (const Exception& e) {
        return "Exception: " + e.Message();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    }
    return {};
}

// Control bytes shown, long texts cut, so a failure message stays readable.
inline std::string Printable(const std::string& s)
{
    std::string out;
    for (char c : s.substr(0, 300)) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r')
            out += "\\r";
        else if (b == '\n')
            out += "\\n";
        else if (b < 32 || b >= 127)
            out += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
        else
            out += c;
    }
    return s.size() > 300 ? out + "...(" + std::to_string(s.size()) + " bytes)" : out;
}

// A dialogue for ReadLn: what the server does, what each ReadLn gives in turn (a line, or
// "ESockError: ..." for a raise), and whether the connection stands afterwards.
struct ReadCase {
    const char* name;
    std::vector<Step> script;
    std::vector<std::string> results;
    bool connectedAfter;
};

// Names the case in test output instead of dumping its bytes.
inline void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

// The longest line the line buffer takes (65,536 bytes with its line end), and one longer.
inline const std::string kLongestLine = std::string(65534, 'y') + "\r\n";
inline const std::string kLongLine = std::string(70000, 'x') + "\r\n";

// Reads from the connected `sock` the lines `c` expects and checks each, then whether the
// connection still stands.
inline void ExpectLines(TPowersock& sock, const ReadCase& c)
{
    for (const std::string& expected : c.results) {
        std::string got;
        const std::string error = ErrorOf([&] { got = sock.ReadLn(); });
        EXPECT_EQ(Printable(error.empty() ? got : error).substr(0, 200),
                  Printable(expected).substr(0, 200));
    }
    EXPECT_EQ(sock.Connected(), c.connectedAfter);
}

}  // namespace ovrilo::test
