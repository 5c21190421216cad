// SPDX-License-Identifier: GPL-3.0-or-later
// Accounts and passwords in any language: an account file in UTF-8 or in Big5, a typed
// password that Big5 cannot hold, each signing in to Dovecot by USER/PASS and by the SASL
// mechanisms, the account's name shown as written.

#include <gtest/gtest.h>

#include "Pop3Server.h"
#include "ScriptedServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;

namespace {

std::string DovecotHost()
{
    return "127.0.0.1:" + std::to_string(pt::DovecotPort());
}

std::string Mail(int n)
{
    return "Message-ID: <e" + std::to_string(n) +
           "@ovrilo.test>\r\nFrom: Eve <eve@example.com>\r\nSubject: encoding " +
           std::to_string(n) + "\r\n\r\nbody\r\n";
}

// "家" in the file's Big5, and as the user reads it.
const std::string kBig5Home = "\xAE\x61";
const char* const kUtf8Name = "M\xC3\xBCller-B\xC3\xBCro";

struct SignInCase {
    const char* name;
    std::string user;       // Dovecot's user
    std::string fileName;   // the account's name, as the file holds it
    std::string password;   // as the file holds it; empty: typed
    std::string options;    // after the password
    std::string shownName;  // the name as the user reads it (UTF-8)
    const char* method;     // the tooltip's "Login: ..."
};
void PrintTo(const SignInCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignInInAnyLanguage : public UiTest, public ::testing::WithParamInterface<SignInCase> {};

}  // namespace

TEST_P(SignInInAnyLanguage, ListsTheMailboxAndShowsTheNameAsWritten)
{
    const SignInCase& c = GetParam();
    pt::ResetMailbox(c.user, {Mail(1), Mail(2)});
    const std::string secret = pt::UserPassword(c.user);
    StartWith(c.fileName + ";" + DovecotHost() + ";" + c.user + ";" + c.password + c.options +
              "\r\n");
    Form1->l1->Click();
    ASSERT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->cb1->itemText(0), QString::fromStdString(c.shownName));
    Form2->SelectAccount(0);
    if (c.password.empty()) Form2->t1->setText(QString::fromStdString(secret));
    Form2->b1->click();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 2) << Form1->tb2->Panel(1)->toolTip().toStdString();
    EXPECT_EQ(Form1->tb2->PanelText(1),
              U("與") + QString::fromStdString(c.shownName) + U("連線中..."));
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().endsWith(QString("\nLogin: ") + c.method));
    const QString shown = ShownTexts().join(QLatin1Char('|'));
    EXPECT_FALSE(shown.contains(QString::fromUtf8(pt::UserPassword("intl").c_str())));
    Form1->l3->Click();
}

const SignInCase kSignIns[] = {
    // The password and the name as a Linux editor writes them.
    {"Utf8FileUserPass", "intl", kUtf8Name, "P\xC3\xA4ss\xE5\xAF\x86\xE7\xA2\xBC\xE2\x82\xAC\x39",
     "", kUtf8Name, "USER/PASS"},
    {"Utf8FileScramSha256", "intl", kUtf8Name,
     "P\xC3\xA4ss\xE5\xAF\x86\xE7\xA2\xBC\xE2\x82\xAC\x39", ";auth=scram-sha-256", kUtf8Name,
     "SCRAM-SHA-256"},
    // Typed into the dialog: UTF-8 on the wire whatever the file's code page.
    {"TypedUserPass", "intl", kBig5Home, "", "", "家", "USER/PASS"},
    {"TypedPlain", "intl", kBig5Home, "", ";auth=plain", "家", "PLAIN"},
    {"TypedScramSha256", "intl", kBig5Home, "", ";auth=scram-sha-256", "家", "SCRAM-SHA-256"},
    // A Big5 file's password goes to USER and PASS as the file holds it, as it always did.
    {"Big5FilePasswordAsItStands", "big5pw", kBig5Home, "\xB1\x4B\xBD\x58\x39", "", "家",
     "USER/PASS"},
};
INSTANTIATE_TEST_SUITE_P(, SignInInAnyLanguage, ::testing::ValuesIn(kSignIns),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes of a Big5 file that are no character have no UTF-8 form: a SASL mechanism is not
// tried with a guess, and nothing reaches the server.
TEST_F(UiTest, UndecodableFilePasswordIsNotGuessedForSasl)
{
    pt::ScriptedServer server({});  // accepts nobody: nothing may reach it
    StartWith("Old;127.0.0.1:" + std::to_string(server.Port()) + ";joe;\x80\xFFpw;auth=plain\r\n");
    Form1->l1->Click();
    Form2->SelectAccount(0);
    Form2->b1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(),
              "The password in the account file holds bytes that are not Big5 text, so it "
              "cannot be sent as the UTF-8 this login method takes; nothing was sent.");
    EXPECT_EQ(server.Received(), "");
    EXPECT_FALSE(Form2->pop3->Connected());
}
