// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for tests that work on real files: whole-file reads and writes, and acting as
// an ordinary user where permission bits must count (root passes every check).

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ovrilo::test {

inline std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Spit(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The identity the permission tests drop to when they run as root.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// Acts as an ordinary user while it lives (only the effective ids change, so the
// saved root id brings the test back). Without root there is nothing to drop.
class AsUnprivilegedUser {
public:
    AsUnprivilegedUser()
    {
        if (::geteuid() != 0) return;
        dropped_ = ::setegid(kUnprivilegedGid) == 0 && ::seteuid(kUnprivilegedUid) == 0;
        if (!dropped_) ADD_FAILURE() << "could not drop to an unprivileged user";
    }
    ~AsUnprivilegedUser()
    {
        if (::geteuid() != 0 && ::seteuid(0) != 0)
            std::abort();  // the rest of the run would test as the wrong user
        if (::getegid() != 0 && ::setegid(0) != 0) std::abort();
    }
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
    bool Ok() const { return dropped_ || ::geteuid() != 0; }

private:
    bool dropped_ = false;
};

}  // namespace ovrilo::test
