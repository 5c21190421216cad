// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccountFile.h"

#include "core/Errors.h"
#include "core/FileDescriptor.h"
#include "core/HeaderWord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ovrilo {

AccountFileEncoding DetectAccountFileEncoding(std::string_view fileBytes)
{
    if (fileBytes.starts_with(kUtf8ByteOrderMark)) return AccountFileEncoding::Utf8;
    if (!HasEightBitBytes(fileBytes)) return AccountFileEncoding::Ascii;
    return IsValidUtf8Text(fileBytes) ? AccountFileEncoding::Utf8 : AccountFileEncoding::Big5;
}

std::string_view WithoutByteOrderMark(std::string_view fileBytes)
{
    if (fileBytes.starts_with(kUtf8ByteOrderMark))
        fileBytes.remove_prefix(kUtf8ByteOrderMark.size());
    return fileBytes;
}

namespace {

// A new account file holds passwords: readable and writable by its owner only.
constexpr mode_t kNewAccountFileMode = 0600;
// The permission bits an existing file hands on to the file that replaces it.
constexpr mode_t kPermissionBits = 07777;
// Bytes read per read() call; the file is small, this only bounds the stack buffer.
constexpr size_t kReadChunkBytes = 64 * 1024;

const char* const kWriteErrorText = "Stream write error";

bool IsBlank(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

std::string_view CutAtNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

[[noreturn]] void ThrowCannotCreate(const std::string& path)
{
    throw EFCreateError("Cannot create file " + path);
}

// Removes the temporary file unless the save got as far as renaming it.
class TempFile {
public:
    explicit TempFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(name_.c_str());
    }
    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void MarkRenamed() { renamed_ = true; }

private:
    std::string name_;
    int fd_;
    bool renamed_ = false;
};

// The name to replace: a symbolic link stays a link and its target gets the new bytes.
std::string ResolveTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string target(real);
            std::free(real);
            return target;
        }
    }
    return path;
}

}  // namespace

// A line longer than kMaxAccountLineBytes is kept whole: cutting it would silently
// change a field (a password most likely), while a whole over-long line still shows
// the user what the file holds, and the field lookup handles it like any other line.
std::vector<std::string> SplitLines(std::string_view text)
{
    text = CutAtNul(text);
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++i;
        start = i;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::string> SplitCommaText(std::string_view text)
{
    // Every separator byte (blank, ",", double quote) is below 0x40, the lowest Big5
    // trail byte, so a byte-wise scan never splits a double-byte character.
    std::vector<std::string> items;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && IsBlank(text[i])) ++i;
    };
    skipBlanks();
    while (i < text.size()) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;  // the closing quote
                    break;
                }
                item.push_back(text[i]);
                ++i;
            }
        } else {
            const size_t start = i;
            while (i < text.size() && !IsBlank(text[i]) && text[i] != ',') ++i;
            item.assign(text.substr(start, i - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
        }
    }
    return items;
}

std::vector<std::string> AccountItems(std::string_view line)
{
    std::string text(line);
    for (char& c : text)
        if (c == ';') c = ',';
    return SplitCommaText(text);
}

std::string AccountFieldOfLine(std::string_view line, int fieldIndex)
{
    // The password is the only optional field.
    constexpr int kPasswordField = 3;

    std::vector<std::string> items = AccountItems(line);
    const auto count = static_cast<int>(items.size());
    if (count < kPasswordField + 1 && fieldIndex == kPasswordField) return {};
    if (fieldIndex < 0 || fieldIndex >= count) throw EListError(fieldIndex);
    return std::move(items[static_cast<size_t>(fieldIndex)]);
}

std::string ToMemoText(std::string_view fileBytes)
{
    const std::string_view text = fileBytes;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool AccountFileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadWholeFile(const std::string& path)
{
    // O_NONBLOCK: a FIFO of that name must not hang the program in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const std::string openError = "Cannot open file " + path;
    if (fd < 0) throw EFOpenError(openError);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFOpenError(openError);
    }
    std::string bytes;
    char buffer[kReadChunkBytes];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            throw EFOpenError(openError);
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void SaveWholeFile(const std::string& path, std::string_view bytes)
{
    const std::string target = ResolveTarget(path);

    struct stat old {};
    bool exists = false;
    if (::stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) ThrowCannotCreate(path);
        exists = true;
    } else if (errno != ENOENT) {
        ThrowCannotCreate(path);
    }

    // The temporary file lives beside the target, so that rename() replaces it in one
    // step on the same file system.
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string name = folder + "." + base + ".XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) ThrowCannotCreate(path);
    TempFile temp(std::move(name), fd);

    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only a privileged user may hand the file back to its owner; anyone else
        // becomes the owner of the file they save, as with any editor.
        [[maybe_unused]] const int handedBack = ::fchown(temp.Fd(), old.st_uid, old.st_gid);
    }
    if (::fchmod(temp.Fd(), exists ? (old.st_mode & kPermissionBits) : kNewAccountFileMode) != 0)
        ThrowCannotCreate(path);

    if (!WriteAll(temp.Fd(), bytes) || ::fsync(temp.Fd()) != 0 || !temp.Close())
        throw EWriteError(kWriteErrorText);
    if (::rename(temp.Name().c_str(), target.c_str()) != 0) throw EWriteError(kWriteErrorText);
    temp.MarkRenamed();

    // Makes the rename itself durable; the new content is already safe on disk, so a
    // failure here changes nothing the caller could act on.
    const int dirFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace ovrilo
