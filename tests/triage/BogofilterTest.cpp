// SPDX-License-Identifier: GPL-3.0-or-later
// The learning filter run for real: bogofilter with a wordlist the test trains in a
// temporary folder, and small scripts standing in for a bogofilter that hangs, crashes or
// answers nonsense.
#include "triage/Bogofilter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "core/TriageVerdict.h"
#include "triage/HeaderMbox.h"

namespace {

using ovrilo::FateOfScore;
using ovrilo::TriageFate;
using ovrilo::triage::FilterFailure;
using ovrilo::triage::FilterState;
using ovrilo::triage::Mark;
using ovrilo::triage::TBogofilter;
using Header = std::vector<std::string>;
using Scores = QList<QPair<quint64, float>>;

const QString kBogofilter = QStringLiteral("/usr/bin/bogofilter");

// Headers as the POP3 client stores them: line ends removed, dot-stuffed, "." last.
Header HamHeader(int n)
{
    return {"Received: from mail.friends.example by mx.example.net",
            "From: Carol Baker <carol@friends.example>",
            "To: dave@example.net",
            "Subject: Re: lunch on thursday with the team, notes " + std::to_string(n),
            "Message-ID: <" + std::to_string(n) + ".carol@friends.example>",
            "X-Mailer: Thunderbird",
            "."};
}

Header SpamHeader(int n)
{
    return {"Received: from unknown (bulk" + std::to_string(n) + ".cheap-pills.example)",
            "From: Best Pharmacy Deals <offers@cheap-pills.example>",
            "To: undisclosed-recipients",
            "Subject: cheap viagra pills discount offer winner casino " + std::to_string(n),
            "X-Mailer: MassMailer Pro",
            "."};
}

// Runs bogofilter (or bogoutil) directly, as a user would: the test's own reference.
QByteArray RunDirect(const QString& program, const QStringList& args, const std::string& input)
{
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForStarted(5000));
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    return process.readAllStandardOutput();
}

// bogoutil's message counts: {spam, ham}.
std::pair<int, int> MessageCounts(const QString& dir)
{
    const QByteArray out = RunDirect(QStringLiteral("/usr/bin/bogoutil"),
                                     {QStringLiteral("-w"), dir, QStringLiteral(".MSG_COUNT")}, {});
    const QList<QByteArray> words = out.mid(out.indexOf(".MSG_COUNT")).simplified().split(' ');
    if (words.size() < 3) return {-1, -1};
    return {words[1].toInt(), words[2].toInt()};
}

// Waits in the event loop until `spy` holds `count` signals or 10 s passed.
bool WaitFor(QSignalSpy& spy, int count)
{
    while (spy.count() < count)
        if (!spy.wait(10000)) return spy.count() >= count;
    return true;
}

class BogofilterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Wordlist() const { return dir_.path() + QStringLiteral("/wordlist"); }

    // 20 spam-like and 20 ham-like headers registered through bogofilter's mbox reading.
    void Train()
    {
        std::string spam, ham;
        for (int n = 0; n < 20; ++n) {
            ovrilo::triage::AppendMboxEntry(spam, SpamHeader(n));
            ovrilo::triage::AppendMboxEntry(ham, HamHeader(n));
        }
        RunDirect(kBogofilter, {"-d", Wordlist(), "-M", "-s"}, spam);
        RunDirect(kBogofilter, {"-d", Wordlist(), "-M", "-n"}, ham);
        ASSERT_EQ(MessageCounts(Wordlist()), std::make_pair(20, 20));
    }

    // A stand-in for bogofilter: a shell script that first notes its process id.
    QString Script(const QString& body)
    {
        const QString path = dir_.path() + QStringLiteral("/fake-bogofilter");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\necho $$ > " + PidFile() + "\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString PidFile() const { return dir_.path() + QStringLiteral("/pid"); }
    pid_t ScriptPid()
    {
        for (int i = 0; i < 500 && !QFile::exists(PidFile()); ++i) QThread::msleep(10);
        QFile file(PidFile());
        for (int i = 0; i < 100; ++i) {
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.readAll().trimmed();
                file.close();
                if (!text.isEmpty()) return text.toInt();
            }
            QThread::msleep(10);
        }
        return -1;
    }
    // Neither running nor a zombie: reaped by us, gone from the process table.
    static void ExpectGone(pid_t pid)
    {
        ASSERT_GT(pid, 0);
        errno = 0;
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "not reaped";
        EXPECT_EQ(errno, ECHILD);
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1) << "still there";
        EXPECT_EQ(errno, ESRCH);
    }

    QTemporaryDir dir_;
};

TEST_F(BogofilterTest, TrainedWordlistKeepsHamAndJunksSpam)
{
    Train();
    TBogofilter filter(nullptr, kBogofilter, Wordlist());
    EXPECT_EQ(filter.Probe(), FilterState::Ready);
    QSignalSpy scored(&filter, &TBogofilter::Scored);
    filter.Classify(7, HamHeader(100));
    filter.Classify(3, SpamHeader(100));
    filter.Flush();
    ASSERT_TRUE(WaitFor(scored, 1));
    const auto scores = scored.at(0).at(0).value<Scores>();
    ASSERT_EQ(scores.size(), 2);
    EXPECT_EQ(scores[0].first, 7u);
    EXPECT_EQ(FateOfScore(scores[0].second), TriageFate::Keep) << scores[0].second;
    EXPECT_EQ(scores[1].first, 3u);
    EXPECT_EQ(FateOfScore(scores[1].second), TriageFate::Junk) << scores[1].second;
}

// Batches split where they must, keep every id with its own header, and a header's score
// is the one bogofilter gives that header alone: nothing shifted or split on the way.
TEST_F(BogofilterTest, BatchesKeepIdsAndOrderAcrossTheBoundary)
{
    Train();
    TBogofilter filter(nullptr, kBogofilter, Wordlist());
    filter.SetBatchSize(4);
    QSignalSpy scored(&filter, &TBogofilter::Scored);
    std::vector<Header> headers;
    for (int n = 0; n < 10; ++n)
        headers.push_back(n % 3 ? HamHeader(200 + n) : SpamHeader(200 + n));
    // Tricky lines in the middle of the fifth, the first of the second batch.
    headers[4].insert(headers[4].begin() + 1, {"From spammer@example.org Thu Jan  1 00:00:00 1970",
                                               "..leading dot", "...", "X-Note: ..dots"});
    for (size_t n = 0; n < headers.size(); ++n) filter.Classify(1000 - n, headers[n]);
    filter.Flush();
    ASSERT_TRUE(WaitFor(scored, 3));
    QList<QPair<quint64, float>> all;
    std::vector<qsizetype> sizes;
    for (const auto& signal : scored) {
        const auto part = signal.at(0).value<Scores>();
        sizes.push_back(part.size());
        all += part;
    }
    EXPECT_EQ(sizes, (std::vector<qsizetype>{4, 4, 2}));
    ASSERT_EQ(all.size(), 10);
    for (size_t n = 0; n < headers.size(); ++n) {
        EXPECT_EQ(all[n].first, 1000 - n);
        std::string alone;
        ovrilo::triage::AppendMboxEntry(alone, headers[n]);
        const QByteArray direct = RunDirect(kBogofilter, {"-d", Wordlist(), "-T"}, alone);
        EXPECT_FLOAT_EQ(all[n].second, direct.mid(2).trimmed().toFloat())
            << n << " " << direct.data();
        EXPECT_EQ(FateOfScore(all[n].second), n % 3 ? TriageFate::Keep : TriageFate::Junk) << n;
    }
}

// The scores do not depend on how the header was handed over: a header with "From "
// lines and dot-stuffed lines scores as its plain text does when bogofilter reads it
// from a file.
TEST_F(BogofilterTest, FromLinesAndDotStuffingReachTheFilterAsTheHeaderSaysThem)
{
    Train();
    TBogofilter filter(nullptr, kBogofilter, Wordlist());
    QSignalSpy scored(&filter, &TBogofilter::Scored);
    Header tricky = SpamHeader(300);
    tricky.insert(tricky.begin() + 2, {"From offers@cheap-pills.example Thu Jan  1 00:00:00 1970",
                                       "..Subject: cheap pills", "From bulk"});
    filter.Classify(1, HamHeader(300));
    filter.Classify(2, tricky);
    filter.Classify(3, HamHeader(301));
    filter.Flush();
    ASSERT_TRUE(WaitFor(scored, 1));
    const auto scores = scored.at(0).at(0).value<Scores>();
    ASSERT_EQ(scores.size(), 3);
    // What the server held before it stuffed the dots, as bogofilter reads one message.
    const std::string plain =
        "From -\n"
        "Received: from unknown (bulk300.cheap-pills.example)\n"
        "From: Best Pharmacy Deals <offers@cheap-pills.example>\n"
        ">From offers@cheap-pills.example Thu Jan  1 00:00:00 1970\n"
        ".Subject: cheap pills\n"
        ">From bulk\n"
        "To: undisclosed-recipients\n"
        "Subject: cheap viagra pills discount offer winner casino 300\n"
        "X-Mailer: MassMailer Pro\n\n";
    const QByteArray direct = RunDirect(kBogofilter, {"-d", Wordlist(), "-T"}, plain);
    EXPECT_FLOAT_EQ(scores[1].second, direct.mid(2).trimmed().toFloat()) << direct.data();
    EXPECT_EQ(FateOfScore(scores[0].second), TriageFate::Keep);
    EXPECT_EQ(FateOfScore(scores[1].second), TriageFate::Junk);
    EXPECT_EQ(FateOfScore(scores[2].second), TriageFate::Keep);
}

TEST_F(BogofilterTest, ProbeTellsAMissingProgramAndAWordlistThatLearntNothing)
{
    EXPECT_EQ(TBogofilter(nullptr, dir_.path() + "/no-such-bogofilter", Wordlist()).Probe(),
              FilterState::Missing);
    EXPECT_EQ(TBogofilter(nullptr, dir_.path(), Wordlist()).Probe(), FilterState::Missing);
    TBogofilter filter(nullptr, kBogofilter, Wordlist());
    EXPECT_EQ(filter.WordlistDir(), Wordlist());
    EXPECT_EQ(filter.Probe(), FilterState::NoWordlist);  // no folder
    // A wordlist whose only registration was taken back has learnt nothing.
    std::string entry;
    ovrilo::triage::AppendMboxEntry(entry, SpamHeader(1));
    RunDirect(kBogofilter, {"-d", Wordlist(), "-s"}, entry);
    EXPECT_EQ(filter.Probe(), FilterState::Ready);
    RunDirect(kBogofilter, {"-d", Wordlist(), "-S"}, entry);
    ASSERT_EQ(MessageCounts(Wordlist()), std::make_pair(0, 0));
    EXPECT_EQ(filter.Probe(), FilterState::NoWordlist);
    // Without a wordlist argument, the one bogofilter itself would use.
    EXPECT_EQ(TBogofilter().WordlistDir(), qEnvironmentVariable("BOGOFILTER_DIR"));
}

struct FailureCase {
    const char* name;
    const char* script;  // the stand-in's body, after it noted its process id
    FilterFailure expected;
};

// Names the row, not its bytes, in the test list.
void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class BogofilterFailureTest : public BogofilterTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// Every way a filter can go wrong ends in Failed(), within the time-out, with the process
// reaped; the window never waits for it.
TEST_P(BogofilterFailureTest, EndsInFailedWithTheProcessGone)
{
    TBogofilter filter(nullptr, Script(GetParam().script), Wordlist());
    filter.SetTimeout(std::chrono::milliseconds(1000));
    QSignalSpy failed(&filter, &TBogofilter::Failed);
    QSignalSpy scored(&filter, &TBogofilter::Scored);
    filter.Classify(1, HamHeader(1));
    filter.Classify(2, SpamHeader(2));
    filter.Flush();
    ASSERT_TRUE(WaitFor(failed, 1));
    EXPECT_EQ(failed.at(0).at(0).value<FilterFailure>(), GetParam().expected);
    EXPECT_EQ(scored.count(), 0);
    ExpectGone(ScriptPid());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BogofilterFailureTest,
    ::testing::Values(
        FailureCase{"Hangs", "exec sleep 30", FilterFailure::TimedOut},
        FailureCase{"HangsAfterAnswering", "echo 'H 0.1'; echo 'S 0.9'; exec sleep 30",
                    FilterFailure::TimedOut},
        FailureCase{"Crashes", "kill -SEGV $$", FilterFailure::Crashed},
        FailureCase{"Errs", "cat >/dev/null; exit 3", FilterFailure::ExitError},
        FailureCase{"Garbles", "echo 'H 0.1'; echo 'X 2'", FilterFailure::OutputGarbled},
        FailureCase{"AnswersTooFew", "echo 'S 0.9'", FilterFailure::OutputGarbled},
        FailureCase{"AnswersTooMany", "echo 'S 0.9'; echo 'H 0.1'; echo 'H 0.2'",
                    FilterFailure::OutputGarbled},
        FailureCase{"ScoreOutOfRange", "echo 'S 0.9'; echo 'S 1.5'", FilterFailure::OutputGarbled},
        FailureCase{"Floods", "exec yes 'S 0.5'", FilterFailure::OutputGarbled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BogofilterTest, CancelKillsTheRunningBatchAndDropsTheQueue)
{
    TBogofilter filter(nullptr, Script("exec sleep 30"), Wordlist());
    filter.SetTimeout(std::chrono::milliseconds(2000));
    QSignalSpy failed(&filter, &TBogofilter::Failed);
    QSignalSpy scored(&filter, &TBogofilter::Scored);
    filter.Classify(1, HamHeader(1));
    filter.Flush();
    const pid_t pid = ScriptPid();
    filter.Classify(2, HamHeader(2));  // queued, not yet sent
    filter.Cancel();
    ExpectGone(pid);
    // Nothing of the cancelled work comes later, not even when its time-out would have.
    QTest::qWait(2500);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(scored.count(), 0);
}

TEST_F(BogofilterTest, DestroyedMidBatchLeavesNoProcess)
{
    pid_t pid = -1;
    {
        auto* filter = new TBogofilter(nullptr, Script("exec sleep 30"), Wordlist());
        filter->Classify(1, HamHeader(1));
        filter->Flush();
        pid = ScriptPid();
        delete filter;
    }
    ExpectGone(pid);
    QTest::qWait(100);  // no late event for the deleted object may crash the loop
}

TEST(BogofilterArguments, MovesTheRegistrationNeverCountsTwice)
{
    using A = QStringList;
    EXPECT_EQ(TBogofilter::RegisterArguments(Mark::None, Mark::Spam), A{"-s"});
    EXPECT_EQ(TBogofilter::RegisterArguments(Mark::None, Mark::Ham), A{"-n"});
    EXPECT_EQ(TBogofilter::RegisterArguments(Mark::Ham, Mark::Spam), A{"-Ns"});
    EXPECT_EQ(TBogofilter::RegisterArguments(Mark::Spam, Mark::Ham), A{"-Sn"});
    EXPECT_EQ(TBogofilter::RegisterArguments(Mark::Spam, Mark::None), A{"-S"});
    EXPECT_EQ(TBogofilter::RegisterArguments(Mark::Spam, Mark::Spam), A{});
}

// Marked as junk, then as not junk: the wordlist holds one ham and no spam; marking it
// as not junk again changes nothing.
TEST_F(BogofilterTest, RegistrationMovesTheMessageBetweenSpamAndHam)
{
    TBogofilter filter(nullptr, kBogofilter, Wordlist());
    QSignalSpy registered(&filter, &TBogofilter::Registered);
    const Header header = SpamHeader(5);
    filter.Register(11, header, Mark::None, Mark::Spam);
    ASSERT_TRUE(WaitFor(registered, 1));
    EXPECT_EQ(MessageCounts(Wordlist()), std::make_pair(1, 0));
    filter.Register(11, header, Mark::Spam, Mark::Ham);
    ASSERT_TRUE(WaitFor(registered, 2));
    EXPECT_EQ(MessageCounts(Wordlist()), std::make_pair(0, 1));
    filter.Register(11, header, Mark::Ham, Mark::Ham);
    ASSERT_TRUE(WaitFor(registered, 3));
    EXPECT_EQ(MessageCounts(Wordlist()), std::make_pair(0, 1));
    for (const auto& signal : registered) {
        EXPECT_EQ(signal.at(0).toULongLong(), 11u);
        EXPECT_TRUE(signal.at(1).toBool());
    }
    // A registration that bogofilter refuses says so.
    TBogofilter broken(nullptr, Script("exit 3"), Wordlist());
    QSignalSpy refused(&broken, &TBogofilter::Registered);
    broken.Register(12, header, Mark::None, Mark::Ham);
    ASSERT_TRUE(WaitFor(refused, 1));
    EXPECT_FALSE(refused.at(0).at(1).toBool());
}

}  // namespace
