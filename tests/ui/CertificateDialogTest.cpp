// SPDX-License-Identifier: GPL-3.0-or-later
// A server certificate the system does not trust, through the connect dialog: it is shown,
// a self-signed one (or one of an unknown CA) may be trusted for the account by a key,
// which writes its fingerprint into the account's line and logs in; the next login asks
// nothing. A changed key is refused with both fingerprints; an expired certificate, or one
// for another host, cannot be trusted this way.

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "TlsTestServer.h"
#include "UiFixture.h"
#include "core/TlsFingerprint.h"
#include "net/Nmpop3.h"
#include "net/TlsSession.h"
#include "ui/CertificateDialog.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using namespace std::chrono_literals;

namespace {

QString Shown(QDialog& dialog, const char* name)
{
    auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// A key as the user presses it: to whatever has the keyboard focus in the dialog.
void Press(QDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = dialog.focusWidget();
    QTest::keyClick(focus != nullptr ? focus : &dialog, key, modifiers);
}

QString Hex(const std::string& digest)
{
    return QString::fromStdString(ovrilo::FingerprintText(digest));
}

pt::CertificateFields Loopback(std::chrono::hours notBefore = -24h,
                               std::chrono::hours notAfter = 24h * 30)
{
    pt::CertificateFields fields;
    fields.ips = {"127.0.0.1"};
    fields.dnsNames = {"localhost"};
    fields.notBefore = notBefore;
    fields.notAfter = notAfter;
    return fields;
}

}  // namespace

class CertificateDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // Only the system's CAs: none of them vouches for a test certificate.
        ::unsetenv(ovrilo::net::kExtraCaFileVariable);
    }
    void Connect()
    {
        Form1->l1->Click();
        ASSERT_TRUE(Form2->isVisible());
        Form2->SelectAccount(0);
        Form2->b1->click();
    }
    static QString Tooltip() { return Form1->tb2->Panel(1)->toolTip(); }
};

TEST_F(CertificateDialogTest, SelfSignedIsShownTrustedByAKeyAndTheNextLoginAsksNothing)
{
    const pt::Identity identity = pt::SelfSigned(Loopback());
    const std::string digest = pt::Sha256OfPem(identity.certificatePem);
    // The first client refuses the certificate; the second trusts it and logs in; the third
    // logs in without a question.
    pt::TlsScriptedServer server(
        identity,
        Login("+OK 0 0\r\n") +
            std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Send("+OK bye\r\n"), pt::Accept()} +
            Login("+OK 0 0\r\n") + std::vector<pt::Step>{pt::WaitForClose()},
        /*retryRefused=*/true);
    Watchdog(server);
    const std::string port = std::to_string(server.Port());
    // A Big5 name in a Big5 file, and a line after it: neither may change.
    const std::string other = "\xA4\x40\xAF\xEB;pop.example.net;ann;secret\r\n";
    StartWith("Self;pop3s://127.0.0.1:" + port + ";joe;pw\r\n" + other);
    onCertificate = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), U("伺服器的憑證"));
        EXPECT_EQ(Shown(dialog, "heading"), U("Self的伺服器出示的憑證未受信任。"));
        EXPECT_EQ(Shown(dialog, "reason"), U("這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。"));
        EXPECT_EQ(Shown(dialog, "subject"), "CN = Ovrilo test server");
        EXPECT_EQ(Shown(dialog, "issuer"), "CN = Ovrilo test server");
        EXPECT_TRUE(Shown(dialog, "validity").contains(U(" UTC 至 ")))
            << Shown(dialog, "validity").toStdString();
        EXPECT_EQ(Shown(dialog, "names"), "DNS:localhost, IP:127.0.0.1");
        EXPECT_EQ(Shown(dialog, "fingerprint"), Hex(digest));
        EXPECT_EQ(Shown(dialog, "fingerprint").size(), 32 * 3 - 1);
        auto* trust = dialog.findChild<QPushButton*>("trust");
        ASSERT_NE(trust, nullptr);
        EXPECT_TRUE(dialog.findChild<QPushButton*>("dontTrust")->isDefault());
        EXPECT_FALSE(trust->isDefault());
        // From the default button to the trust button, and Space presses it.
        EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QPushButton*>("dontTrust"));
        Press(dialog, Qt::Key_Tab);
        EXPECT_EQ(dialog.focusWidget(), trust);
        Press(dialog, Qt::Key_Space);
    };
    Connect();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(certificateDialogs, 1);
    ASSERT_TRUE(Form2->pop3->Connected()) << Tooltip().toStdString();
    EXPECT_EQ(server.RefusedHandshakes(), 1);
    EXPECT_EQ(dir->Read("ovrilo.txt"), "Self;pop3s://127.0.0.1:" + port +
                                           ";joe;pw;tls-fingerprint=sha256:" +
                                           ovrilo::FingerprintText(digest) + "\r\n" + other);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Self連線中..."));
    EXPECT_TRUE(Tooltip().contains("as the one this account trusts (tls-fingerprint)"))
        << Tooltip().toStdString();

    Form1->l3->Click();
    ASSERT_FALSE(Form2->pop3->Connected());
    Connect();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(certificateDialogs, 1);  // no question the second time
    EXPECT_TRUE(Form2->pop3->Connected()) << Tooltip().toStdString();
    EXPECT_EQ(server.RefusedHandshakes(), 1);
    Form2->pop3->Abort();
    EXPECT_TRUE(server.WaitDone(5s));
    EXPECT_TRUE(server.Mismatches().empty());
}

TEST_F(CertificateDialogTest, ChangedKeyIsRefusedWithBothFingerprints)
{
    const pt::Identity identity = pt::SelfSigned(Loopback());
    const std::string now = pt::Sha256OfPem(identity.certificatePem);
    const std::string trusted = pt::Sha256OfPem(pt::SelfSigned(Loopback()).certificatePem);
    pt::TlsScriptedServer server(identity, Login("+OK 0 0\r\n"));
    Watchdog(server);
    const std::string file = "Self;pop3s://127.0.0.1:" + std::to_string(server.Port()) +
                             ";joe;pw;" + ovrilo::TlsFingerprintItem(trusted) + "\n";
    StartWith(file);
    onCertificate = [&](QDialog& dialog) {
        EXPECT_EQ(Shown(dialog, "heading"), U("警告：Self的伺服器金鑰變了！"));
        EXPECT_TRUE(Shown(dialog, "reason")
                        .startsWith(U("伺服器的金鑰變了，這可能表示有人在您與伺服器之間攔截連線")));
        EXPECT_EQ(Shown(dialog, "fingerprint"), Hex(now));
        EXPECT_EQ(Shown(dialog, "pinned"), Hex(trusted));
        EXPECT_EQ(dialog.findChild<QPushButton*>("trust"), nullptr);
        Press(dialog, Qt::Key_Return);  // the default button: nothing trusted
    };
    Connect();
    EXPECT_EQ(certificateDialogs, 1);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Self連線失敗!"));
    EXPECT_TRUE(
        Tooltip().startsWith("TLS Certificate Rejected: the server's key changed, which "
                             "may mean someone is in between"))
        << Tooltip().toStdString();
    EXPECT_TRUE(Tooltip().contains(Hex(now)));
    EXPECT_TRUE(Tooltip().contains(Hex(trusted)));
    EXPECT_EQ(dir->Read("ovrilo.txt"), file);
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), "");
}

// Certificates that are refused and stay refused, whatever key is pressed; and a
// trustable one the user declines.
struct UntrustedCase {
    const char* name;
    pt::CertificateFields fields;
    Qt::Key key;
    bool trustButton;
    const char* reason;   // the dialog's
    const char* tooltip;  // after "TLS Certificate Rejected: "
};
void PrintTo(const UntrustedCase& c, std::ostream* os)
{
    *os << c.name;
}

const UntrustedCase kRefused[] = {
    {"SelfSignedDeclinedWithEsc", Loopback(), Qt::Key_Escape, true,
     "這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。", "self-signed certificate"},
    {"SelfSignedDeclinedWithEnter", Loopback(), Qt::Key_Return, true,
     "這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。", "self-signed certificate"},
    {"ExpiredCannotBeTrusted", Loopback(-48h, -1h), Qt::Key_T, false,
     "這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。\n憑證已過期。", "self-signed certificate"},
    {"NotYetValidCannotBeTrusted", Loopback(24h, 48h), Qt::Key_T, false,
     "這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。\n憑證尚未生效。",
     "self-signed certificate"},
    {"OtherHostCannotBeTrusted",
     [] {
         pt::CertificateFields f;
         f.dnsNames = {"mail.example.test"};
         return f;
     }(),
     Qt::Key_T, false,
     "這是自行簽署的憑證：沒有受信任的憑證機構為它擔保。\n憑證不是發給這個主機（127.0.0.1）的。",
     "self-signed certificate"},
};

class CertificateRefused : public CertificateDialogTest,
                           public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(CertificateRefused, LeavesTheLineAsItWas)
{
    const UntrustedCase& c = GetParam();
    pt::TlsScriptedServer server(pt::SelfSigned(c.fields), Login("+OK 0 0\r\n"));
    Watchdog(server);
    const std::string file = "Self;pop3s://127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw";
    StartWith(file);
    onCertificate = [&](QDialog& dialog) {
        EXPECT_EQ(Shown(dialog, "reason"), U(c.reason));
        EXPECT_EQ(dialog.findChild<QPushButton*>("trust") != nullptr, c.trustButton);
        // Alt+T where there is no trust button: nothing happens, and the dialog stays.
        Press(dialog, c.key, c.key == Qt::Key_T ? Qt::AltModifier : Qt::NoModifier);
        if (c.key == Qt::Key_T) {
            EXPECT_TRUE(dialog.isVisible());
            Press(dialog, Qt::Key_Escape);
        }
    };
    Connect();
    EXPECT_EQ(certificateDialogs, 1);
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Self連線失敗!"));
    EXPECT_EQ(Tooltip(), QString("TLS Certificate Rejected: ") + c.tooltip);
    EXPECT_EQ(dir->Read("ovrilo.txt"), file);
    ASSERT_TRUE(server.WaitDone(5s));
    EXPECT_EQ(server.Received(), "");
}

INSTANTIATE_TEST_SUITE_P(, CertificateRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });
