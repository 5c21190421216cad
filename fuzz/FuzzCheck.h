// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every fuzz target shares: a property check that stops the run where it fails,
// so libFuzzer keeps the input that broke it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

// abort() rather than an exception: the code under test may catch exceptions, and
// libFuzzer saves the input on the signal.
inline void Require(bool holds, const char* property)
{
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
