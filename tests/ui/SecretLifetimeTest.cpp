// SPDX-License-Identifier: GPL-3.0-or-later
// How long the connect dialog keeps a password: until the attempt that uses it is over,
// however it ends, and not a moment longer; an attempt refused before it began loses
// nothing the user typed.

#include <gtest/gtest.h>
#include <QTest>

#include "ScriptedServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using std::chrono::milliseconds;

namespace {

struct AttemptCase {
    const char* name;
    const char* typed;  // typed over the file's password; empty: the file's is used
    std::vector<pt::Step> script;
    bool listed;  // the attempt ends with the session listed
};

void PrintTo(const AttemptCase& c, std::ostream* os)
{
    *os << c.name;
}

class SecretLifetime : public ScriptedUiTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(SecretLifetime, NoPasswordIsLeftOnceTheAttemptIsOver)
{
    const AttemptCase& c = GetParam();
    pt::ScriptedServer server(c.script);
    Start(server);
    Watchdog(server);
    Form1->l1->Click();
    Form2->SelectAccount(0);
    if (*c.typed) Form2->t1->setText(QString::fromUtf8(c.typed));
    Form2->b1->click();

    EXPECT_EQ(Form1->tb2->PanelText(1) == U("與Home連線中..."), c.listed);
    EXPECT_TRUE(Form2->pop3->Password.empty());
    EXPECT_TRUE(Form2->pop3->SaslPassword.empty());
    EXPECT_TRUE(Form2->t1->text().isEmpty());
    if (c.listed) Form1->l3->Click();
    EXPECT_TRUE(server.WaitDone(milliseconds(5000)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
}

const std::vector<pt::Step> kQuit = {pt::Expect("QUIT\r\n"), pt::Send("+OK bye\r\n"),
                                     pt::WaitForClose()};

const AttemptCase kAttempts[] = {
    {"ListedWithTheFilesPassword", "", LoginAndList() + kQuit, true},
    {"ListedWithATypedPassword", "s3cret pass", Login("+OK 0 0\r\n", "s3cret pass") + kQuit, true},
    {"RefusedPassword",
     "wrong",
     {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Send("+OK\r\n"),
      pt::Expect("PASS wrong\r\n"), pt::Send("-ERR [AUTH] Authentication failed.\r\n"),
      pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")},
     false},
    {"ServerClosesAfterPass",
     "",
     {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"), pt::Send("+OK\r\n"),
      pt::Expect("PASS pw\r\n"), pt::Close()},
     false},
};
INSTANTIATE_TEST_SUITE_P(, SecretLifetime, ::testing::ValuesIn(kAttempts),
                         [](const auto& info) { return std::string(info.param.name); });

// A line the dialog refuses before connecting leaves the dialog open for a correction:
// the password typed there stays.
TEST_F(UiTest, RefusedLineKeepsTheTypedPassword)
{
    StartWith("Home;127.0.0.1:notaport;joe;pw\r\n");
    Form1->l1->Click();
    Form2->SelectAccount(0);
    Form2->t1->setText(QStringLiteral("typed"));
    Form2->b1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->t1->text(), QStringLiteral("typed"));
    EXPECT_TRUE(Form2->pop3->Password.empty());
}

}  // namespace
