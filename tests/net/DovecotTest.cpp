// SPDX-License-Identifier: GPL-3.0-or-later
// TNMPOP3 against the real, private Dovecot that the CTest fixture "pop3" starts. Each
// test has a user (and so a mailbox) of its own, because ctest may run them in parallel.

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "net/Nmpop3.h"
#include "tests/net/NetTesting.h"
#include "tests/support/Pop3Server.h"

using namespace ovrilo::test;

namespace {

std::string Mail(int n)
{
    return "Message-ID: <dove." + std::to_string(n) +
           "@pop3.test>\n"
           "From: sender@example.com\nSubject: message " +
           std::to_string(n) + "\n\nbody of message " + std::to_string(n) + "\n";
}

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this helper, and the
// calling test runs on.
void LogIn(TNMPOP3& pop, const std::string& user)
{
    pop.Host = "127.0.0.1";
    pop.Port = DovecotPort();
    pop.UserID = user;
    pop.Password = UserPassword(user);
    pop.TimeOut = 10000;  // a hang fails the test instead of blocking the run
    pop.Connect();
    ASSERT_TRUE(pop.Connected());
}

// The RFC 5322 unfolding of a raw generated value, as the summary holds it: the line
// breaks go, the blanks after them stay, and the blank after the colon comes first.
std::string Unfolded(const QJsonValue& raw)
{
    // A JSON null has no string in it and becomes "" here.
    std::string s = raw.toString().toStdString();
    std::string out;
    for (char c : s)
        if (c != '\n') out += c;
    // An absent or empty value stays "" without the leading blank; "a\n b" becomes " a b".
    return out.empty() ? out : " " + out;
}

TEST(Dovecot, SummariesOfEveryMessageMatchWhatWasStored)
{
    const std::string manifestPath = GenerateMailbox("user1", 16);
    QFile manifest(QString::fromStdString(manifestPath));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly)) << manifestPath;
    std::vector<QJsonObject> expected;
    // The manifest holds one JSON object per line, in the order of the message numbers.
    while (!manifest.atEnd())
        expected.push_back(QJsonDocument::fromJson(manifest.readLine()).object());
    // Together with the check of MessageCount below, this keeps expected[n - 1] within the vector.
    ASSERT_EQ(expected.size(), 16u);

    TNMPOP3 pop;
    int connects = 0;
    // Set before LogIn, since Connect is what fires it.
    pop.OnConnect = [&](QObject*) { ++connects; };
    LogIn(pop, "user1");
    EXPECT_EQ(connects, 1);
    ASSERT_EQ(pop.MessageCount(), 16);
    for (int n = 1; n <= pop.MessageCount(); ++n) {
        SCOPED_TRACE("message " + std::to_string(n));
        pop.GetSummary(n);
        const TSummary& s = pop.LastSummary();
        // POP3 counts messages from 1, the vector from 0: message 16 is expected[15].
        const QJsonObject& e = expected[n - 1];
        EXPECT_EQ(s.MessageId, e["message_id"].toString().toStdString());
        // A null subject_raw marks a mail without a Subject line, for which the summary holds "".
        EXPECT_EQ(s.Subject, e["subject_raw"].isNull() ? "" : Unfolded(e["subject_raw"]));
        EXPECT_EQ(s.From, Unfolded(e["from_raw"]));
        EXPECT_EQ(s.Bytes, e["vsize"].toInt());
        // Stops the test before the size() - 2 below could wrap around on a short header.
        ASSERT_GE(s.Header.size(), 3u);
        // The header keeps the end of the TOP response: the empty line, then the dot line.
        EXPECT_EQ(s.Header[s.Header.size() - 2], "");
        EXPECT_EQ(s.Header.back(), ".");
        EXPECT_NE(
            std::find(s.Header.begin(), s.Header.end(), "X-Fixture-Seq: " + std::to_string(n)),
            s.Header.end());
    }
    pop.Disconnect();
    EXPECT_FALSE(pop.Connected());
}

TEST(Dovecot, RefusedPasswordFailsWithoutOnConnect)
{
    TNMPOP3 pop;
    int connects = 0;
    pop.OnConnect = [&](QObject*) { ++connects; };
    pop.Host = "127.0.0.1";
    pop.Port = DovecotPort();
    pop.UserID = "user2";
    // The prefix makes the password wrong whatever the real one is.
    pop.Password = "not-" + UserPassword("user2");
    pop.TimeOut = 10000;
    EXPECT_EQ(ErrorOf([&] { pop.Connect(); }), "Exception: Authentication failed");
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(pop.Connected());
    EXPECT_FALSE(pop.Busy());
}

TEST(Dovecot, DeleteThenQuitRemovesTheMessages)
{
    ResetMailbox("user3", {Mail(1), Mail(2), Mail(3), Mail(4)});
    TNMPOP3 pop;
    LogIn(pop, "user3");
    ASSERT_EQ(pop.MessageCount(), 4);
    int successes = 0;
    // Set after the login, so that only the deletions are counted.
    pop.OnSuccess = [&](QObject*) { ++successes; };
    // As the mailbox commands do it: last row first.
    pop.DeleteMailMessage(3);
    // Deleting 3 did not renumber anything: numbers hold for the whole session, so 1 is still the
    // first mail and 2 and 4 remain.
    pop.DeleteMailMessage(1);
    EXPECT_EQ(successes, 2);
    // Deleting a deleted message is refused by the server, and reported as a failure.
    int failures = 0;
    pop.OnFailure = [&](QObject*) { ++failures; };
    EXPECT_EQ(ErrorOf([&] { pop.DeleteMailMessage(1); }),
              "Exception: -ERR Message is deleted.\r\n");
    EXPECT_EQ(failures, 1);
    // DELE only marks a message; the server removes it at QUIT, so the session must end before the
    // mailbox is listed again.
    pop.Disconnect();
    EXPECT_EQ(MessageIdsOnServer("user3", UserPassword("user3")),
              (std::vector<std::string>{"<dove.2@pop3.test>", "<dove.4@pop3.test>"}));
}

TEST(Dovecot, AbortKeepsEveryMessage)
{
    ResetMailbox("user4", {Mail(1), Mail(2), Mail(3)});
    TNMPOP3 pop;
    LogIn(pop, "user4");
    pop.DeleteMailMessage(1);
    pop.DeleteMailMessage(2);
    // Ends the session without QUIT, so the two marks are dropped and all three messages stay.
    pop.Abort();
    EXPECT_FALSE(pop.Connected());
    EXPECT_EQ(MessageIdsOnServer("user4", UserPassword("user4")),
              (std::vector<std::string>{"<dove.1@pop3.test>", "<dove.2@pop3.test>",
                                        "<dove.3@pop3.test>"}));
}

TEST(Dovecot, UnknownMessageNumberRaisesTheServersReply)
{
    ResetMailbox("user5", {Mail(1), Mail(2)});
    TNMPOP3 pop;
    LogIn(pop, "user5");
    pop.GetSummary(2);
    // Message 2 was fetched first so that the checks below can show that a refused request leaves
    // the last summary as it was and the session open.
    EXPECT_EQ(ErrorOf([&] { pop.GetSummary(3); }), "Exception: -ERR There's no message 3.\r\n");
    EXPECT_EQ(pop.LastSummary().MessageId, "<dove.2@pop3.test>");
    EXPECT_EQ(pop.LastSummary().Subject, " message 2");
    EXPECT_TRUE(pop.Connected());
    pop.Disconnect();
}

TEST(Dovecot, HostNameFromTheHostsFile)
{
    ResetMailbox("user6", {Mail(1)});
    TNMPOP3 pop;
    // A name, not a numeric address, so Connect has to resolve it first.
    pop.Host = "localhost";
    pop.Port = DovecotPort();
    pop.UserID = "user6";
    pop.Password = UserPassword("user6");
    pop.TimeOut = 10000;
    pop.Connect();
    EXPECT_EQ(pop.MessageCount(), 1);
    pop.GetSummary(1);
    // The blank after the colon belongs to the value.
    EXPECT_EQ(pop.LastSummary().From, " sender@example.com");
    pop.Disconnect();
}

}  // namespace
