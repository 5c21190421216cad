// SPDX-License-Identifier: GPL-3.0-or-later
// oauth= accounts through the connect dialog, end to end: the tests' authorization server
// (oauth2-mock-server over HTTPS on 127.0.0.1), the scripted browser, the private Dovecot
// checking the server's RS256 tokens, and the desktop keyring (gnome-keyring, started by
// with-keyring) or none at all.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "Pop3Server.h"
#include "UiFixture.h"
#include "core/Errors.h"
#include "net/Nmpop3.h"
#include "secret/Keyring.h"
#include "tests/keyring/KeyringTesting.h"
#include "ui/OAuthTokens.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

using namespace uitest;
namespace pt = ovrilo::test;

namespace {

// The mailbox the authorization server's tokens name (their `email` claim).
const std::string kOAuthUser = "oauth-user@mail.test";

QString MockDir()
{
    return qEnvironmentVariable("OVRILO_TEST_OAUTH_DIR");
}

std::string IssuerUrl()
{
    QFile file(MockDir() + QStringLiteral("/url"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().trimmed().toStdString();
}

std::string Mail()
{
    return "Message-ID: <o1@ovrilo.test>\r\nFrom: Olga <olga@example.com>\r\nSubject: signed "
           "in\r\n\r\nbody\r\n";
}

// An account line of the provider at the tests' authorization server: "google" as Google
// has it (a client secret, Google's scope), "microsoft" as Microsoft has it (no secret, its
// scopes with offline_access).
std::string AccountLine(const std::string& name, const std::string& style,
                        const std::string& client = "ovrilo-test", const std::string& extra = "")
{
    const std::string issuer = IssuerUrl();
    // The name is quoted: it may hold a blank.
    std::string line = "\"" + name + "\";127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";" +
                       kOAuthUser + ";;oauth=custom;oauth-client=" + client +
                       ";oauth-authorize=" + issuer + "/authorize;oauth-token=" + issuer + "/token";
    if (style == "google")
        line += ";oauth-secret=GOCSPX-not-secret;oauth-scope=https://mail.google.com/";
    else
        line += ";\"oauth-scope=https://outlook.office.com/POP.AccessAsUser.All offline_access\"";
    return line + extra;
}

// The keyring entry that holds the refresh token of an AccountLine account.
std::string RefreshEntry(const std::string& client = "ovrilo-test")
{
    return TKeyring::EntryKey("127.0.0.1", pt::DovecotPort(), false, ovrilo::TlsMode::AsHostSays,
                              kOAuthUser) +
           "#oauth2:" + client + "@" + IssuerUrl() + "/token";
}

bool Connects(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(5000);
}

// Every file below `folder` whose bytes hold `secret`.
QStringList FilesHolding(const QString& folder, const QByteArray& secret)
{
    QStringList holding;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            holding << file.fileName();
    }
    return holding;
}

}  // namespace

class OAuthDialogTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_FALSE(IssuerUrl().empty())
            << "the authorization server of the oauth_server fixture is not running";
        qputenv("OVRILO_EXTRA_CA_FILE", (MockDir() + QStringLiteral("/ca.pem")).toLocal8Bit());
        qputenv("OVRILO_OAUTH_BROWSER", OVRILO_TEST_OAUTH_BROWSER);
        browserLog_ = QString::fromStdString(dir->Path()) + QStringLiteral("/browser.log");
        qputenv("OVRILO_TEST_BROWSER_LOG", browserLog_.toLocal8Bit());
        Browser("follow");
        pt::ResetMailbox(kOAuthUser, {Mail()});
        // Each test starts with nothing kept from the one before (a throw-away keyring:
        // with-keyring's own; without a Secret Service this fails and there is nothing).
        QProcess clear;
        clear.start(QStringLiteral("secret-tool"),
                    {"clear", "server", QString::fromLatin1(TKeyring::kService)});
        clear.waitForFinished(10000);
    }
    void TearDown() override
    {
        TOAuthTokens::renewAhead = TOAuthTokens::kRenewAhead;
        UiTest::TearDown();
    }
    static void Browser(const char* mode) { qputenv("OVRILO_TEST_BROWSER_MODE", mode); }

    // The lines the scripted browser logged: one per start, "MODE REDIRECT_URI".
    QStringList BrowserStarts() const
    {
        QFile file(browserLog_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // As the program's next run: the windows anew, nothing in memory but the keyring's.
    void Restart()
    {
        DeleteWindows();
        CreateWindows();
    }

    // 連上主機, account `index` picked, the connect button pressed; returns once the
    // attempt is over, whichever way.
    void Connect(int index)
    {
        Form1->l1->Click();
        ASSERT_TRUE(Form2->isVisible());
        Form2->SelectAccount(index);
        Form2->b1->click();
        ASSERT_TRUE(WaitUntil([] { return Form2->oauth->PendingKeyring() == 0; }));
    }

    void ExpectLoggedIn()
    {
        ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        EXPECT_EQ(Form1->li1->Count(), 1) << Form1->tb2->Panel(1)->toolTip().toStdString();
        EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().contains("Login: XOAUTH2"))
            << Form1->tb2->Panel(1)->toolTip().toStdString();
    }

    // The access token of the session just logged in to (the client keeps it in memory
    // only): it must not show anywhere, nor be in a file of the run.
    void ExpectTokenNowhere(const QByteArray& extra = {})
    {
        const QByteArray token = QByteArray::fromStdString(Form2->pop3->Password);
        ASSERT_EQ(token.count('.'), 2) << "no JWT access token";
        for (const QByteArray& secret : {token, extra}) {
            if (secret.isEmpty()) continue;
            EXPECT_FALSE(ShownTexts().join(QLatin1Char('|')).contains(QString::fromLatin1(secret)));
            EXPECT_EQ(FilesHolding(QString::fromStdString(dir->Path()), secret), QStringList());
            EXPECT_EQ(FilesHolding(QDir::homePath(), secret), QStringList());
            for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME"})
                EXPECT_EQ(FilesHolding(qEnvironmentVariable(folder), secret), QStringList());
        }
    }

    QString browserLog_;
};

// --- Run by with-keyring inside a session bus whose keyring is unlocked -----------------

TEST_F(OAuthDialogTest, WithKeyringFirstSignInThenTheStoredRefreshTokenWithoutTheBrowser)
{
    const std::string file = AccountLine("Google style", "google") + "\r\n" +
                             AccountLine("Microsoft style", "microsoft", "ovrilo-ms") + "\r\n";
    StartWith(file);
    for (int account = 0; account < 2; ++account) {
        const std::string client = account == 0 ? "ovrilo-test" : "ovrilo-ms";
        SCOPED_TRACE(client);
        ASSERT_EQ(Stored(RefreshEntry(client)), "");
        const qsizetype started = BrowserStarts().size();

        // First sign-in: the dialog says where the token comes from, the browser signs in.
        Form1->l1->Click();
        Form2->SelectAccount(account);
        EXPECT_EQ(Form2->t1->placeholderText(), U("由瀏覽器登入"));
        EXPECT_TRUE(Form2->t1->isReadOnly());
        Form2->b1->click();
        ASSERT_TRUE(WaitUntil([] { return Form2->oauth->PendingKeyring() == 0; }));
        ExpectLoggedIn();
        EXPECT_EQ(BrowserStarts().size(), started + 1);
        const std::string refresh = Stored(RefreshEntry(client));
        EXPECT_FALSE(refresh.empty()) << "the refresh token is not in the keyring";
        ExpectTokenNowhere(QByteArray::fromStdString(refresh));
        Form1->l3->Click();

        // The next run: the refresh token from the keyring, no browser.
        Restart();
        Connect(account);
        ExpectLoggedIn();
        EXPECT_EQ(BrowserStarts().size(), started + 1) << "the browser was opened again";
        ExpectTokenNowhere(QByteArray::fromStdString(Stored(RefreshEntry(client))));
        Form1->l3->Click();
    }
    EXPECT_EQ(dir->Read("ovrilo.txt"), file);
}

TEST_F(OAuthDialogTest, WithKeyringRevokedRefreshTokenSendsTheUserToTheBrowserAgain)
{
    StartWith(AccountLine("Revoked", "microsoft", "ovrilo-revoked") + "\r\n");
    // A refresh token the server does not know: what a revoked one is to it.
    bool written = false;
    Form2->keyring->Write(RefreshEntry("ovrilo-revoked"), QStringLiteral("revoked-long-ago"),
                          [&](bool stored, const QString&) { written = stored; });
    ASSERT_TRUE(WaitUntil([&] { return written; }));

    Connect(0);
    ExpectLoggedIn();
    EXPECT_EQ(BrowserStarts().size(), 1);
    const std::string renewed = Stored(RefreshEntry("ovrilo-revoked"));
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, "revoked-long-ago");
    Form1->l3->Click();
}

TEST_F(OAuthDialogTest, WithKeyringExpiredAccessTokenIsRenewedWithoutTheBrowser)
{
    // The server's access tokens run out after 3 seconds.
    StartWith(AccountLine("Short", "google", "ovrilo-expires-in-3") + "\r\n");
    Connect(0);
    ExpectLoggedIn();
    const std::string first = Form2->pop3->Password;
    const QDateTime expired = QDateTime::currentDateTimeUtc().addSecs(4);
    Form1->l3->Click();
    ASSERT_TRUE(WaitUntil([&] { return QDateTime::currentDateTimeUtc() > expired; }, 20000));

    Connect(0);
    ExpectLoggedIn();
    EXPECT_NE(Form2->pop3->Password, first);
    EXPECT_EQ(BrowserStarts().size(), 1) << "an expired access token opened the browser";
    Form1->l3->Click();
}

TEST_F(OAuthDialogTest, WithKeyringTokenTheServerRefusesIsRenewedOnce)
{
    // The program takes the tokens for good long after their end, so it offers the server
    // one that ran out; the server refuses it, and the renewed one logs in.
    TOAuthTokens::renewAhead = std::chrono::seconds(-3600);
    StartWith(AccountLine("Refused", "microsoft", "ovrilo-expires-in-2") + "\r\n");
    Connect(0);
    ExpectLoggedIn();
    const std::string first = Form2->pop3->Password;
    const QDateTime expired = QDateTime::currentDateTimeUtc().addSecs(3);
    Form1->l3->Click();
    ASSERT_TRUE(WaitUntil([&] { return QDateTime::currentDateTimeUtc() > expired; }, 20000));

    QFile log(QString::fromStdString(pt::DovecotDir() + "/log/dovecot.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const qint64 logStart = log.size();
    Connect(0);
    ExpectLoggedIn();
    EXPECT_NE(Form2->pop3->Password, first);
    EXPECT_EQ(BrowserStarts().size(), 1);
    log.seek(logStart);
    const QByteArray tail = log.readAll();
    EXPECT_TRUE(tail.contains("Token has expired"))
        << "the server did not refuse the stale token:\n"
        << tail.toStdString();
    Form1->l3->Click();
}

struct GiveUpCase {
    const char* name;
    std::function<void()> giveUp;
};

void PrintTo(const GiveUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthGiveUp : public OAuthDialogTest, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(OAuthGiveUp, WithKeyringWhileTheBrowserIsOutTheDialogWaitsAndGivesUp)
{
    Browser("hold");
    StartWith(AccountLine("Held", "google") + "\r\n");
    QString waitingText, panelText;
    quint16 port = 0;
    bool onLoopback = false, otherLoopback = true, ipv6 = true;
    QObject::connect(Form2->oauth, &TOAuthTokens::WaitingForBrowser, Form2, [&] {
        waitingText = Form2->t1->placeholderText();
        panelText = Form1->tb2->Panel(1)->text();
        // The browser got the listener's address (only the port is of use here).
        if (!WaitUntil([&] { return !BrowserStarts().isEmpty(); })) return;
        port = static_cast<quint16>(QUrl(BrowserStarts().constFirst().section(' ', 1)).port());
        onLoopback = Connects(QHostAddress::LocalHost, port);
        otherLoopback = Connects(QHostAddress(QStringLiteral("127.0.0.2")), port);
        ipv6 = Connects(QHostAddress::LocalHostIPv6, port);
        QTimer::singleShot(0, Form2, GetParam().giveUp);
    });
    Connect(0);

    EXPECT_EQ(waitingText, U("等候瀏覽器登入..."));
    EXPECT_EQ(panelText, U("請在瀏覽器中登入Held..."));
    ASSERT_NE(port, 0);
    EXPECT_TRUE(onLoopback);
    EXPECT_FALSE(otherLoopback) << "the listener takes connections to 127.0.0.2";
    EXPECT_FALSE(ipv6) << "the listener takes connections to ::1";
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Form2->Attempting());
    EXPECT_FALSE(Form2->oauth->Running());
    EXPECT_EQ(Form1->li1->Count(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Connects(QHostAddress::LocalHost, port)) << "the listener outlives the wait";
}

const GiveUpCase kGiveUps[] = {
    {"CancelButton", [] { Form2->Button1->click(); }},
    {"Escape", [] { QTest::keyClick(Form2, Qt::Key_Escape); }},
};

INSTANTIATE_TEST_SUITE_P(, OAuthGiveUp, ::testing::ValuesIn(kGiveUps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OAuthDialogTest, WithKeyringGivesUpByItselfWhenTheUserNeverSignsIn)
{
    Browser("hold");
    StartWith(AccountLine("Held", "google") + "\r\n");
    Form2->oauth->giveUpAfter = std::chrono::milliseconds(500);
    Connect(0);
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->Panel(1)->text(), U("與Held連線失敗!"));
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(),
              "The browser sign-in was given up: it did not finish within 500 ms");
}

struct ForgedCase {
    const char* name;
    const char* browser;
    const char* reason;  // how the status panel's tooltip begins
};

void PrintTo(const ForgedCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthForged : public OAuthDialogTest, public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(OAuthForged, WithKeyringAnswerThatIsNotThisSignInsLogsNothingIn)
{
    Browser(GetParam().browser);
    StartWith(AccountLine("Forged", "google") + "\r\n");
    Connect(0);
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Form1->li1->Count(), 0);
    EXPECT_EQ(Form1->tb2->Panel(1)->text(), U("與Forged連線失敗!"));
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().startsWith(QString::fromUtf8(GetParam().reason)))
        << Form1->tb2->Panel(1)->toolTip().toStdString();
    EXPECT_EQ(Stored(RefreshEntry()), "");
}

const ForgedCase kForged[] = {
    {"WrongState", "wrong-state",
     "The browser brought back an answer to another sign-in; it was not used"},
    {"WrongPkceVerifier", "tamper-challenge", "The provider refused the sign-in: "},
    {"UserDeclines", "deny", "The sign-in in the browser was refused: access_denied"},
};

INSTANTIATE_TEST_SUITE_P(, OAuthForged, ::testing::ValuesIn(kForged),
                         [](const auto& info) { return std::string(info.param.name); });

// The browser sign-in's wait ends however it is left, without a hang: the object that waits
// is deleted by a handler (its window went as the program ends), or the program quits.
struct WaitEndCase {
    const char* name;
    std::function<void(TOAuthTokens*)> leave;
    const char* error;  // what AccessToken raises
};

void PrintTo(const WaitEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthWaitEnds : public OAuthDialogTest, public ::testing::WithParamInterface<WaitEndCase> {};

TEST_P(OAuthWaitEnds, WithKeyringTheBrowserWaitEndsAndItsListenerCloses)
{
    Browser("hold");
    const QString issuer = QString::fromStdString(IssuerUrl());
    const TOAuthTokens::Account account{
        "wait-ends",
        {QStringLiteral("ovrilo-test"), QStringLiteral("GOCSPX-not-secret"),
         QUrl(issuer + QStringLiteral("/authorize")), QUrl(issuer + QStringLiteral("/token")),
         QStringLiteral("https://mail.google.com/")}};
    auto* tokens = new TOAuthTokens;
    const QPointer<TOAuthTokens> alive(tokens);
    QObject scope;
    quint16 port = 0;
    QObject::connect(tokens, &TOAuthTokens::WaitingForBrowser, &scope, [&] {
        if (WaitUntil([&] { return !BrowserStarts().isEmpty(); }))
            port = static_cast<quint16>(QUrl(BrowserStarts().constFirst().section(' ', 1)).port());
        QTimer::singleShot(0, &scope, [&] { GetParam().leave(tokens); });
    });
    std::string error = "nothing raised";
    // quit() acts on a running application loop only: the sign-in runs inside one.
    QTimer::singleShot(0, &scope, [&] {
        try {
            tokens->AccessToken(account, false);
        } catch (const EAbortError& e) {
            error = e.Message();
        }
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_EQ(error, GetParam().error);
    EXPECT_FALSE(alive && alive->Running());
    delete alive.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(port, 0);
    EXPECT_FALSE(Connects(QHostAddress::LocalHost, port)) << "the listener outlives the wait";
}

const WaitEndCase kWaitEnds[] = {
    {"WaitingObjectDeleted", [](TOAuthTokens* tokens) { delete tokens; },
     "The sign-in was stopped"},
    {"ProgramQuits", [](TOAuthTokens*) { QCoreApplication::quit(); }, "The sign-in was cancelled"},
};

INSTANTIATE_TEST_SUITE_P(, OAuthWaitEnds, ::testing::ValuesIn(kWaitEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Run by with-keyring without any session bus ------------------------------------------

TEST_F(OAuthDialogTest, NoSecretServiceSignsInOncePerRunAndSaysWhy)
{
    // Short-lived access tokens: the second login needs the refresh token.
    StartWith(AccountLine("No keyring", "microsoft", "ovrilo-expires-in-30") + "\r\n");
    Connect(0);
    ExpectLoggedIn();
    const QString tip = Form1->tb2->Panel(1)->toolTip();
    EXPECT_TRUE(tip.contains("No desktop keyring (Secret Service) answered: "))
        << tip.toStdString();
    EXPECT_TRUE(
        tip.contains("The browser sign-in holds until the program ends; the next run "
                     "asks again."))
        << tip.toStdString();
    ExpectTokenNowhere();
    Form1->l3->Click();

    // Within the run: no browser again.
    Connect(0);
    ExpectLoggedIn();
    EXPECT_EQ(BrowserStarts().size(), 1);
    ExpectTokenNowhere();
    Form1->l3->Click();

    // The next run has nothing kept: the browser again.
    Restart();
    Connect(0);
    ExpectLoggedIn();
    EXPECT_EQ(BrowserStarts().size(), 2);
    Form1->l3->Click();
}
