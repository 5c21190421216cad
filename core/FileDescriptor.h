// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A POSIX file descriptor that is closed on every way out, and writing all of a text to
// one: what every file and pipe of the program needs beneath its own rules.

#include <string_view>

namespace ovrilo {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(); }
    int Get() const { return fd_; }
    // Closes the descriptor held, if any, and holds `fd` instead.
    void Reset(int fd = -1);

private:
    int fd_;
};

// Writes every byte of `bytes` to `fd`, going on after an interrupted or short write.
// False on an error, which errno then names.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace ovrilo
