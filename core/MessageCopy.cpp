// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MessageCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/DeletionRecordFile.h"
#include "core/Errors.h"

namespace ovrilo {

namespace {

// The messages of a mailbox are their owner's alone, as the record is.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr char kHex[] = "0123456789ABCDEF";

std::string Reason(int error)
{
    return std::strerror(error);
}

// Two upper-case hex digits follow the percent sign, high half first: "/" (0x2F) becomes "%2F".
void AppendEscaped(std::string& out, unsigned char b)
{
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
}

// Creates `folder` and the parents it lacks, each kFolderMode.
void MakeFolders(const std::string& folder)
{
    // The search starts at 1 so that the leading slash of an absolute path does not yield an empty
    // first part. "/a/b" makes "/a", then "/a/b": at npos substr returns the whole path, and the
    // loop ends after that mkdir.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST)
            throw EFCreateError("Cannot create file " + part + ": " + Reason(errno));
        if (slash == std::string::npos) return;
    }
}

// The host part of a Maildir name: "/" and ":" cannot stand in it (Maildir's own rule).
std::string HostPart()
{
    // The zeroed last byte is never offered to gethostname, so the name stays terminated even when
    // it is cut short.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
    std::string out;
    for (const char* c = host; *c; ++c) {
        if (*c == '/')
            out += "\\057";
        else if (*c == ':')
            out += "\\072";
        else
            out += *c;
    }
    return out;
}

// time.M<microseconds>P<pid>Q<count>.host,S=<size>: unique on this host even for two
// copies in one microsecond, and for two programs at once.
std::string UniqueName(size_t size)
{
    // Atomic, so that threads delivering at the same moment draw different numbers.
    static std::atomic<unsigned> count{0};
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return std::to_string(now.tv_sec) + ".M" + std::to_string(now.tv_usec) + "P" +
           std::to_string(::getpid()) + "Q" + std::to_string(++count) + "." + HostPart() +
           ",S=" + std::to_string(size);
}

}  // namespace

std::optional<uint64_t> ParseByteSize(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    uint64_t unit = 1;
    switch (text.back()) {
        case 'k':
        case 'K':
            unit = 1ull << 10;
            break;
        case 'm':
        case 'M':
            unit = 1ull << 20;
            break;
        case 'g':
        case 'G':
            unit = 1ull << 30;
            break;
        default:
            break;
    }
    if (unit != 1) text.remove_suffix(1);
    // At most 12 digits, leading zeros included, keep the sum below far below the 64-bit limit.
    if (text.empty() || text.size() > 12) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Dividing the limit by the unit, rather than multiplying first, rules out overflow. "2k"
    // passes as 2 and returns 2048; zero is refused.
    if (value == 0 || value > kMaxKeepCopiesBytes / unit) return std::nullopt;
    return value * unit;
}

// Turns an account name into a single path component. A leading dot is escaped, so ".." becomes
// "%2E." and cannot climb out of the folder. "%" is escaped too, which keeps different names in
// different folders; the lone "%" for an empty name cannot clash, because an escape always has two
// digits behind it.
std::string CopyFolderName(std::string_view accountName)
{
    if (accountName.empty()) return "%";
    std::string out;
    for (size_t i = 0; i < accountName.size(); ++i) {
        const auto b = static_cast<unsigned char>(accountName[i]);
        if (b < 0x20 || b == 0x7F || b == '/' || b == '\\' || b == '%' || (i == 0 && b == '.'))
            AppendEscaped(out, b);
        else
            out += static_cast<char>(b);
    }
    return out;
}

// Empty when there is no data folder; DeliverToMaildir turns that into an exception.
std::string CopiesMaildir(std::string_view accountName)
{
    const std::string data = DeletionRecordFolder();
    if (data.empty()) return {};
    return data + "/copies/" + CopyFolderName(accountName);
}

// Writes the message under tmp and renames it into new only after it is complete and synced, so a
// reader of new never meets a partial copy. Returns the final path; throws EFCreateError when a
// folder or the temporary file cannot be made, EWriteError for later failures.
std::string DeliverToMaildir(const std::string& maildir, std::string_view message)
{
    if (maildir.empty())
        throw EFCreateError("Cannot create file copies: neither XDG_DATA_HOME nor HOME is set");
    MakeFolders(maildir);
    for (const char* sub : {"/tmp", "/new", "/cur"}) MakeFolders(maildir + sub);

    const std::string name = UniqueName(message.size());
    const std::string temp = maildir + "/tmp/" + name;
    const std::string delivered = maildir + "/new/" + name;
    // O_EXCL makes an existing file of this name an error instead of overwriting it.
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd < 0) throw EFCreateError("Cannot create file " + temp + ": " + Reason(errno));
    int error = 0;
    // write may take only part of the data, so the loop goes on with the rest; an interrupted call
    // is simply repeated.
    for (std::string_view rest = message; !rest.empty() && error == 0;) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) rest.remove_prefix(static_cast<size_t>(n));
    }
    // A full disk may show only here, when the file system writes the blocks out.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // The descriptor is closed even after a failure, but the first error is the one kept for the
    // report.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), delivered.c_str()) != 0) error = errno;
    // The reason is held in `error` because unlink may change errno before the message is built.
    if (error != 0) {
        ::unlink(temp.c_str());
        throw EWriteError("Cannot write the copy " + delivered + ": " + Reason(error));
    }
    // The rename lasts only once the folder is on disk as well.
    const int dir = ::open((maildir + "/new").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the copy already stands in new, so a failure to open or sync the folder is not
    // reported.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return delivered;
}

}  // namespace ovrilo
