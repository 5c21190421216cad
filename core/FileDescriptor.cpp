// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace ovrilo {

// Closes descriptors and writes whole buffers. Reset closes before it stores, so it must not be
// given the descriptor already held. After WriteAll returns false, part of the bytes may be
// written.
void FileDescriptor::Reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace ovrilo
