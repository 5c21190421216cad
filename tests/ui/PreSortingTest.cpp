// SPDX-License-Identifier: GPL-3.0-or-later
// Pre-sorting through the real main window against the real Dovecot: the user's rules,
// the receiving server's verdicts and the learning filter (bogofilter, with a wordlist the
// test trains) tick and untick the rows as the list fills, and the user's marks train the
// filter and write the rules file.

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>

#include "Pop3Server.h"
#include "UiFixture.h"
#include "core/DeletionRecord.h"
#include "core/DeletionRecordFile.h"
#include "core/TriageVerdict.h"
#include "tests/support/FileTesting.h"
#include "triage/HeaderMbox.h"
#include "ui/RowTriage.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;
using ovrilo::TriageCause;
using ovrilo::TriageFate;

namespace {

const std::string kUser = "sorting1";

std::string Ham(int n)
{
    return "Received: from mail.friends.example by mx.example.net\r\n"
           "From: Carol Baker <carol@friends.example>\r\n"
           "Subject: Re: lunch on thursday with the team, notes " +
           std::to_string(n) + "\r\nMessage-ID: <ham" + std::to_string(n) +
           "@friends.example>\r\nX-Mailer: Thunderbird\r\n\r\nsee you\r\n";
}

std::string Spam(int n, const std::string& from = "Best Deals <offers@cheap-pills.example>")
{
    return "Received: from unknown (bulk.cheap-pills.example)\r\nFrom: " + from +
           "\r\nSubject: cheap viagra pills discount offer winner casino " + std::to_string(n) +
           "\r\nMessage-ID: <spam" + std::to_string(n) +
           "@cheap-pills.example>\r\nX-Mailer: MassMailer Pro\r\n\r\nbuy now\r\n";
}

// Headers as TOP n 0 gives them, lines as the client keeps them.
std::vector<std::string> HeaderLines(const std::string& mail)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        const size_t end = mail.find("\r\n", at);
        if (end == at || end == std::string::npos) break;
        lines.push_back(mail.substr(at, end - at));
        at = end + 2;
    }
    lines.emplace_back(".");
    return lines;
}

// bogoutil's message counts of the wordlist in `dir`: {spam, ham}.
std::pair<int, int> MessageCounts(const QString& dir)
{
    QProcess bogoutil;
    bogoutil.start(QStringLiteral("/usr/bin/bogoutil"),
                   {QStringLiteral("-w"), dir, QStringLiteral(".MSG_COUNT")});
    if (!bogoutil.waitForFinished(10000)) return {-1, -1};
    const QByteArray out = bogoutil.readAllStandardOutput();
    const QList<QByteArray> words = out.mid(out.indexOf(".MSG_COUNT")).simplified().split(' ');
    if (words.size() < 3) return {-1, -1};
    return {words[1].toInt(), words[2].toInt()};
}

class PreSortingTest : public ScriptedUiTest {
protected:
    void SetUp() override
    {
        ScriptedUiTest::SetUp();
        oldDir_ = qgetenv("BOGOFILTER_DIR");
    }
    void TearDown() override
    {
        qputenv("BOGOFILTER_DIR", oldDir_);
        ScriptedUiTest::TearDown();
    }
    // A wordlist of the user's that has learnt 20 spam and 20 ham headers, unlike any
    // message of the mailbox.
    QString TrainWordlist()
    {
        const QString wordlist = QString::fromStdString(dir->Path()) + QStringLiteral("/bogo");
        QDir().mkpath(wordlist);
        std::string spam, ham;
        for (int n = 100; n < 120; ++n) {
            ovrilo::triage::AppendMboxEntry(spam, HeaderLines(Spam(n)));
            ovrilo::triage::AppendMboxEntry(ham, HeaderLines(Ham(n)));
        }
        for (const auto& [how, mbox] : {std::pair{"-s", spam}, std::pair{"-n", ham}}) {
            QProcess bogofilter;
            bogofilter.start(QStringLiteral("/usr/bin/bogofilter"),
                             {QStringLiteral("-d"), wordlist, QStringLiteral("-M"), how});
            EXPECT_TRUE(bogofilter.waitForStarted(5000));
            bogofilter.write(mbox.data(), static_cast<qint64>(mbox.size()));
            bogofilter.closeWriteChannel();
            EXPECT_TRUE(bogofilter.waitForFinished(30000));
        }
        EXPECT_EQ(MessageCounts(wordlist), std::make_pair(20, 20));
        qputenv("BOGOFILTER_DIR", QFile::encodeName(wordlist));
        return wordlist;
    }
    void ConnectTo(const std::vector<std::string>& mails, const std::string& options = {})
    {
        pt::ResetMailbox(kUser, mails);
        StartWith("Sorting;127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";" + kUser + ";" +
                  pt::UserPassword(kUser) + options + "\r\n");
        Connect();
        ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        ASSERT_EQ(Form1->li1->Count(), static_cast<int>(mails.size()));
    }
    // Until nothing waits for the filter any more.
    static bool Settled()
    {
        return WaitUntil([] { return Form1->Triage()->Session().Waiting() == 0; });
    }
    static QString Tip(int row) { return Form1->li1->RowToolTip(row); }

    QByteArray oldDir_;
};

}  // namespace

TEST_F(PreSortingTest, NothingConfiguredLeavesEveryRowAsItAlwaysWas)
{
    ConnectTo({Ham(1), Spam(2), Spam(3, "Carol <carol@friends.example>")});
    RunQueued();
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(Form1->li1->Checked(row)) << row;
        EXPECT_EQ(Form1->li1->Verdict(row).fate, TriageFate::Undecided) << row;
        EXPECT_EQ(Tip(row).count(QLatin1Char('\n')), 2) << Tip(row).toStdString();
    }
    EXPECT_FALSE(Form1->tb2->Panel(1)->toolTip().contains(U("分類")));
}

TEST_F(PreSortingTest, RulesServerAndFilterTickTheRowsAndSayWhy)
{
    TrainWordlist();
    dir->Write("ovrilo-rules.txt",
               "# friends first\r\nkeep sender carol@friends.example\r\n"
               "keep size above 20K\r\nbogus line\r\n");
    const std::string big = Spam(5) + std::string(30 * 1024, 'x') + "\r\n";
    const std::string dmarc =
        "Authentication-Results: mx.example.net; dmarc=fail header.from=paypal.com\r\n"
        "Received: from evil.example by mx.example.net\r\n"
        "Authentication-Results: mx.example.net; dmarc=pass header.from=paypal.com\r\n"
        "From: PayPal <service@paypal.com>\r\nSubject: lunch on thursday with the "
        "team\r\n\r\nx\r\n";
    ConnectTo({Ham(1), Spam(2), Spam(3, "Carol <carol@friends.example>"), Spam(4), big, dmarc});
    // The user unticks row 0 (ham, still waiting for the filter) and ticks row 3 (spam):
    // what arrives later leaves both as set.
    Form1->li1->SetCheckedByHand(0, false);
    Form1->li1->SetCheckedByHand(3, true);
    ASSERT_TRUE(Settled());

    const struct {
        bool ticked;
        TriageFate fate;
        TriageCause cause;
        const char* words;
    } expected[] = {
        {false, TriageFate::Keep, TriageCause::Friend, "好友：carol@friends.example"},
        {false, TriageFate::Junk, TriageCause::Filter, "垃圾郵件：過濾器 1.00"},
        {true, TriageFate::Keep, TriageCause::Friend, "好友：carol@friends.example"},
        {true, TriageFate::Junk, TriageCause::Filter, "垃圾郵件：過濾器"},
        {true, TriageFate::Keep, TriageCause::Rule, "保留：規則 3，size above 20K"},
        {false, TriageFate::Junk, TriageCause::ServerCheck,
         "垃圾郵件：paypal.com 的 DMARC 結果為 fail（mx.example.net）"},
    };
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Form1->li1->Checked(row), expected[row].ticked);
        EXPECT_EQ(Form1->li1->Verdict(row).fate, expected[row].fate);
        EXPECT_EQ(Form1->li1->Verdict(row).cause, expected[row].cause);
        EXPECT_TRUE(Tip(row).contains(U(expected[row].words))) << Tip(row).toStdString();
    }
    // A screen reader hears the verdict with the subject.
    const QModelIndex junk = Form1->li1->model()->index(1, 0);
    EXPECT_TRUE(junk.data(Qt::AccessibleTextRole).toString().startsWith(U("垃圾郵件: ")));
    // The refused line is named in the status bar's tooltip; the other rules applied.
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().contains(U("分類規則第 4 行未採用")))
        << Form1->tb2->Panel(1)->toolTip().toStdString();

    // Deleted by their verdicts, the record says why.
    Form1->l2->trigger();
    Form1->l3->trigger();
    const auto entries = ovrilo::ParseDeletionRecord(pt::Slurp(ovrilo::DeletionRecordPath()));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].verdict, ovrilo::kUntickedByHand) << "unticked by the user";
    EXPECT_EQ(entries[1].verdict, "junk: filter 1.00");
    EXPECT_EQ(entries[2].verdict, "junk: dmarc=fail for paypal.com (mx.example.net)");
}

TEST_F(PreSortingTest, MarksTrainTheFilterOnceAndWriteTheRulesFile)
{
    const QString wordlist = TrainWordlist();
    dir->Write("ovrilo-rules.txt", "# mine\r\njunk size above 1M\r\n");
    ConnectTo({Ham(1), Spam(2), Spam(3)});
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Form1->li1->Checked(0));

    // Mark the ham as junk by its key: unticked, registered as spam.
    Form1->li1->SelectOnly(0);
    ASSERT_TRUE(Form1->l6->isEnabled());
    Form1->l6->trigger();
    EXPECT_FALSE(Form1->li1->Checked(0));
    EXPECT_TRUE(Tip(0).contains(U("您標為垃圾郵件")));
    ASSERT_TRUE(WaitUntil([&] { return MessageCounts(wordlist) == std::make_pair(21, 20); }))
        << MessageCounts(wordlist).first << "/" << MessageCounts(wordlist).second;
    // Marked again, the other way: the registration moves, nothing counts twice.
    Form1->l7->trigger();
    EXPECT_TRUE(Form1->li1->Checked(0));
    ASSERT_TRUE(WaitUntil([&] { return MessageCounts(wordlist) == std::make_pair(20, 21); }));
    Form1->l7->trigger();
    RunQueued();
    EXPECT_EQ(MessageCounts(wordlist), std::make_pair(20, 21));

    // The spammer of row 1 blocked, the one of row 2 a friend: the rules file says so
    // before its own rules, and the rows follow at once.
    Form1->li1->SelectOnly(2);
    Form1->l8->trigger();
    EXPECT_TRUE(Form1->li1->Checked(2));
    EXPECT_EQ(Form1->li1->Verdict(2).cause, TriageCause::Friend);
    EXPECT_EQ(dir->Read("ovrilo-rules.txt"),
              "# mine\r\nkeep sender offers@cheap-pills.example\r\njunk size above 1M\r\n");
    // Blocked after all: the friends line gives way, it is not kept beside the new one.
    Form1->li1->SelectOnly(1);
    Form1->l9->trigger();
    EXPECT_FALSE(Form1->li1->Checked(1));
    EXPECT_EQ(Form1->li1->Verdict(1).cause, TriageCause::Blocked);
    EXPECT_TRUE(Tip(1).contains(U("封鎖的寄件人：offers@cheap-pills.example")));
    EXPECT_EQ(dir->Read("ovrilo-rules.txt"),
              "# mine\r\njunk sender offers@cheap-pills.example\r\njunk size above 1M\r\n");
}

TEST_F(PreSortingTest, AFirstMarkStartsTheWordlistInAFolderOfTheOwnersAlone)
{
    const QString wordlist = QString::fromStdString(dir->Path()) + QStringLiteral("/new-bogo");
    qputenv("BOGOFILTER_DIR", QFile::encodeName(wordlist));
    ConnectTo({Ham(1), Spam(2)});
    RunQueued();
    EXPECT_FALSE(Form1->li1->Checked(1)) << "nothing learnt, nothing decided";
    Form1->li1->SelectOnly(1);
    Form1->l6->trigger();
    ASSERT_TRUE(WaitUntil([&] { return MessageCounts(wordlist) == std::make_pair(1, 0); }));
    EXPECT_EQ(QFile::permissions(wordlist) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
}
