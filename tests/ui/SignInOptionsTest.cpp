// SPDX-License-Identifier: GPL-3.0-or-later
// The options after an account's password, through the connect dialog: refused before any
// connection when they cannot be meant, handed to the POP3 client when they can, a
// password command's secret used instead of the field, and the status panel's tooltip
// saying how the session is protected. No secret is ever on the screen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>

#include "Pop3Server.h"
#include "TlsTestServer.h"
#include "UiFixture.h"
#include "net/Nmpop3.h"
#include "secret/PassCommand.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using namespace std::chrono_literals;
using ovrilo::AuthMethod;
using ovrilo::TlsMode;

namespace {

// Writes account lines with options, picks one in the connect dialog, presses connect and reads
// the outcome from the error box, the status panel, its tooltip and the client's settings.
// Attempts that must stop early point at a scripted server whose received bytes have to stay
// empty; real logins go to a local Dovecot whose mailbox is reset first. Password commands are
// small shell scripts in the scratch folder, written before the attempt that runs them. Since the
// connect click returns only when the attempt has ended, actions during a running command are
// scheduled before it.
std::string Mail(int n)
{
    return "Message-ID: <o" + std::to_string(n) +
           "@ovrilo.test>\r\nFrom: Dan <dan@example.com>\r\nSubject: options " + std::to_string(n) +
           "\r\n\r\nbody\r\n";
}

std::string DovecotHost()
{
    return "127.0.0.1:" + std::to_string(pt::DovecotPort());
}

// What a password command prints on standard output besides the secret: never shown.
const std::string kStdoutMark = "STDOUT-NEVER-SHOWN";

}  // namespace

// Adds the steps common to the option tests: writing a command, opening the dialog on an account,
// and searching the visible texts for a secret.
class SignInOptionsTest : public UiTest {
protected:
    // An executable script in the scratch folder, for passcmd=./name.
    void Script(const std::string& name, const std::string& body)
    {
        // The file gets an interpreter line and, below, the owner's execute permission; without
        // that permission ./name could not be started.
        dir->Write(name, "#!/bin/sh\n" + body + "\n");
        ::chmod((dir->Path() + "/" + name).c_str(), 0700);
    }
    // Opens the dialog and selects the account by its position in the file, counted from 0. A
    // failed ASSERT leaves only this helper, not the calling test, which then goes on without a
    // selected account.
    void Pick(int account)
    {
        Form1->l1->Click();
        ASSERT_TRUE(Form2->isVisible());
        Form2->SelectAccount(account);
    }
    bool ShowsNowhere(const std::string& secret) const
    {
        // The bar between the texts keeps the end of one and the start of the next from forming a
        // match. An empty secret is contained in any text, so the result would be false; pass the
        // real secret or marker.
        return !ShownTexts().join(QLatin1Char('|')).contains(QString::fromStdString(secret));
    }
};

// ---------------------------------------------------------------------------------------
// Refused before any connection is made: the error box names the item; the dialog stays.

struct RefusedCase {
    // Names the test and, for StlsWithPop3s, also selects the host form in the test body, so that
    // case must be renamed in both places.
    const char* name;
    // Starts with the password field: "pw;auth=ntlm" stores pw and adds one option, while a
    // leading semicolon leaves the password empty.
    std::string options;  // items after the user account
    // The expected message without its closing full stop; the word PORT stands where the server's
    // port will appear.
    std::string box;
};
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedOptions : public SignInOptionsTest,
                       public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedOptions, BeforeAnyConnection)
{
    const RefusedCase& c = GetParam();
    pt::ScriptedServer server({});  // accepts nobody: nothing may reach it
    const std::string host = c.name == std::string("StlsWithPop3s")
                                 ? "pop3s://127.0.0.1:" + std::to_string(server.Port())
                                 : "127.0.0.1:" + std::to_string(server.Port());
    StartWith("Opt;" + host + ";joe;" + c.options + "\r\n");
    Pick(0);
    // Typed over whatever the line stored, so the checks below cover both a secret from the file
    // and one from the field.
    Form2->t1->setText("typed-pw");
    Form2->b1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, tk::BoxKind::Error);
    std::string box = c.box + ".";  // the error box ends the sentence
    if (const size_t at = box.find("PORT"); at != std::string::npos)
        box.replace(at, 4, std::to_string(server.Port()));
    EXPECT_EQ(boxes[0].text.toStdString(), box);
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_TRUE(Form2->b1->isEnabled());
    EXPECT_FALSE(Form2->pop3->Connected());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    EXPECT_EQ(server.Received(), "");
    // Some cases hold s3cret as the stored password or inside a command; the message about them
    // must name the option without quoting it.
    EXPECT_TRUE(ShowsNowhere("s3cret"));
    EXPECT_TRUE(ShowsNowhere("typed-pw"));
}

// Each case breaks one rule: an unknown name or value, two options that exclude each other, a
// missing companion option, or an address that is not allowed. A message quotes the value where it
// helps, as in 'auth=ntlm', but for passcmd it gives the name alone, since a command can contain a
// secret.
const RefusedCase kRefused[] = {
    {"UnknownOption", "pw;tsl=stls",
     "Unknown account option 'tsl': the options are tls, auth, passcmd, keyring, oauth, "
     "oauth-client, oauth-secret, oauth-tenant, oauth-authorize, oauth-token, oauth-scope, "
     "charset, authserv, tls-fingerprint and keep-copies"},
    {"BadAuth", "pw;auth=ntlm",
     "Account option 'auth=ntlm': auth is one of user, plain, login, scram-sha-256, "
     "scram-sha-1, cram-md5, apop, xoauth2, oauthbearer or auto"},
    {"StlsWithPop3s", "pw;tls=stls",
     "Account option 'tls=stls' contradicts the host 'pop3s://127.0.0.1:PORT': pop3s:// is TLS "
     "from the first byte; use one of them"},
    {"PassCommandAndKeyring", ";passcmd=echo s3cret;keyring=yes",
     "Account options 'passcmd' and 'keyring=yes' contradict each other: the secret comes "
     "from one of them"},
    {"StoredPasswordAndKeyring", "s3cret;keyring=yes",
     "Account option 'keyring=yes' contradicts the password stored in the line: the keyring "
     "keeps it instead of the file"},
    {"StoredPasswordAndPassCommand", "s3cret;\"passcmd=echo x\"",
     "Account option 'passcmd' contradicts the password stored in the line: remove one of them"},
    {"OAuthWithoutClient", ";oauth=google",
     "Account option 'oauth=google' needs oauth-client=ID, the id of the application you "
     "registered with the provider"},
    {"OAuthTokenUrlPlainHttpOffLoopback",
     ";oauth=custom;oauth-client=c;oauth-authorize=https://idp.example/a;"
     "oauth-token=http://idp.example/t",
     "Account option 'oauth-token=http://idp.example/t': plain http:// is refused except to a "
     "loopback address (127.0.0.1, [::1]); use https://"},
};

INSTANTIATE_TEST_SUITE_P(, RefusedOptions, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// What the options choose reaches the POP3 client; a line without options keeps the
// classic session, its bytes on the wire and a tooltip that now says how it went.

TEST_F(SignInOptionsTest, OptionsReachTheClientAndAPlainLineKeepsTheClassicSession)
{
    pt::ResetMailbox("user8", {Mail(1), Mail(2)});
    // The refusal comes as the greeting, before TLS or a login could start, so the attempt fails
    // whatever the options say and only the settings handed to the client matter.
    pt::ScriptedServer refusing({pt::Send("-ERR not today\r\n"), pt::WaitForClose()});
    StartWith("Campus;127.0.0.1:" + std::to_string(refusing.Port()) +
              ";joe;;tls=stls;auth=scram-sha-256\r\n"
              "Plain;" +
              DovecotHost() + ";user8;" + pt::UserPassword("user8") + "\r\n");
    Pick(0);
    Form2->t1->setText("pw");
    Form2->b1->click();
    // The settings outlive the failed attempt, which is why they can be read here after the click
    // has returned.
    EXPECT_EQ(Form2->pop3->TlsMode, TlsMode::Stls);
    EXPECT_EQ(Form2->pop3->Auth, AuthMethod::ScramSha256);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Campus連線失敗!"));
    ASSERT_TRUE(refusing.WaitDone(5s));

    // The plain account is used second on purpose: TLS mode and login method must go back to their
    // defaults and not carry over from the Campus line.
    Pick(1);
    Form2->b1->click();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Form2->pop3->TlsMode, TlsMode::AsHostSays);
    EXPECT_EQ(Form2->pop3->Auth, AuthMethod::User);
    ASSERT_EQ(Form1->li1->Count(), 2);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Plain連線中..."));
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(), "POP3 not encrypted\nLogin: USER/PASS");
    EXPECT_TRUE(ShowsNowhere(pt::UserPassword("user8")));
    Form1->l3->Click();
    // The tooltip describes the running session, so it has to go when the connection ends.
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().isEmpty());
}

TEST_F(SignInOptionsTest, Pop3sTooltipKeepsItsWordsAndAddsTheLoginMethod)
{
    pt::ResetMailbox("tls3", {Mail(1)});
    // Names the test server's CA file before the connect, because the tooltip checked below
    // reports a verified certificate. The variable is set for the scope of this test.
    pt::ScopedEnv trust("OVRILO_EXTRA_CA_FILE", pt::DovecotCaFile());
    StartWith("Secure;pop3s://127.0.0.1:" + std::to_string(pt::DovecotTlsPort()) + ";tls3;" +
              pt::UserPassword("tls3") + "\r\n");
    Pick(0);
    Form2->b1->click();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    const QString tip = Form1->tb2->Panel(1)->toolTip();
    // The text is checked in three pieces because the TLS version after "TLSv1." depends on what
    // the two sides negotiate.
    EXPECT_TRUE(tip.startsWith("POP3 over TLS (TLSv1.")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("), certificate verified for 127.0.0.1\n")) << tip.toStdString();
    EXPECT_TRUE(tip.endsWith("\nLogin: USER/PASS")) << tip.toStdString();
    EXPECT_TRUE(ShowsNowhere(pt::UserPassword("tls3")));
    Form1->l3->Click();
}

// ---------------------------------------------------------------------------------------
// passcmd=COMMAND: the field says a command provides the secret; its first line logs in.

TEST_F(SignInOptionsTest, PassCommandProvidesTheSecretAndTheFieldIsNotUsed)
{
    pt::ResetMailbox("user8", {Mail(1)});
    const std::string password = pt::UserPassword("user8");
    // The first line is the secret. The second line of standard output and the note on standard
    // error are extra output that must not disturb the login. The single quotes keep the shell
    // from interpreting the password.
    Script("secret", "echo '" + password + "'; echo " + kStdoutMark + "; echo helper-note >&2");
    StartWith("Cmd;" + DovecotHost() +
              ";user8;;passcmd=./secret\r\n"
              "Typed;" +
              DovecotHost() + ";user8;stored\r\n");
    // The account with a stored password comes first so that the field is filled; the switch to
    // the command account then has something to clear.
    Pick(1);
    EXPECT_EQ(Form2->t1->text(), "stored");
    Form2->SelectAccount(0);
    EXPECT_TRUE(Form2->t1->text().isEmpty());
    EXPECT_TRUE(Form2->t1->isReadOnly());
    EXPECT_EQ(Form2->t1->placeholderText(), U("由指令提供密碼"));
    // No "無密碼!": the command provides it.
    Form2->b1->click();
    // The field was empty and read-only, so a login that succeeds must have used the command's
    // output.
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 1);
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Cmd連線中..."));
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip(), "POP3 not encrypted\nLogin: USER/PASS");
    EXPECT_TRUE(ShowsNowhere(password));
    EXPECT_TRUE(ShowsNowhere(kStdoutMark));
    Form1->l3->Click();

    // Another account gets its field back.
    Pick(1);
    // Read-only state and placeholder belong to the selected account; left behind, they would
    // block typing for an account that needs it.
    EXPECT_FALSE(Form2->t1->isReadOnly());
    EXPECT_TRUE(Form2->t1->placeholderText().isEmpty());
    EXPECT_EQ(Form2->t1->text(), "stored");
    Form2->Button1->click();
}

struct CommandFailure {
    const char* name;
    std::string script;
    // Milliseconds the command may run before it is stopped.
    int limitMs;
    // The whole tooltip expected on the status panel after the failure.
    std::string reason;
};
void PrintTo(const CommandFailure& c, std::ostream* os)
{
    *os << c.name;
}

class FailingPassCommand : public SignInOptionsTest,
                           public ::testing::WithParamInterface<CommandFailure> {};

TEST_P(FailingPassCommand, FailsTheAttemptBeforeAnyConnectionAndSaysWhy)
{
    const CommandFailure& c = GetParam();
    pt::ScriptedServer server({});
    Script("secret", c.script);
    StartWith("Cmd;127.0.0.1:" + std::to_string(server.Port()) + ";joe;;passcmd=./secret\r\n");
    // Has to be set before the click that starts the command. Two cases keep the program's own
    // limit; Hanging cuts it to 300 ms so that the test does not wait long.
    Form2->passCmd->limitMs = c.limitMs;
    Pick(0);
    Form2->b1->click();
    // A command that fails ends the attempt like a failed login, with the reason in the tooltip,
    // whereas options refused beforehand give an error box and leave the dialog open.
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("與Cmd連線失敗!"));
    EXPECT_EQ(Form1->tb2->Panel(1)->toolTip().toStdString(), c.reason);
    // The secret is fetched before connecting, so without one the server hears nothing.
    EXPECT_EQ(server.Received(), "");
    EXPECT_TRUE(ShowsNowhere(kStdoutMark));
    // The next attempt starts afresh.
    Pick(0);
    // The button and the field are disabled for the length of an attempt; a failure in the command
    // must give both back.
    EXPECT_TRUE(Form2->b1->isEnabled());
    EXPECT_TRUE(Form2->t1->isEnabled());
    Form2->Button1->click();
}

// Failing ends with status 4 and its last line on standard error becomes the end of the reason,
// while the marker on standard output is withheld. Silent shows that status 0 without output is
// still a failure. In Hanging, exec puts sleep in the shell's place, so stopping the command
// leaves no child behind; the 300 in its reason is its limitMs, and the two must change together.
const CommandFailure kCommandFailures[] = {
    {"Failing", "echo " + kStdoutMark + "; echo 'refresh token expired' >&2; exit 4",
     TPassCommand::kLimitMs,
     "The password command failed with exit status 4; its last error line: refresh token "
     "expired"},
    {"Silent", "exit 0", TPassCommand::kLimitMs,
     "The password command printed nothing (exit status 0)"},
    {"Hanging", "echo " + kStdoutMark + "; echo 'waiting for the browser' >&2; exec sleep 300", 300,
     "The password command did not finish within 300 ms and was stopped; its last error line: "
     "waiting for the browser"},
};

INSTANTIATE_TEST_SUITE_P(, FailingPassCommand, ::testing::ValuesIn(kCommandFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// 取消 and Esc stop a command that waits, and the window answers meanwhile.
struct StopCase {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing and reach the dialog
    // through the global Form2.
    void (*stop)();
};
void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoppingPassCommand : public SignInOptionsTest,
                            public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppingPassCommand, EndsTheAttemptAsCancelled)
{
    pt::ScriptedServer server({});
    // The file appears once the script really runs, which is the signal to stop it; only its being
    // non-empty is used. The sleep of 300 seconds outlasts the test unless it is stopped.
    Script("secret", "echo $$ > started; exec sleep 300");
    StartWith("Cmd;127.0.0.1:" + std::to_string(server.Port()) + ";joe;;passcmd=./secret\r\n");
    Pick(0);
    // Stays false if the scheduled action never runs, so the check below also proves that the stop
    // happened during the wait.
    bool busy = false;
    pt::When(
        Form2, "the command to start", [this] { return !dir->Read("started").empty(); },
        [&] {
            // Read before stop() is called, because the end of the attempt resets all three.
            busy = Form2->Attempting() && Form2->passCmd->Running() && !Form2->b1->isEnabled();
            GetParam().stop();
        });
    Form2->b1->click();
    EXPECT_TRUE(busy);
    // Closing the dialog is not enough: the process itself must be over when the click returns.
    EXPECT_FALSE(Form2->passCmd->Running());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isEnabled());
    EXPECT_EQ(Form1->tb2->PanelText(1), U("尚未連線"));
    // A cancelled attempt leaves no reason in the tooltip, in contrast to a command that fails or
    // runs out of time.
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().isEmpty());
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(server.Received(), "");
}

// The two ways to stop take different paths: a click on the cancel button, and a key sent to the
// password field.
const StopCase kStops[] = {
    {"CancelButton", [] { Form2->Button1->click(); }},
    {"Escape", [] { QTest::keyClick(Form2->t1, Qt::Key_Escape); }},
};

INSTANTIATE_TEST_SUITE_P(, StoppingPassCommand, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });
