// SPDX-License-Identifier: GPL-3.0-or-later
// The deletion record through the real windows: what a session that deleted messages
// leaves in it against the real Dovecot, what a session lost after DELE leaves against the
// scripted server, and the record's window.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QPlainTextEdit>
#include <QTest>

#include "Pop3Server.h"
#include "UiFixture.h"
#include "core/DeletionRecord.h"
#include "core/DeletionRecordFile.h"
#include "net/Nmpop3.h"
#include "tests/support/FileTesting.h"
#include "ui/RecordWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace pt = ovrilo::test;

namespace {

// Checks that deletions reach the record file with the right outcome, and that the record window
// lists, searches and shows them. The session tests delete through Form1, end the session and then
// parse the file: with Dovecot for a confirmed QUIT, with a scripted server for lost, refused and
// undone deletions. The window tests go the other way: they format entries, write the file
// themselves and open the window on it. Loading and searching finish later than the action that
// starts them, so the counts are read only after a wait.
std::vector<ovrilo::DeletionEntry> RecordEntries()
{
    return ovrilo::ParseDeletionRecord(pt::Slurp(ovrilo::DeletionRecordPath()));
}

// The mask drops the file type and keeps the permission bits, so the result compares directly with
// 0600u. If stat fails, the test is marked as failed and the zeroed st gives 0, which matches no
// mode expected here.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// An empty id leaves the Message-ID header out altogether. Lines end in CRLF as on the wire, so
// the string's size can be compared with the size in the record.
std::string Mail(const std::string& id, const std::string& from, const std::string& subject)
{
    return (id.empty() ? "" : "Message-ID: <" + id + "@record.test>\r\n") + "From: " + from +
           "\r\nDate: Tue, 15 Dec 2026 09:30:00 +0000\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

}  // namespace

class DeletionRecordTest : public ScriptedUiTest {};

TEST_F(DeletionRecordTest, ConfirmedQuitRecordsExactlyTheDeletedMessages)
{
    const std::string user = "record1";
    // The second mail has an encoded sender and subject, to show that the record keeps them
    // decoded as UTF-8; the fourth has no Message-ID, which must be recorded as an empty value.
    const std::vector<std::string> mails = {
        Mail("keep1", "Keeper <k@example.com>", "kept one"),
        Mail("gone2", "=?big5?B?uXfE/Q==?= <ming@example.tw>", "=?utf-8?B?5pyD6K2w6YCa55+l?="),
        Mail("keep3", "Keeper <k@example.com>", "kept three"),
        Mail("", "Tab <t@example.com>", "no id here"),
        Mail("gone5", "Last <last@example.com>", "fifth"),
    };
    pt::ResetMailbox(user, mails);
    StartWith("Record;127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";" + user + ";" +
              pt::UserPassword(user) + "\r\n");
    Connect();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 5);
    Form1->li1->SetChecked(0, true);
    Form1->li1->SetChecked(2, true);
    Form1->l2->trigger();
    ASSERT_EQ(Form1->li1->Count(), 2);
    // DELE only marks messages until QUIT, so a record written now could claim deletions that
    // never happen.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ovrilo::DeletionRecordPath())));
    Form1->l3->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_FALSE(Form2->pop3->Connected());

    const std::vector<ovrilo::DeletionEntry> entries = RecordEntries();
    ASSERT_EQ(entries.size(), 3u);
    // Rows 0 and 2 were ticked, so messages 1 and 3 stay. The numbers are the server's own,
    // counted from 1; the list shrinking to two rows does not renumber them.
    const int numbers[] = {2, 4, 5};
    const char* subjects[] = {"會議通知", "no id here", "fifth"};
    const char* senders[] = {"預覽 <ming@example.tw>", "Tab <t@example.com>",
                             "Last <last@example.com>"};
    const char* ids[] = {"<gone2@record.test>", "", "<gone5@record.test>"};
    for (size_t i = 0; i < entries.size(); ++i) {
        const ovrilo::DeletionEntry& e = entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.number, numbers[i]);
        EXPECT_EQ(e.status, ovrilo::kConfirmed);
        EXPECT_EQ(e.verdict, ovrilo::kUntickedByHand);
        EXPECT_EQ(e.account, "Record");
        EXPECT_EQ(e.host, "127.0.0.1:" + std::to_string(pt::DovecotPort()));
        EXPECT_EQ(e.user, user);
        EXPECT_EQ(e.size, static_cast<int64_t>(mails[static_cast<size_t>(numbers[i] - 1)].size()));
        EXPECT_EQ(e.date, "Tue, 15 Dec 2026 09:30:00 +0000");
        EXPECT_EQ(e.from, senders[i]);
        EXPECT_EQ(e.subject, subjects[i]);
        EXPECT_EQ(e.messageId, ids[i]);
        // The entry's time comes from the run itself, so a minute's difference either way is
        // allowed.
        EXPECT_LE(std::abs(std::time(nullptr) - e.when), 60);
    }
    // Never the password.
    EXPECT_EQ(pt::Slurp(ovrilo::DeletionRecordPath()).find(pt::UserPassword(user)),
              std::string::npos);
    // The record holds senders and subjects, so only the owner may read the file or enter its
    // folder.
    EXPECT_EQ(ModeOf(ovrilo::DeletionRecordPath()), 0600u);
    EXPECT_EQ(ModeOf(ovrilo::DeletionRecordFolder()), 0700u);
    EXPECT_EQ(pt::MessageIdsOnServer(user, pt::UserPassword(user)),
              (std::vector<std::string>{"<keep1@record.test>", "<keep3@record.test>"}));
}

// A session that ends without the server confirming QUIT: what it deleted is recorded as
// not confirmed, since the server carries none of it out.
struct LostCase {
    const char* name;
    std::vector<pt::Step> afterList;
    // Message numbers in the order of the record, ascending, although DELE goes out for the
    // highest first.
    std::vector<int64_t> recorded;
};
// GoogleTest finds this by the argument's type; without it a failure would print the struct's raw
// bytes.
void PrintTo(const LostCase& c, std::ostream* os)
{
    *os << c.name;
}
class LostSessionRecord : public DeletionRecordTest,
                          public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostSessionRecord, RecordsTheDeletionsAsNotConfirmed)
{
    const LostCase& c = GetParam();
    pt::ScriptedServer server(LoginAndList() + c.afterList);
    Start(server);
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 2);
    Form1->l2->trigger();  // DELE 2, then DELE 1
    Form1->l3->trigger();
    if (Form1->l3->isEnabled()) Form1->l3->trigger();  // once more after a failed QUIT
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    const std::vector<ovrilo::DeletionEntry> entries = RecordEntries();
    std::vector<int64_t> numbers;
    for (const ovrilo::DeletionEntry& e : entries) {
        numbers.push_back(e.number);
        EXPECT_EQ(e.status, ovrilo::kNotConfirmed);
        // Subject, sender and size are those of the scripted listing: the script has no step for
        // fetching them again after DELE.
        EXPECT_EQ(e.subject, "message " + std::to_string(e.number));
        EXPECT_EQ(e.from, "a@b");
        EXPECT_EQ(e.size, 120);
        EXPECT_EQ(e.account, "Home");
        EXPECT_EQ(e.user, "joe");
    }
    // Compared as a whole, so a missing or doubled entry fails too; with an empty record the loop
    // above would check nothing.
    EXPECT_EQ(numbers, c.recorded);
    EXPECT_EQ(ModeOf(ovrilo::DeletionRecordPath()), 0600u);
    // The window says so too, however the session ended.
    EXPECT_TRUE(Form1->tb2->Panel(1)->toolTip().contains(U("伺服器未確認刪除")))
        << Form1->tb2->Panel(1)->toolTip().toStdString();
}

// Only a DELE answered with +OK is recorded. In closed_after_dele the connection ends after the
// answer for message 2, so message 1 is absent. The other three acknowledge both and differ in the
// ending: no QUIT reached the server, QUIT got no answer, or QUIT was refused.
const LostCase kLostCases[] = {
    {"closed_after_dele", {pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"), pt::Close()}, {2}},
    {"closed_after_every_dele",
     {pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"), pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n"),
      pt::Close()},
     {1, 2}},
    {"quit_unanswered",
     {pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"), pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n"),
      pt::Expect("QUIT\r\n"), pt::Close()},
     {1, 2}},
    {"quit_refused",
     {pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"), pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n"),
      pt::Expect("QUIT\r\n"), pt::Send("-ERR cannot delete\r\n")},
     {1, 2}},
};
INSTANTIATE_TEST_SUITE_P(, LostSessionRecord, ::testing::ValuesIn(kLostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// RSET withdraws both deletion marks, so the QUIT that follows is confirmed but removes nothing.
// The file must not even be created.
TEST_F(DeletionRecordTest, AnUndoneDeletionLeavesNoTrace)
{
    pt::ScriptedServer server(LoginAndList() +
                              std::vector<pt::Step>{pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"),
                                                    pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n"),
                                                    pt::Expect("RSET\r\n"), pt::Send("+OK\r\n"),
                                                    pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")});
    Start(server);
    Watchdog(server);
    Connect();
    Form1->l2->trigger();
    Form1->l5->trigger();
    Form1->l3->trigger();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ovrilo::DeletionRecordPath())));
}

// ---------------------------------------------------------------------------------------
// The window.

TEST_F(DeletionRecordTest, WindowShowsNewestFirstSearchesAndShowsAnEntryWhole)
{
    ovrilo::DeletionEntry e;
    e.when = std::time(nullptr) - 3600;
    e.status = std::string(ovrilo::kConfirmed);
    e.verdict = std::string(ovrilo::kUntickedByHand);
    e.account = "Home";
    e.host = "mail.example.com:110";
    e.user = "joe";
    std::string lines;
    const char* subjects[] = {"alpha news", "Beta offer", "gamma\tnote 會議"};
    // The last pass gives number 3, size 1002 and the latest time, which makes it row 0 in the
    // window and the entry whose details are checked below.
    for (int i = 0; i < 3; ++i) {
        e.when += 60;
        e.number = i + 1;
        e.size = 1000 + i;
        e.from = "Sender " + std::to_string(i + 1) + " <s@example.com>";
        e.subject = subjects[i];
        e.messageId = "<m" + std::to_string(i + 1) + "@example.com>";
        lines += ovrilo::FormatDeletionLine(e);
    }
    // A line a crash cut short comes last; it is no entry.
    lines += ovrilo::FormatDeletionLine(e).substr(0, 30);
    std::filesystem::create_directories(ovrilo::DeletionRecordFolder());
    pt::Spit(ovrilo::DeletionRecordPath(), lines);

    StartWith("Home;127.0.0.1;joe;pw\r\n");
    EXPECT_EQ(Form1->f3->text(), U("刪除紀錄(&H)"));
    EXPECT_EQ(Form1->f3->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    Form1->activateWindow();
    // Shortcuts work in the active window only, so Ctrl+H could be lost if it were sent sooner.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->li1->setFocus();
    QTest::keyClick(Form1->li1, Qt::Key_H, Qt::ControlModifier);
    TRecordWindow* w = Form1->RecordWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(Form1->isEnabled());  // not modal
    ASSERT_TRUE(WaitUntil([w] { return !w->Loading() && !w->Searching(); }));
    ASSERT_EQ(w->EntryCount(), 3);
    ASSERT_EQ(w->ShownCount(), 3);
    EXPECT_EQ(w->ShownEntry(0).subject, "gamma\tnote 會議");
    EXPECT_EQ(w->ShownEntry(2).subject, "alpha news");

    QTest::keyClicks(w->search, "BETA");
    ASSERT_TRUE(WaitUntil([w] { return !w->Searching(); }));
    ASSERT_EQ(w->ShownCount(), 1);
    EXPECT_EQ(w->ShownEntry(0).subject, "Beta offer");
    w->search->clear();
    QTest::keyClicks(w->search, "Sender 3");
    ASSERT_TRUE(WaitUntil([w] { return !w->Searching(); }));
    ASSERT_EQ(w->ShownCount(), 1);
    w->search->clear();
    // keyClicks passes each character on as Latin-1, which cannot carry Chinese, so the text is
    // set directly.
    w->search->setText(U("會議"));
    ASSERT_TRUE(WaitUntil([w] { return !w->Searching(); }));
    ASSERT_EQ(w->ShownCount(), 1);

    // Enter in the search field goes to the entries; Enter there shows the entry whole.
    QTest::keyClick(w->search, Qt::Key_Return);
    QTest::keyClick(w->list, Qt::Key_Return);
    ASSERT_TRUE(w->details->isVisible());
    const QString details = w->details->toPlainText();
    // The parts are looked up one by one, whatever the layout around them. The last two are the
    // wording shown for kUntickedByHand and kConfirmed.
    for (const char* part : {"gamma\tnote 會議", "Sender 3 <s@example.com>", "<m3@example.com>",
                             "mail.example.com:110", "joe", "1002", "未勾選，手動刪除", "已刪除"})
        EXPECT_TRUE(details.contains(U(part))) << part << "\n" << details.toStdString();

    // One window: opening it again brings the same one back, read anew.
    QTest::keyClick(w->list, Qt::Key_Escape);
    // Closing hides the window without destroying it, so w stays valid for the checks below.
    EXPECT_FALSE(w->isVisible());
    Form1->f3->trigger();
    EXPECT_EQ(Form1->RecordWindow(), w);
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(WaitUntil([w] { return !w->Loading() && !w->Searching(); }));
    EXPECT_TRUE(boxes.empty());
}

// The search ignores case in every script, not in ASCII alone, and looks at the values as
// shown: the escapes that keep a value on one line are no text to be found.
struct SearchCase {
    const char* name;
    const char* typed;
    std::vector<std::string> found;  // subjects, newest first
};
void PrintTo(const SearchCase& c, std::ostream* os)
{
    *os << c.name;
}
class RecordSearch : public UiTest, public ::testing::WithParamInterface<SearchCase> {};

// Writes six entries a minute apart, opens a window on the file without going through Form1, and
// compares the subjects left after one search. All six share account, host and user, so a typed
// word that matched one of those would find every entry.
TEST_P(RecordSearch, FindsTheEntriesWhateverTheCase)
{
    const SearchCase& c = GetParam();
    ovrilo::DeletionEntry e;
    e.when = std::time(nullptr) - 3600;
    e.status = std::string(ovrilo::kConfirmed);
    e.verdict = std::string(ovrilo::kUntickedByHand);
    e.account = "Home";
    e.host = "mail.example.com:110";
    e.user = "joe";
    // Some words stand only in the sender, so a hit there shows up as the subject beside it:
    // "straße" must yield "Umzug".
    const std::pair<const char*, const char*> mails[] = {
        {"Anna <anna@example.de>", "Angebot von Müller"},
        {"Sisyphos <s@example.gr>", "ΣΊΣΥΦΟΣ und der Stein"},
        {"Πέτρος <p@example.gr>", "σίσυφος και πέτρα"},
        {"王小明 <wang@example.tw>", "會議通知"},
        {"STRAẞE <strasse@example.de>", "Umzug"},
        {"Tab <t@example.com>", "gamma\tnote"},
    };
    std::string lines;
    for (const auto& [from, subject] : mails) {
        e.when += 60;
        e.from = from;
        e.subject = subject;
        lines += ovrilo::FormatDeletionLine(e);
    }
    std::filesystem::create_directories(ovrilo::DeletionRecordFolder());
    pt::Spit(ovrilo::DeletionRecordPath(), lines);

    TRecordWindow w;
    w.Open(ovrilo::DeletionRecordPath());
    ASSERT_TRUE(WaitUntil([&w] { return !w.Loading() && !w.Searching(); }));
    ASSERT_EQ(w.ShownCount(), 6);
    w.search->setText(QString::fromUtf8(c.typed));
    ASSERT_TRUE(WaitUntil([&w] { return !w.Searching(); }));
    std::vector<std::string> found;
    for (int row = 0; row < w.ShownCount(); ++row) found.push_back(w.ShownEntry(row).subject);
    EXPECT_EQ(found, c.found);
}

// Greek needs more than plain lower-casing: Σ, σ and the word-final ς count as one letter, so
// "ΣΊΣΥΦΟΣ" finds "σίσυφος". "tnote" could match only the stored escape of the tab in
// "gamma\tnote", and "Müllerin" is longer than the name it resembles.
const SearchCase kSearchCases[] = {
    {"capitals_find_an_umlaut", "MÜLLER", {"Angebot von Müller"}},
    {"small_letters_find_capitals", "müller", {"Angebot von Müller"}},
    {"greek_capitals_and_final_sigma", "ΣΊΣΥΦΟΣ", {"σίσυφος και πέτρα", "ΣΊΣΥΦΟΣ und der Stein"}},
    {"greek_small_letters", "σίσυφος", {"σίσυφος και πέτρα", "ΣΊΣΥΦΟΣ und der Stein"}},
    {"greek_sender", "ΠΈΤΡΟΣ", {"σίσυφος και πέτρα"}},
    {"capital_sharp_s", "straße", {"Umzug"}},
    {"chinese_as_it_is", "會議", {"會議通知"}},
    {"chinese_sender", "王小明", {"會議通知"}},
    {"ascii_either_case", "ANGEBOT", {"Angebot von Müller"}},
    {"an_escape_is_no_text", "tnote", {}},
    {"a_tab_in_a_value_is_blank", "gamma", {"gamma\tnote"}},
    {"nothing_found", "Müllerin", {}},
};
INSTANTIATE_TEST_SUITE_P(, RecordSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });
