// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/TrainingLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "core/DeletionRecordFile.h"
#include "core/FileDescriptor.h"

namespace ovrilo::triage {

namespace {

// The keys name the user's messages: the owner's eyes only, as the deletion record.
constexpr mode_t kFolderMode = 0700;
// Applied with fchmod to the temporary file before the rename, so the ledger never appears under
// its final name with wider permissions.
constexpr mode_t kFileMode = 0600;
// Nothing checks this heading when the ledger is read back: its second character is not a blank,
// so the constructor skips it like a line it cannot read.
constexpr char kHeading[] = "ovrilo-trained 1\n";

// A key is any bytes; in the file, one line "s KEY" or "h KEY" with the bytes that would
// break a line (controls, space, '%', DEL) written %XX.
std::string Escape(const std::string& key)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(key.size());
    for (const unsigned char c : key) {
        // '%' must be escaped too, or Unescape would take a literal "%41" in a key for the letter
        // 'A'. A line feed (0x0A) becomes "%0A": high four bits first, then low.
        if (c <= ' ' || c == '%' || c == 0x7F) {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Takes lower-case digits as well, though Escape writes upper case. -1 marks a character that is
// no hex digit.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The reverse of Escape. On false, `key` may hold a partly decoded text, so the caller must not
// use it; an empty key counts as a failure.
bool Unescape(std::string_view text, std::string& key)
{
    key.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            key += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        key += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return !key.empty();
}

bool MakeFolder(const std::string& folder)
{
    // Creates the parents one by one, as mkdir makes a single level. The search starts at 1 to
    // pass over the root's slash: "/a/b/c" tries "/a", then "/a/b", and the last level follows
    // below with the stricter mode.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // A folder that already existed keeps its old mode through mkdir, so it is tightened here, but
    // only when this user owns it. A failed chmod does not stop the save.
    if (::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != kFolderMode)
        ::chmod(folder.c_str(), kFolderMode);
    return true;
}

}  // namespace

TTrainingLedger::TTrainingLedger(QString path) : path_(std::move(path))
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    std::string_view rest(bytes.constData(), static_cast<size_t>(bytes.size()));
    std::string key;
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        const std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        // The shortest line that counts is a letter, a blank and one byte of key.
        if (line.size() < 3 || line[1] != ' ') continue;
        const Mark mark = line[0] == 's' ? Mark::Spam : line[0] == 'h' ? Mark::Ham : Mark::None;
        if (mark == Mark::None || !Unescape(line.substr(2), key)) continue;
        // The order numbers follow the lines, and Save writes oldest first, so the ages survive a
        // restart although no number is stored.
        entries_[key] = {mark, nextOrder_++};  // a later line of a key wins
    }
}

QString TTrainingLedger::DefaultPath()
{
    const std::string folder = DeletionRecordFolder();
    return folder.empty() ? QString() : QString::fromStdString(folder + "/trained");
}

Mark TTrainingLedger::MarkOf(const std::string& key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? Mark::None : it->second.mark;
}

bool TTrainingLedger::Set(const std::string& key, Mark mark)
{
    return Set(std::vector<std::pair<std::string, Mark>>{{key, mark}});
}

// Works on a copy and takes it over only after Save succeeded, which is what keeps the object
// unchanged on failure. When a key occurs twice in `marks`, its last mark stands.
bool TTrainingLedger::Set(const std::vector<std::pair<std::string, Mark>>& marks)
{
    std::unordered_map<std::string, Entry> next = entries_;
    std::uint64_t order = nextOrder_;
    for (const auto& [key, mark] : marks) {
        if (key.empty()) continue;
        if (mark == Mark::None)
            next.erase(key);
        else
            next[key] = {mark, order++};
    }
    if (next.size() > kMaxKeys) {
        // Orders are unique, so the pairs are decided by age alone. With 100003 keys, drop is 3
        // and nth_element brings the three lowest orders to the front without sorting the rest.
        std::vector<std::pair<std::uint64_t, const std::string*>> byAge;
        byAge.reserve(next.size());
        for (const auto& [key, entry] : next) byAge.emplace_back(entry.order, &key);
        const size_t drop = next.size() - kMaxKeys;
        std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop),
                         byAge.end());
        // The keys are copied because byAge points into `next`, and erasing an entry would destroy
        // the string its pointer names.
        std::vector<std::string> oldest;
        for (size_t i = 0; i < drop; ++i) oldest.push_back(*byAge[i].second);
        for (const std::string& key : oldest) next.erase(key);
    }
    if (!Save(next)) return false;
    entries_ = std::move(next);
    nextOrder_ = order;
    return true;
}

bool TTrainingLedger::Save(const std::unordered_map<std::string, Entry>& entries) const
{
    if (path_.isEmpty()) return false;
    const std::string path = QFile::encodeName(path_).toStdString();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (slash != std::string::npos && slash > 0 && !MakeFolder(folder)) return false;

    // Oldest first, so that reading it back keeps the order of age.
    std::vector<std::pair<std::uint64_t, const std::string*>> byAge;
    byAge.reserve(entries.size());
    for (const auto& [key, entry] : entries) byAge.emplace_back(entry.order, &key);
    std::sort(byAge.begin(), byAge.end());
    std::string text = kHeading;
    for (const auto& [order, key] : byAge) {
        text += entries.at(*key).mark == Mark::Spam ? "s " : "h ";
        text += Escape(*key);
        text += '\n';
    }

    // The temporary file stands in the same folder as the ledger, since rename replaces a file in
    // one step only within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    const bool written = ::fchmod(fd, kFileMode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. It is done as far as possible: the new
    // ledger is already in place, so a failure here does not change the result.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace ovrilo::triage
