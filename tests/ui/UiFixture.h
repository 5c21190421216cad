// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds the program's three windows in a scratch folder of its own, as start-up does,
// and answers every message box without a user.

#include <gtest/gtest.h>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/ToolkitDialogs.h"
#include "tests/support/EventTesting.h"
#include "tests/support/ScriptedServer.h"

namespace uitest {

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
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the account file (bytes as given) and creates the windows.
    void StartWith(const std::string& accountFile);
    // Creates the windows with whatever is in the folder.
    void CreateWindows();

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
    int halts = 0;           // how often the process would have ended
    // Called while a box is "shown", after it was recorded.
    std::function<void(const Box&)> onBox;
    std::unique_ptr<ScratchDir> dir;

private:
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

}  // namespace uitest
