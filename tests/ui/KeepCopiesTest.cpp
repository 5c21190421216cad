// SPDX-License-Identifier: GPL-3.0-or-later
// keep-copies=SIZE through the real windows: the copies a delete keeps against the real
// Dovecot, byte for byte what it held; the bytes on the wire with and without the option
// and a refused RETR against the scripted server; a full disk on a file system of its own.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Pop3Server.h"
#include "UiFixture.h"
#include "core/DeletionRecord.h"
#include "core/DeletionRecordFile.h"
#include "core/MessageCopy.h"
#include "net/Nmpop3.h"
#include "tests/support/FileTesting.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace uitest;
namespace fs = std::filesystem;
namespace pt = ovrilo::test;

namespace {

std::vector<ovrilo::DeletionEntry> RecordEntries()
{
    return ovrilo::ParseDeletionRecord(pt::Slurp(ovrilo::DeletionRecordPath()));
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    return files;
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// LF line ends as CR LF, as a POP3 server sends a message it stores with LF.
std::string Crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

QString PanelTip()
{
    return Form1->tb2->Panel(1)->toolTip();
}

}  // namespace

class KeepCopiesTest : public ScriptedUiTest {};

// Five messages, one ticked: a message with lines that begin with ".", one without a
// final line end, one above the size, one plain; each copy is what RETR of the real
// server gives, the record names it, and the one above the size is recorded, not copied.
TEST_F(KeepCopiesTest, CopiesAreWhatTheServerHeldAndTheRecordNamesThem)
{
    const std::string user = "copies1";
    const std::string pass = pt::UserPassword(user);
    const std::string big(5000, 'b');
    const std::vector<std::string> mails = {
        "Message-ID: <keep@copies.test>\nSubject: kept\n\nstays\n",
        "Message-ID: <dots@copies.test>\nSubject: dots\n\n.\n..two\n.three\nend\n",
        "Message-ID: <open@copies.test>\nSubject: open end\n\nno final line end",
        "Message-ID: <big@copies.test>\nSubject: big\n\n" + big + "\n",
        "Message-ID: <crlf@copies.test>\r\nSubject: =?utf-8?B?5pyD6K2w?=\r\n\r\n\xe6\x9c\x83\r\n",
    };
    pt::ResetMailbox(user, mails);
    const std::vector<std::string> held = pt::MessagesOnServer(user, pass);
    ASSERT_EQ(held.size(), 5u);
    // What the server sends is the stored message with CR LF line ends.
    EXPECT_EQ(held[1], Crlf(mails[1]));
    EXPECT_EQ(held[4], mails[4]);
    EXPECT_EQ(held[2].substr(0, Crlf(mails[2]).size()), Crlf(mails[2]));

    StartWith("Copies;127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";" + user + ";" + pass +
              ";keep-copies=2K\r\n");
    Connect();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 5);
    Form1->li1->SetChecked(0, true);
    Form1->l2->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 1);
    Form1->l3->trigger();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();

    const fs::path maildir = fs::path(ovrilo::DeletionRecordFolder()) / "copies" / "Copies";
    const std::vector<ovrilo::DeletionEntry> entries = RecordEntries();
    ASSERT_EQ(entries.size(), 4u);
    for (const ovrilo::DeletionEntry& e : entries) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(e.status, ovrilo::kConfirmed);
        if (e.number == 4) {
            EXPECT_EQ(e.copy, ovrilo::kNotCopiedLarger);
            continue;
        }
        EXPECT_EQ(fs::path(e.copy).parent_path(), maildir / "new");
        EXPECT_EQ(pt::Slurp(e.copy), held[static_cast<size_t>(e.number - 1)]);
        EXPECT_EQ(ModeOf(e.copy), 0600u);
    }
    EXPECT_EQ(FilesIn(maildir / "new").size(), 3u);
    EXPECT_TRUE(FilesIn(maildir / "tmp").empty());
    for (const char* sub : {"", "tmp", "new", "cur"}) EXPECT_EQ(ModeOf(maildir / sub), 0700u);
    // The record's line names the file, for grep.
    const std::string record = pt::Slurp(ovrilo::DeletionRecordPath());
    EXPECT_NE(record.find("\t" + entries[0].copy + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\tnot copied: larger than keep-copies\n"), std::string::npos);
    EXPECT_EQ(pt::MessageIdsOnServer(user, pass), (std::vector<std::string>{"<keep@copies.test>"}));
}

// The dialogue with the scripted server: without the option exactly the commands of
// old (no RETR); a message above the size gets no RETR either; a refused RETR keeps its
// message on the server, unticked in the list, and the status bar says why.
struct WireCase {
    const char* name;
    const char* options;  // after the password
    std::vector<pt::Step> afterList;
    std::string sentAfterList;
    int rowsLeft;
    std::vector<std::string> copies;  // the record's copy field, message 1 first
    const char* tip;                  // in the status bar's tooltip; "" for nothing
};
void PrintTo(const WireCase& c, std::ostream* os)
{
    *os << c.name;
}
class KeepCopiesWire : public KeepCopiesTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(KeepCopiesWire, SendsRetrOnlyWhenAskedAndDeletesNothingUncopied)
{
    const WireCase& c = GetParam();
    pt::ScriptedServer server(LoginAndList() + c.afterList +
                              std::vector<pt::Step>{pt::Expect("QUIT\r\n"), pt::Send("+OK\r\n")});
    StartWith("Home;127.0.0.1:" + std::to_string(server.Port()) + ";joe;pw" + c.options + "\r\n");
    Watchdog(server);
    Connect();
    ASSERT_EQ(Form1->li1->Count(), 2);
    Form1->l2->trigger();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Form1->li1->Count(), c.rowsLeft);
    if (c.rowsLeft > 0) {
        EXPECT_FALSE(Form1->li1->Checked(0));
    }
    const QString tip = PanelTip();
    if (*c.tip) {
        EXPECT_TRUE(tip.contains(U(c.tip))) << tip.toStdString();
    } else {
        EXPECT_FALSE(tip.contains(U("未刪除"))) << tip.toStdString();
    }
    Form1->l3->trigger();
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches()[0];
    EXPECT_EQ(server.Received(), kListedSent + c.sentAfterList + "QUIT\r\n");
    std::vector<std::string> copies;
    for (const ovrilo::DeletionEntry& e : RecordEntries())
        copies.push_back(e.copy.rfind('/') != std::string::npos ? "file" : e.copy);
    EXPECT_EQ(copies, c.copies);
}

const WireCase kWireCases[] = {
    {"without_the_option_as_ever",
     "",
     {pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"), pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n")},
     "DELE 2\r\nDELE 1\r\n",
     0,
     {"", ""},
     ""},
    {"above_the_size_no_retr",
     ";keep-copies=100",
     {pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"), pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n")},
     "DELE 2\r\nDELE 1\r\n",
     0,
     {"not copied: larger than keep-copies", "not copied: larger than keep-copies"},
     ""},
    {"retr_then_dele",
     ";keep-copies=120",
     {pt::Expect("RETR 2\r\n"), pt::Send("+OK\r\nSubject: message 2\r\n\r\n..x\r\n.\r\n"),
      pt::Expect("DELE 2\r\n"), pt::Send("+OK\r\n"), pt::Expect("RETR 1\r\n"),
      pt::Send("+OK\r\nSubject: message 1\r\n\r\nx\r\n.\r\n"), pt::Expect("DELE 1\r\n"),
      pt::Send("+OK\r\n")},
     "RETR 2\r\nDELE 2\r\nRETR 1\r\nDELE 1\r\n",
     0,
     {"file", "file"},
     ""},
    {"retr_refused_no_dele",
     ";keep-copies=1M",
     {pt::Expect("RETR 2\r\n"), pt::Send("-ERR [SYS/TEMP] cannot read it now\r\n"),
      pt::Expect("RETR 1\r\n"), pt::Send("+OK\r\nSubject: message 1\r\n\r\nx\r\n.\r\n"),
      pt::Expect("DELE 1\r\n"), pt::Send("+OK\r\n")},
     "RETR 2\r\nRETR 1\r\nDELE 1\r\n",
     1,
     {"file"},
     "第2封郵件未刪除：刪除前無法保存副本（-ERR [SYS/TEMP] cannot read it now）"},
};
INSTANTIATE_TEST_SUITE_P(, KeepCopiesWire, ::testing::ValuesIn(kWireCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The data folder on a small file system of its own, filled: no copy can be written, so
// nothing is deleted, every message stays on the server, and the status bar says why.
class KeepCopiesFullDisk : public KeepCopiesTest {
protected:
    void SetUp() override
    {
        KeepCopiesTest::SetUp();
        data_ = dir->Path() + "/data";
        fs::create_directories(data_);
        // Root may mount a tmpfs; no other way gives a disk that is really full, and a
        // test that cannot make one must not pass.
        if (::mount("tmpfs", data_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") !=
            0)
            FAIL() << "cannot mount a small tmpfs at " << data_ << " (" << std::strerror(errno)
                   << "): this test needs root (or CAP_SYS_ADMIN) to make a full disk";
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_ && ::umount2(data_.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << data_;
        KeepCopiesTest::TearDown();
    }
    // Writes until the file system refuses.
    void Fill()
    {
        std::ofstream out(data_ + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int i = 0; i < 1000 && out; ++i) out.write(block.data(), block.size());
        out.close();
        std::ofstream more(data_ + "/filler2", std::ios::binary);
        more << 'x';
        more.close();
        ASSERT_TRUE(fs::space(data_).available < 4096) << fs::space(data_).available;
    }
    std::string data_;
    bool mounted_ = false;
};

TEST_F(KeepCopiesFullDisk, KeepsEveryMessageOnTheServerAndSaysWhy)
{
    const std::string user = "copies2";
    const std::string pass = pt::UserPassword(user);
    pt::ResetMailbox(
        user, {"Message-ID: <a@full.test>\nSubject: one\n\n" + std::string(9000, 'a') + "\n",
               "Message-ID: <b@full.test>\nSubject: two\n\n" + std::string(9000, 'b') + "\n"});
    // The account's Maildir is there already: the copy itself meets the full disk.
    const fs::path maildir = fs::path(data_) / "ovrilo" / "copies" / "Full";
    for (const char* sub : {"tmp", "new", "cur"}) fs::create_directories(maildir / sub);
    Fill();
    StartWith("Full;127.0.0.1:" + std::to_string(pt::DovecotPort()) + ";" + user + ";" + pass +
              ";keep-copies=1M\r\n");
    Connect();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(Form1->li1->Count(), 2);
    Form1->l2->trigger();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_EQ(Form1->li1->Count(), 2);
    const QString tip = PanelTip();
    for (const char* part : {"第1封郵件未刪除：刪除前無法保存副本",
                             "第2封郵件未刪除：刪除前無法保存副本", "No space left on device"})
        EXPECT_TRUE(tip.contains(U(part))) << part << "\n" << tip.toStdString();
    Form1->l3->trigger();
    EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    EXPECT_TRUE(FilesIn(maildir / "tmp").empty());
    EXPECT_TRUE(FilesIn(maildir / "new").empty());
    EXPECT_EQ(pt::MessageIdsOnServer(user, pass),
              (std::vector<std::string>{"<a@full.test>", "<b@full.test>"}));
}
