// SPDX-License-Identifier: GPL-3.0-or-later
// An account whose host is pop3s://host:port, through the connect dialog: the whole job
// against Dovecot's TLS listener, and a refused certificate, which fails like any other
// attempt and tells the user why in the status panel's tooltip.

#include <gtest/gtest.h>
#include <QTest>

#include "Pop3Server.h"
#include "TlsTestServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "net/TlsSession.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using namespace std::chrono_literals;
using ovrilo::net::kExtraCaFileVariable;

namespace {

// Drives the program's windows through two sessions over TLS: one with Dovecot from login to QUIT,
// and one with a scripted server whose certificate has run out. Each test names its CA file in an
// environment variable before the windows are created, writes an account file and goes through
// Connect(). The fixture records message boxes instead of showing them, so an empty list of boxes
// means that nothing interrupted the user.
std::string Mail(int n, const char* subject)
{
    return "Message-ID: <s" + std::to_string(n) +
           "@ovrilo.test>\r\nFrom: Carol <carol@example.com>\r\nSubject: " + subject +
           "\r\n\r\nbody\r\n";
}

}  // namespace

class TlsConnectTest : public UiTest {
protected:
    // A failed ASSERT leaves only this method and the calling test goes on, so both tests check
    // the resulting state themselves.
    void Connect()
    {
        Form1->l1->Click();
        ASSERT_TRUE(Form2->isVisible());
        Form2->SelectAccount(0);
        Form2->b1->click();
    }
};

TEST_F(TlsConnectTest, Pop3sAccountListsDeletesAndQuits)
{
    // Subjects 1 and 3 are encoded words in two charsets, Big5 and UTF-8; the list has to show
    // both decoded.
    pt::ResetMailbox("tls3", {Mail(1, "=?big5?B?tPq41bZspfM=?="), Mail(2, "Quarterly report"),
                              Mail(3, "=?utf-8?B?5pyD6K2w?=")});
    pt::ScopedEnv trust(kExtraCaFileVariable, pt::DovecotCaFile());
    StartWith("Secure;pop3s://127.0.0.1:" + std::to_string(pt::DovecotTlsPort()) + ";tls3;" +
              pt::UserPassword("tls3") + "\r\n");
    Connect();
    // The text after << is evaluated only when the check fails, so boxes[0] is not touched while
    // the list is empty.
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_TRUE(Form2->pop3->Connected());
    ASSERT_EQ(Form1->li1->Count(), 3);
    const QAbstractItemModel* shown = Form1->li1->model();
    EXPECT_EQ(shown->index(0, 0).data().toString(), U(" 測試郵件"));
    EXPECT_EQ(shown->index(1, 0).data().toString(), U(" Quarterly report"));
    EXPECT_EQ(shown->index(2, 0).data().toString(), U(" 會議"));
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Secure連線中..."));
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有3封郵件"));
    // The version is compared only up to "TLSv1.", so the test does not depend on which 1.x the
    // two sides agree on.
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().startsWith("POP3 over TLS (TLSv1."))
        << Form1->tb2->Panel(1)->toolTip().toStdString();

    // Keep 1 and 3, delete 2; the deletion happens at QUIT.
    Form1->li1->SetChecked(0, true);
    // Rows count from 0: rows 0 and 2 are messages 1 and 3, and the unchecked row 1 is message 2.
    Form1->li1->SetChecked(2, true);
    Form1->l2->Click();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Form1->li1->Count(), 2);
    Form1->l3->Click();
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().isEmpty());
    // The list showed two rows before QUIT already; only the mailbox itself proves that message 2
    // is gone.
    EXPECT_EQ(pt::MessageIdsOnServer("tls3", pt::UserPassword("tls3")),
              (std::vector<std::string>{"<s1@ovrilo.test>", "<s3@ovrilo.test>"}));
}

TEST_F(TlsConnectTest, RefusedCertificateFailsTheAttemptAndTheTooltipSaysWhy)
{
    // Declared first and so destroyed last, after the variable that points into the folder.
    pt::TempFolder folder;
    pt::TestCa ca("Ovrilo Test CA");
    pt::ScopedEnv trust(kExtraCaFileVariable, ca.WriteCertificate(folder.Path()));
    pt::CertificateFields expired;
    // The address matches the host and the CA is trusted, which leaves the dates as the only
    // ground for refusal: the validity ended an hour ago.
    expired.ips = {"127.0.0.1"};
    expired.notBefore = -48h;
    expired.notAfter = -1h;
    pt::TlsScriptedServer server(ca.Issue(expired),
                                 {pt::Send("+OK ready\r\n"), pt::Expect("USER joe\r\n"),
                                  pt::Send("+OK\r\n"), pt::WaitForClose()});
    StartWith("Secure;pop3s://127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw\r\n");
    Connect();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Secure連線失敗!"));
    EXPECT_EQ(Form1->tb2->PanelText(0), U("目前共有0封郵件"));
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(),
              U("TLS Certificate Rejected: certificate has expired"));
    EXPECT_FALSE(Form2->pop3->Connected());
    // The server has to be done before its record is read, or bytes could still arrive after the
    // check.
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), "");  // not even USER

    // The next opening of the dialog starts afresh: no stale reason on the panel.
    Form1->l1->Click();
    Form2->Button1->click();
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().isEmpty());
}
