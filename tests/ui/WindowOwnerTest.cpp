// SPDX-License-Identifier: GPL-3.0-or-later
// The secondary windows belong to the main window: the window manager keeps them above
// it, and activating the disabled main window brings the usable one back to the front.
// (tests/desktop/owned-windows checks the same with a real window manager.)

#include <gtest/gtest.h>
#include <QApplication>
#include <QWindow>

#include "ScriptedServer.h"
#include "UiFixture.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;
namespace pt = ovrilo::test;

struct OwnedCase {
    const char* name;
    void (*open)();
    QWidget* (*window)();
};
inline void PrintTo(const OwnedCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnedWindow : public UiTest, public ::testing::WithParamInterface<OwnedCase> {};

TEST_P(OwnedWindow, StaysAboveTheMainWindowAndComesBackWhenItIsActivated)
{
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    const OwnedCase& c = GetParam();
    c.open();
    QWidget* w = c.window();
    ASSERT_TRUE(w->isVisible());
    ASSERT_FALSE(Form1->isEnabled());
    ASSERT_NE(w->windowHandle(), nullptr);
    EXPECT_EQ(w->windowHandle()->transientParent(), Form1->windowHandle());
    ASSERT_TRUE(WaitUntil([w] { return QApplication::activeWindow() == w; }, 2000));

    // The activation awaited above may leave answers to it queued (the owner's watch
    // answers on the next turn): they run out now, so none is taken for the one below.
    RunQueued();

    // Another window has the keyboard ...
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &elsewhere; }, 2000));
    // ... when the user clicks the disabled main window and a window manager activates it
    // (the offscreen platform does not activate a disabled window: the activation is
    // delivered here as the window system delivers it).
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(Form1, &activate);
    EXPECT_TRUE(WaitUntil([w] { return QApplication::activeWindow() == w; }, 2000));
    elsewhere.hide();
    EXPECT_TRUE(boxes.empty());

    // Once the main window is enabled again, it keeps an activation.
    w->close();
    ASSERT_TRUE(Form1->isEnabled());
    Form1->activateWindow();
    EXPECT_TRUE(WaitUntil([] { return QApplication::activeWindow() == Form1; }, 2000));
    RunQueued();  // what it queued, and the answers to that: none takes it away
    EXPECT_EQ(QApplication::activeWindow(), Form1);
}

const OwnedCase kOwnedCases[] = {
    {"ConnectDialog", [] { Form1->l1->Click(); }, [] { return static_cast<QWidget*>(Form2); }},
    {"AccountManager", [] { Form1->f1->Click(); }, [] { return static_cast<QWidget*>(Form3); }},
};
INSTANTIATE_TEST_SUITE_P(, OwnedWindow, ::testing::ValuesIn(kOwnedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiTest, ConnectedDialogDoesNotTakeTheActivationFromTheMainWindow)
{
    StartWith("Home;127.0.0.1;joe;pw\r\n");
    Form1->l1->Click();
    // The state after a login: the dialog shown but disabled, the main window enabled.
    Form2->setEnabled(false);
    Form1->setEnabled(true);
    Form1->activateWindow();
    EXPECT_TRUE(WaitUntil([] { return QApplication::activeWindow() == Form1; }, 2000));
    RunQueued();  // what it queued, and the answers to that: none takes it away
    EXPECT_EQ(QApplication::activeWindow(), Form1);
}

TEST_F(UiTest, AfterALoginTheDisabledDialogNoLongerStaysAboveUntilItIsOpenedAgain)
{
    pt::ScriptedServer server({pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"),
                               pt::Send("+OK\r\n"), pt::Expect("PASS pw\r\n"), pt::Send("+OK\r\n"),
                               pt::Expect("STAT\r\n"), pt::Send("+OK 0 0\r\n"),
                               pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n"), pt::WaitForClose()});
    StartWith("Home;127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw\r\n");
    Watchdog(server);
    Form1->l1->Click();
    Form2->SelectAccount(0);
    Form2->b1->click();
    ASSERT_TRUE(Form2->isVisible());
    ASSERT_FALSE(Form2->isEnabled());
    // Shown and disabled, it must not cover the list of the enabled main window.
    EXPECT_EQ(Form2->windowHandle()->transientParent(), nullptr);
    Form1->l3->Click();
    EXPECT_TRUE(server.WaitDone(std::chrono::milliseconds(5000)));
    Form1->l1->Click();
    EXPECT_EQ(Form2->windowHandle()->transientParent(), Form1->windowHandle());
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}
