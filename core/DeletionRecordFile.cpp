// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeletionRecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/AccountFile.h"
#include "core/Errors.h"
#include "core/FileDescriptor.h"

namespace ovrilo {

namespace {

using Fd = FileDescriptor;

// The record names what was deleted from whose mailbox: its owner's eyes only.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// How much of the record's start is read to find the time of its oldest line.
constexpr size_t kFirstLineBytes = 4096;

std::string Reason()
{
    return std::strerror(errno);
}

[[noreturn]] void CannotCreate(const std::string& path)
{
    throw EFCreateError("Cannot create file " + path + ": " + Reason());
}

[[noreturn]] void CannotWrite(const std::string& path, const std::string& reason)
{
    throw EWriteError("Cannot write the deletion record " + path + ": " + reason);
}

// Creates `folder` and the parents it lacks; the parents as the umask has them, the
// folder itself kFolderMode.
void MakeFolder(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) CannotCreate(parent);
    }
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) CannotCreate(folder);
}

// Replaces the record by `bytes` with a temporary file in the same folder and rename():
// a crash leaves the old record or the new one, never a mix.
void Replace(const std::string& folder, const std::string& path, std::string_view bytes)
{
    std::string name = folder + "/." + kDeletionRecordName + ".XXXXXX";
    Fd temp(::mkostemp(name.data(), O_CLOEXEC));
    if (temp.Get() < 0) CannotCreate(name);
    const auto fail = [&](const std::string& reason) {
        ::unlink(name.c_str());
        CannotWrite(path, reason);
    };
    if (::fchmod(temp.Get(), kFileMode) != 0 || !WriteAll(temp.Get(), bytes) ||
        ::fsync(temp.Get()) != 0)
        fail(Reason());
    temp.Reset();
    if (::rename(name.c_str(), path.c_str()) != 0) fail(Reason());
}

}  // namespace

std::string DeletionRecordFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/ovrilo";
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + "/.local/share/ovrilo";
}

std::string DeletionRecordPath()
{
    const std::string folder = DeletionRecordFolder();
    return folder.empty() ? std::string() : folder + "/" + kDeletionRecordName;
}

void AppendDeletionLines(const std::string& folder, std::string_view lines, std::time_t now,
                         const RecordLimits& limits)
{
    if (folder.empty()) CannotWrite(kDeletionRecordName, "neither XDG_DATA_HOME nor HOME is set");
    const std::string path = folder + "/" + kDeletionRecordName;
    MakeFolder(folder);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) CannotCreate(folder);
    struct stat st {};
    if (::fstat(dir.Get(), &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != kFolderMode)
        ::fchmod(dir.Get(), kFolderMode);
    // Another instance appending or trimming at the same moment waits for this one: a
    // rename while it appends would lose its lines. Released with the descriptor.
    while (::flock(dir.Get(), LOCK_EX) != 0)
        if (errno != EINTR) CannotWrite(path, Reason());

    const auto open = [&] {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
        if (fd < 0) CannotCreate(path);
        return fd;
    };
    Fd file(open());
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        CannotWrite(path, "it is not a regular file");
    if ((st.st_mode & 07777) != kFileMode) ::fchmod(file.Get(), kFileMode);

    std::string first(std::min<size_t>(kFirstLineBytes, static_cast<size_t>(st.st_size)), '\0');
    if (!first.empty() && ::pread(file.Get(), first.data(), first.size(), 0) < 0)
        CannotWrite(path, Reason());
    if (RecordNeedsTrim(static_cast<uint64_t>(st.st_size), first, now, limits)) {
        const std::string kept = TrimDeletionRecord(ReadWholeFile(path), now, limits);
        Replace(folder, path, kept);
        file.Reset(open());
        if (::fstat(file.Get(), &st) != 0) CannotWrite(path, Reason());
    }

    // A line cut short by a crash keeps its bytes; the new lines begin on a line of their own.
    std::string batch;
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(file.Get(), &last, 1, st.st_size - 1) != 1) CannotWrite(path, Reason());
        if (last != '\n') batch += '\n';
    }
    batch += lines;
    if (!WriteAll(file.Get(), batch) || ::fsync(file.Get()) != 0) CannotWrite(path, Reason());
    ::fsync(dir.Get());
}

std::string ReadDeletionRecord(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
    return ReadWholeFile(path);
}

}  // namespace ovrilo
