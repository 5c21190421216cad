// SPDX-License-Identifier: GPL-3.0-or-later
// Reviewing against the scripted server, where the exact bytes matter: a preview reply
// without end, commands asked for while another waits (refused, or run once it is done,
// never sent into the running exchange), keep-alive that never interleaves, and the
// refusals of RSET and NOOP.

#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "ScriptedServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitText.h"
#include "ui/PreviewWindow.h"
#include "ui/SessionReview.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using namespace std::chrono_literals;

namespace {

const std::string kTopReply = "+OK\r\nSubject: message 2\r\nFrom: a@b\r\n\r\nsecond body\r\n.\r\n";

}  // namespace

class ReviewHostileTest : public ReviewUiTest {
protected:
    void Start(pt::ScriptedServer& server)
    {
        StartWith("Home;127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw\r\n");
        Form1->l1->Click();
        Form2->pop3->TimeOut = 10000;  // a client that waits for ever fails the test instead
        Form2->SelectAccount(0);
        Form2->b1->click();
        ASSERT_TRUE(Form1->l3->isEnabled());
        ASSERT_EQ(Form1->li1->Count(), 2);
    }
    void ExpectConnectedLook()
    {
        EXPECT_TRUE(Form1->l3->isEnabled());
        EXPECT_TRUE(Form1->l2->isEnabled());
        EXPECT_FALSE(Form1->l1->isEnabled());
        EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有2封郵件"));
        EXPECT_EQ(Form1->li1->Count(), 2);
    }
};

// A server that answers TOP with lines and never the ".": the wait ends, bounded, the
// window says why, no box blocks, and the lost session ends without QUIT.
TEST_F(ReviewHostileTest, EndlessPreviewReplyEndsInTheWindow)
{
    std::string flood;
    while (flood.size() < 256 * 1024) flood += "endless line of the preview\r\n";
    std::vector<pt::Step> script =
        LoginAndList() + std::vector{pt::Expect("TOP 2 200\r\n"), pt::Send("+OK\r\n")};
    for (int i = 0; i < 8; ++i) script.push_back(pt::Send(flood));
    script.push_back(pt::WaitForClose());
    pt::ScriptedServer server(script);
    Start(server);
    SelectRow(1);
    Form1->l4->trigger();
    EXPECT_TRUE(boxes.empty());
    ASSERT_NE(Form1->PreviewWindow(), nullptr);
    EXPECT_TRUE(Form1->PreviewWindow()->textView->toPlainText().contains(
        "Preview reply longer than asked for"))
        << Form1->PreviewWindow()->textView->toPlainText().toStdString();
    EXPECT_FALSE(Form2->pop3->Connected());
    ExpectConnectedLook();  // the next command reports the lost session, as ever
    Form1->l3->trigger();
    EXPECT_TRUE(Form1->l1->isEnabled());
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kListedSent + "TOP 2 200\r\n");
}

// Asked while a DELE waits for its reply, a preview and an undo send nothing.
TEST_F(ReviewHostileTest, PreviewDuringAnotherCommandIsRefused)
{
    pt::ScriptedServer server(LoginAndList() +
                              std::vector{pt::Expect("DELE 2\r\n"), pt::Stall(800ms),
                                          pt::Send("+OK\r\n"), pt::Expect("QUIT\r\n"),
                                          pt::Send("+OK\r\n"), pt::WaitForClose()});
    Start(server);
    Form1->li1->SetChecked(0, true);
    SelectRow(0);
    std::string sentDuring;
    // While the DELE waits; sampled after a short settle, so that anything the refused
    // commands sent has had the time to reach the server.
    pt::WhenSeen(Form1, server, kListedSent + "DELE 2\r\n", [&] {
        Form1->l4->trigger();
        Form1->l5->trigger();
        QTimer::singleShot(100, Form1, [&] { sentDuring = server.Received(); });
    });
    Form1->l2->trigger();
    EXPECT_EQ(sentDuring, kListedSent + "DELE 2\r\n");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Form1->li1->Count(), 1);
    Form1->l3->trigger();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kListedSent + "DELE 2\r\nQUIT\r\n");
}

// Delete and end-connection asked for while a preview waits run once its reply is in:
// the DELE never goes into the running TOP exchange, and the rows stay true to the server.
TEST_F(ReviewHostileTest, DeleteAndEndDuringAPreviewRunAfterIt)
{
    pt::ScriptedServer server(LoginAndList() +
                              std::vector{pt::Expect("TOP 2 200\r\n"), pt::Stall(800ms),
                                          pt::Send(kTopReply), pt::Expect("DELE 1\r\n"),
                                          pt::Send("+OK\r\n"), pt::Expect("QUIT\r\n"),
                                          pt::Send("+OK\r\n"), pt::WaitForClose()});
    Start(server);
    Form1->li1->SetChecked(1, true);
    SelectRow(1);
    std::string sentDuring;
    // While the TOP waits; sampled after a short settle, so that a DELE sent too early
    // has had the time to reach the server.
    pt::WhenSeen(Form1, server, kListedSent + "TOP 2 200\r\n", [&] {
        Form1->l2->trigger();
        Form1->l3->trigger();
        QTimer::singleShot(100, Form1, [&] { sentDuring = server.Received(); });
    });
    Form1->l4->trigger();
    EXPECT_EQ(sentDuring, kListedSent + "TOP 2 200\r\n");
    EXPECT_TRUE(Form1->PreviewWindow()->textView->toPlainText().contains("second body"));
    // The delete runs first, then the end.
    ASSERT_TRUE(WaitUntil([] { return Form1->l1->isEnabled(); }, 5000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kListedSent + "TOP 2 200\r\nDELE 1\r\nQUIT\r\n");
}

// Keep-alive while a DELE waits: nothing goes out until its reply is in, and the NOOPs
// come only after the silence that follows.
TEST_F(ReviewHostileTest, NoopNeverInterleaves)
{
    TSessionReview::KeepAliveMs = 100;
    pt::ScriptedServer server(
        LoginAndList() +
        std::vector{pt::Expect("DELE 2\r\n"), pt::Stall(800ms), pt::Send("+OK\r\n"),
                    pt::Expect("NOOP\r\n"), pt::Send("+OK\r\n"), pt::Expect("NOOP\r\n"),
                    pt::Send("-ERR [SYS/TEMP] going down\r\n"), pt::WaitForClose()});
    Start(server);
    // How the session is protected, until the failed NOOP gives its reason instead.
    const QString sessionTip = Form1->tb2->Panel(1)->toolTip();
    Form1->li1->SetChecked(0, true);
    std::string sentDuring;
    // Sampled while the DELE waits, once the keep-alive has come due during the wait
    // (the client's silence counts from the DELE), a few times over.
    pt::When(
        Form1, "the keep-alive to come due during the DELE",
        [&] {
            return server.Received().find(kListedSent + "DELE 2\r\n") != std::string::npos &&
                   Form2->pop3->SilentMs() >= 3 * TSessionReview::KeepAliveMs;
        },
        [&] { sentDuring = server.Received(); });
    Form1->l2->trigger();
    EXPECT_EQ(sentDuring, kListedSent + "DELE 2\r\n");
    ASSERT_TRUE(WaitUntil([&] { return Form1->tb2->Panel(1)->toolTip() != sessionTip; }, 5000));
    // The failed NOOP shows only as the reason; the look and the rows stay, no box.
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(), "-ERR [SYS/TEMP] going down");
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Home連線中..."));
    EXPECT_EQ(Form1->li1->Count(), 1);
    EXPECT_TRUE(boxes.empty());
    Form2->pop3->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), kListedSent + "DELE 2\r\nNOOP\r\nNOOP\r\n");
}

// RSET refused: the server's line in the error box, and nothing changes.
TEST_F(ReviewHostileTest, RefusedUndoChangesNothing)
{
    pt::ScriptedServer server(LoginAndList() +
                              std::vector{pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"),
                                          pt::Expect("RSET\r\n"), pt::Send("-ERR not now\r\n"),
                                          pt::WaitForClose()});
    Start(server);
    Form1->li1->SetChecked(0, true);
    Form1->l2->trigger();
    ASSERT_EQ(Form1->li1->Count(), 1);
    ASSERT_TRUE(Form1->l5->isEnabled());
    Form1->l5->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "-ERR not now\r\n");
    EXPECT_EQ(Form1->li1->Count(), 1);
    EXPECT_TRUE(Form1->li1->Checked(0));
    EXPECT_TRUE(Form1->l5->isEnabled());  // the deletion can still be taken back
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有1封郵件"));
    Form2->pop3->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
}
