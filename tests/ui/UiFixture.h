// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the program's three windows in a scratch folder of its own, as start-up does,
// and answers every message box without a user.

#include <gtest/gtest.h>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/EventTesting.h"
#include "tests/support/ScriptedServer.h"
#include "toolkit/ToolkitDialogs.h"

namespace uitest {

// A text as the windows show it, written in UTF-8 in the test.
inline QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

struct Box {
    tk::BoxKind kind;
    QString caption;
    QString text;
};

// A scratch folder that is the current directory while the object lives.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string path_;
    std::string oldCwd_;
};

class UiTest : public ::testing::Test {
public:
    UiTest();
    ~UiTest() override;

protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the account file (bytes as given) and creates the windows.
    void StartWith(const std::string& accountFile);
    // Creates the windows with whatever is in the folder.
    void CreateWindows();
    // Deletes the three windows, as the program's end does.
    static void DeleteWindows();

    // Runs pending events for a moment.
    static void Pump(int ms = 0);
    // Runs events until `done` holds or `ms` pass; returns whether it held.
    static bool WaitUntil(const std::function<bool()>& done, int ms = 10000);
    // Runs the event loop until what is queued on it now has run, and then what that
    // queued in turn, `rounds` deep: for checking that nothing comes late (an answer
    // queued for the next turn) without waiting a fixed time for it.
    static void RunQueued(int rounds = 2);
    // Never hangs a test run on a client that does not react: should the test still run
    // after `ms`, it fails, and the server is stopped and the client's wait ended.
    static void Watchdog(ovrilo::test::ScriptedServer& server, int ms = 8000);

    // Every text the program shows right now (line edits as displayed, labels, titles,
    // tooltips, the status panels) and every box shown so far: where no secret may be.
    QStringList ShownTexts() const;

    std::vector<Box> boxes;  // every message box shown, in order
    // The server certificate dialog (TCertificateDialog), a real one: counted as it is
    // shown, then handed to `onCertificate` once it waits for the user; without one it is
    // answered with Esc (do not trust), as a user who does not know the certificate would.
    int certificateDialogs = 0;
    std::function<void(QDialog&)> onCertificate;
    int halts = 0;  // how often the process would have ended
    // Called while a box is "shown", after it was recorded.
    std::function<void(const Box&)> onBox;
    std::unique_ptr<ScratchDir> dir;

private:
    class DialogWatch;
    std::unique_ptr<DialogWatch> dialogWatch_;
    tk::MessageBoxFunction oldBox_;
    tk::HaltFunction oldHalt_;
};

// The windows against one scripted server on loopback, account "Home" of user joe with
// the password "pw", logged in as a user does it.
class ScriptedUiTest : public UiTest {
protected:
    void Start(ovrilo::test::ScriptedServer& server);
    // 連上主機, the first account picked from the list, the connect button pressed.
    static void Connect();
};

// ScriptedUiTest's login up to STAT, each command answered in turn, STAT with `stat`;
// `password` where a test's account has another.
inline std::vector<ovrilo::test::Step> Login(const std::string& stat,
                                             const std::string& password = "pw")
{
    return ovrilo::test::LoginDialogue(stat, password, "+OK ready\r\n", "+OK logged in\r\n");
}

// A second client after a failure: a good login to an empty mailbox, and QUIT.
inline std::vector<ovrilo::test::Step> NextConnectWorks(const std::string& password = "pw")
{
    namespace pt = ovrilo::test;
    return std::vector<pt::Step>{pt::Accept()} + Login("+OK 0 0\r\n", password) +
           std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Send("+OK bye\r\n"),
                                 pt::WaitForClose()};
}

// A login to a mailbox of two messages and their summaries, one command at a time, and
// what the client sends for it.
inline std::vector<ovrilo::test::Step> LoginAndList()
{
    namespace pt = ovrilo::test;
    return Login("+OK 2 240\r\n") + pt::kNoCapa + pt::SummaryDialogue(1) + pt::SummaryDialogue(2);
}
inline const std::string kListedSent =
    ovrilo::test::LoginBytes() + "CAPA\r\nTOP 1 0\r\nLIST 1\r\nTOP 2 0\r\nLIST 2\r\n";

// A session that fails on its way, a case of a table: the server's part, and what it
// received before the failure.
struct FailedSessionCase {
    const char* name;
    std::vector<ovrilo::test::Step> script;
    std::string sent;
};
// Test names and failure messages show the case by its name.
inline void PrintTo(const FailedSessionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Reviewing a listed mailbox: the keep-alive interval a test sets is put back after it.
class ReviewUiTest : public UiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Selects the one row `row`, as a click on it does.
    static void SelectRow(int row);

private:
    int oldKeepAlive_ = 0;
};

}  // namespace uitest
