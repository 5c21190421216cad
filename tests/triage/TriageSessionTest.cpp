// SPDX-License-Identifier: GPL-3.0-or-later
// A session's rows decided as they arrive: the rules and the server's verdicts at once, the
// learning filter (bogofilter with a wordlist the test trains) later, in batches.
#include "triage/TriageSession.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <map>

#include "triage/HeaderMbox.h"

namespace {

using ovrilo::TriageCause;
using ovrilo::TriageFate;
using ovrilo::TriageVerdict;
using ovrilo::triage::TBogofilter;
using ovrilo::triage::TriageRules;
using ovrilo::triage::TTriageSession;
using Header = std::vector<std::string>;

// Ham() and Spam() build the headers for both halves of these tests: the fixture trains a wordlist
// on twenty of each, and the tests then add rows with other numbers to a session. Rows that the
// rules or the server settle have their verdict from Add(); the others stay undecided until
// Settle() has collected the filter's answers.
Header Ham(int n, const std::string& from = "Carol Baker <carol@friends.example>")
{
    return {"Received: from mail.friends.example by mx.example.net", "From: " + from,
            "Subject: Re: lunch on thursday with the team, notes " + std::to_string(n),
            "X-Mailer: Thunderbird", "."};
}

// Shares hardly any words with Ham(), so that twenty samples of each are enough for a clear score.
Header Spam(int n, const std::string& from = "Best Deals <offers@cheap-pills.example>")
{
    return {"Received: from unknown (bulk.cheap-pills.example)", "From: " + from,
            "Subject: cheap viagra pills discount offer winner casino " + std::to_string(n),
            "X-Mailer: MassMailer Pro", "."};
}

class TriageSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        std::string spam, ham;
        // Numbers from 100 up keep the training set apart from the rows the tests add, so no row
        // is an exact copy of a learnt message.
        for (int n = 100; n < 120; ++n) {
            ovrilo::triage::AppendMboxEntry(spam, Spam(n));
            ovrilo::triage::AppendMboxEntry(ham, Ham(n));
        }
        Register("-s", spam);
        Register("-n", ham);
    }
    // Feeds a whole mbox to one bogofilter run: -M makes it count each entry as a message, and
    // "-s" or "-n" says whether they are learnt as spam or as ham.
    void Register(const char* how, const std::string& mbox)
    {
        QProcess bogofilter;
        bogofilter.start(QStringLiteral("/usr/bin/bogofilter"),
                         {QStringLiteral("-d"), Wordlist(), QStringLiteral("-M"), how});
        // A fatal assertion only leaves this helper, but GoogleTest skips the test body when one
        // has failed during SetUp().
        ASSERT_TRUE(bogofilter.waitForStarted(5000));
        bogofilter.write(mbox.data(), static_cast<qint64>(mbox.size()));
        // Bogofilter reads until its input ends; with the channel left open it would wait for more
        // until the timeout below.
        bogofilter.closeWriteChannel();
        ASSERT_TRUE(bogofilter.waitForFinished(30000));
    }
    QString Wordlist() const { return dir_.path() + QStringLiteral("/wordlist"); }

    // Every row's verdict once nothing waits any more, by message number.
    static std::map<int, TriageVerdict> Settle(TTriageSession& session,
                                               std::map<int, TriageVerdict> now)
    {
        // The spy has to exist before FillDone(), or verdicts sent during that call would be lost.
        QSignalSpy decided(&session, &TTriageSession::Decided);
        session.FillDone();
        // Each signal may settle only some rows, so the wait is repeated. Ten seconds without one
        // end the loop, and the caller's checks then fail instead of the test hanging.
        while (session.Waiting() > 0)
            if (!decided.wait(10000)) break;
        // A verdict that arrives by signal replaces the one Add() returned for the same message;
        // rows decided at once keep theirs.
        for (const QList<QVariant>& args : decided)
            now[args[0].toInt()] = args[1].value<TriageVerdict>();
        return now;
    }

    QTemporaryDir dir_;
};

TEST_F(TriageSessionTest, RulesAndTheServerDecideAtOnceTheFilterLater)
{
    TBogofilter filter(nullptr, {}, Wordlist());
    TTriageSession session(filter);
    session.Start({TriageRules::Parse("keep sender offers@friend.example\n"
                                      "junk size above 5M\n"),
                   "Home", "mx.example.net", "windows-1252"});
    ASSERT_EQ(session.Filter(), ovrilo::triage::FilterState::Ready);

    std::map<int, TriageVerdict> now;
    // A friend's message that reads like spam: the friends line wins, no filter asked.
    now[1] = session.Add(1, Spam(1, "Deals <offers@friend.example>"), 900);
    // The server's own DMARC fail above Received; a forged pass further down is no reason.
    now[2] =
        session.Add(2,
                    {"Authentication-Results: mx.example.net; dmarc=fail header.from=paypal.com",
                     "Received: from evil.example by mx.example.net",
                     "Authentication-Results: mx.example.net; dmarc=pass header.from=paypal.com",
                     "From: PayPal <service@paypal.com>", "Subject: your account", "."},
                    900);
    // An ordinary message of 6 MiB, above the 5M of rule 2, so its size alone makes it junk.
    now[3] = session.Add(3, Ham(3), 6 << 20);
    now[4] = session.Add(4, Ham(4), 900);
    now[5] = session.Add(5, Spam(5), 900);
    EXPECT_EQ(now[1].cause, TriageCause::Friend);
    EXPECT_EQ(now[1].fate, TriageFate::Keep);
    EXPECT_EQ(now[2].fate, TriageFate::Junk);
    EXPECT_EQ(now[2].cause, TriageCause::ServerCheck);
    EXPECT_EQ(now[2].domain, "paypal.com");
    EXPECT_EQ(now[3].cause, TriageCause::Rule);
    EXPECT_EQ(now[3].ruleLine, 2);
    EXPECT_EQ(now[4].fate, TriageFate::Undecided) << "the filter's score is not in yet";
    // Only rows 4 and 5 are left for the filter; the first three were settled without it.
    EXPECT_EQ(session.Waiting(), 2U);

    const std::map<int, TriageVerdict> settled = Settle(session, now);
    EXPECT_EQ(settled.at(4).fate, TriageFate::Keep);
    EXPECT_EQ(settled.at(4).cause, TriageCause::Filter);
    EXPECT_EQ(settled.at(5).fate, TriageFate::Junk);
    EXPECT_GE(settled.at(5).score, 0.9F);
}

TEST_F(TriageSessionTest, RowsWaitingKeepTheRulesTheyWereReadWithAndAFailedFilterLeavesTheRest)
{
    // A "bogofilter" that never answers, beside a wordlist that has learnt.
    const QString program = dir_.path() + QStringLiteral("/hangs");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // With exec the sleep takes the place of the shell, so ending the process leaves no sleep
    // running behind it.
    script.write("#!/bin/sh\nexec sleep 30\n");
    // Closed before it is run, since Linux can refuse to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    TBogofilter filter(nullptr, program, Wordlist());
    // Far below the script's 30 seconds and the 10 seconds Settle() waits, so it is the filter's
    // own timeout that ends the run.
    filter.SetTimeout(std::chrono::milliseconds(500));
    TTriageSession session(filter);
    session.Start({TriageRules::Parse("junk filter spam\nkeep header Subject contains lunch\n"),
                   "Home", "", "windows-1252"});
    ASSERT_EQ(session.Filter(), ovrilo::triage::FilterState::Ready);
    // The filter rule stands first: both rows wait for a score.
    EXPECT_EQ(session.Add(1, Ham(1), 900).fate, TriageFate::Undecided);
    // Swapped while row 1 still waits. Both rows have "lunch" in the subject, which the old rules
    // keep and the new one junks, so each fate shows which rules were used.
    session.ReplaceRules(TriageRules::Parse("junk header Subject contains lunch\n"));
    EXPECT_EQ(session.Add(2, Ham(2), 900).fate, TriageFate::Junk) << "new rows, new rules";

    QSignalSpy failed(&session, &TTriageSession::FilterFailed);
    // Starts from an empty map, so an entry for row 1 can only have come from a Decided signal.
    const std::map<int, TriageVerdict> settled = Settle(session, {});
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(settled.count(1), 1U) << "the waiting row is decided without the filter";
    EXPECT_EQ(settled.at(1).fate, TriageFate::Keep) << "by the rules it was read with";
    EXPECT_EQ(settled.at(1).ruleLine, 2);
    EXPECT_EQ(session.Waiting(), 0U);
}

}  // namespace
