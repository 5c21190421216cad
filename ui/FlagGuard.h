// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Sets a flag for the lifetime of one command and clears it on every way out,
// exceptions included.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};
