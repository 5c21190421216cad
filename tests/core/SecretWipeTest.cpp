// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SecretWipe.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct WipeCase {
    const char* name;
    std::string secret;
    size_t keptSize;  // what the string holds when it is wiped: a prefix of `secret`
};

void PrintTo(const WipeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SecretWipeTest : public ::testing::TestWithParam<WipeCase> {};

TEST_P(SecretWipeTest, LeavesNoByteOfTheSecretInItsBuffer)
{
    std::string s = GetParam().secret;
    s.resize(GetParam().keptSize);
    const char* buffer = s.data();
    const size_t room = s.capacity();
    ovrilo::WipeSecret(s);
    EXPECT_TRUE(s.empty());
    // The same buffer, every byte of it zero: the bytes an earlier, longer value left
    // past the end as well as the ones the string held.
    ASSERT_EQ(s.data(), buffer);
    ASSERT_GE(room, GetParam().secret.size());
    for (size_t k = 0; k < GetParam().secret.size(); ++k)
        EXPECT_EQ(buffer[k], '\0') << "byte " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, SecretWipeTest,
    ::testing::Values(WipeCase{"ShortInline", "hunter2", 7},
                      WipeCase{"LongOnTheHeap", std::string(300, 's') + "tail", 304},
                      WipeCase{"ShrunkAfterALongerValue", std::string(100, 'p'), 3},
                      WipeCase{"AlreadyEmpty", "", 0}),
    [](const ::testing::TestParamInfo<WipeCase>& info) { return std::string(info.param.name); });

}  // namespace
