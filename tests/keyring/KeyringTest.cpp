// SPDX-License-Identifier: GPL-3.0-or-later
// keyring=yes through the connect dialog, against a real Secret Service (gnome-keyring,
// started and unlocked by with-keyring before this program) and against none at all.

#include <gtest/gtest.h>

#include <QFile>

#include "Pop3Server.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "secret/Keyring.h"
#include "tests/keyring/KeyringTesting.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;

namespace {

std::string Mail()
{
    return "Message-ID: <k1@ovrilo.test>\r\nFrom: Kim <kim@example.com>\r\nSubject: kept\r\n\r\n"
           "body\r\n";
}

// The entry the program files the account's password under.
std::string EntryOf(const std::string& user)
{
    return TKeyring::EntryKey("127.0.0.1", pt::DovecotPort(), false, ovrilo::TlsMode::AsHostSays,
                              user);
}

}  // namespace

class KeyringTest : public UiTest {
protected:
    void Pick(int account)
    {
        Form1->l1->Click();
        ASSERT_TRUE(Form2->isVisible());
        Form2->SelectAccount(account);
    }
    static bool KeyringIdle()
    {
        return WaitUntil([] { return Form2->keyring->Pending() == 0; });
    }
    bool ShowsNowhere(const std::string& secret) const
    {
        return !ShownTexts().join(QLatin1Char('|')).contains(QString::fromStdString(secret));
    }
};

// Run by with-keyring inside a session bus whose keyring is unlocked.
TEST_F(KeyringTest, WithKeyringStoredAfterLoginFilledOnChoosingFileUnchanged)
{
    pt::ResetMailbox("user7", {Mail()});
    const std::string password = pt::UserPassword("user7");
    const std::string file = "Key;127.0.0.1:" + std::to_string(pt::DovecotPort()) +
                             ";user7;;keyring=yes\r\nOther;127.0.0.1;joe;other-pw\r\n";
    StartWith(file);
    ASSERT_EQ(Stored(EntryOf("user7")), "");

    // Nothing stored yet: the field says where the password will go.
    Pick(0);
    ASSERT_TRUE(KeyringIdle());
    EXPECT_TRUE(Form2->t1->text().isEmpty());
    EXPECT_EQ(Form2->t1->placeholderText(), U("登入後存入鑰匙圈"));
    Form2->t1->setText(QString::fromStdString(password));
    Form2->b1->click();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 1);
    ASSERT_TRUE(KeyringIdle());
    EXPECT_EQ(Stored(EntryOf("user7")), password);
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(), "POP3 not encrypted\nLogin: USER/PASS");
    EXPECT_TRUE(ShowsNowhere(password));
    Form1->l3->Click();
    EXPECT_EQ(dir->Read("ovrilo.txt"), file);

    // Choosing the account again fills the masked field from the keyring.
    Form2->t1->clear();
    Pick(0);
    ASSERT_TRUE(WaitUntil([] { return !Form2->t1->text().isEmpty(); }));
    EXPECT_EQ(Form2->t1->text().toStdString(), password);
    EXPECT_EQ(Form2->t1->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(ShowsNowhere(password));
    Form2->b1->click();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Form1->li1->Count(), 1);
    Form1->l3->Click();

    // Another account chosen before the keyring answers: its own password stays.
    Pick(0);
    Form2->SelectAccount(1);
    ASSERT_TRUE(KeyringIdle());
    EXPECT_EQ(Form2->t1->text(), "other-pw");
    EXPECT_TRUE(Form2->t1->placeholderText().isEmpty());
    Form2->Button1->click();
    EXPECT_EQ(dir->Read("ovrilo.txt"), file);
}

// Run by with-keyring without any session bus.
TEST_F(KeyringTest, NoSecretServiceSaysSoAndATypedPasswordStillWorks)
{
    pt::ResetMailbox("user7", {Mail()});
    const std::string password = pt::UserPassword("user7");
    const std::string file =
        "Key;127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";user7;;keyring=yes\r\n";
    StartWith(file);
    Pick(0);
    ASSERT_TRUE(KeyringIdle());
    EXPECT_EQ(Form2->t1->placeholderText(), U("鑰匙圈無法使用"));
    EXPECT_TRUE(Form2->t1->toolTip().startsWith("No desktop keyring (Secret Service) answered"))
        << Form2->t1->toolTip().toStdString();
    Form2->t1->setText(QString::fromStdString(password));
    Form2->b1->click();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 1);
    ASSERT_TRUE(KeyringIdle());
    const QString tip = Form1->tb2->Panel(1)->toolTip();
    EXPECT_TRUE(
        tip.startsWith("POP3 not encrypted\nLogin: USER/PASS\nThe password was not "
                       "stored: no desktop keyring (Secret Service) answered"))
        << tip.toStdString();
    EXPECT_TRUE(ShowsNowhere(password));
    Form1->l3->Click();
    EXPECT_EQ(dir->Read("ovrilo.txt"), file);
}
