// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/HostField.h"

namespace {

// One row of the parse table. When ok is false the test stops after seeing that parsing failed, so
// host, port and tls of such a row are fillers.
struct HostCase {
    const char* name;
    const char* field;
    bool ok;
    const char* host;
    int port;
    bool tls;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostCase.
inline void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostFieldTable : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostFieldTable, SplitsSchemeHostAndPort)
{
    const HostCase& c = GetParam();
    auto parsed = ovrilo::ParseHostField(c.field);
    // Fatal on purpose: the checks below dereference parsed, which is empty when the field was
    // refused.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->tls, c.tls);
}

const HostCase kCases[] = {
    {"BareHostIsPlainPop3On110", "mail.example.net", true, "mail.example.net", 110, false},
    {"DottedAddress", "10.0.0.5", true, "10.0.0.5", 110, false},
    {"HostAndPort", "127.0.0.1:2110", true, "127.0.0.1", 2110, false},
    {"TlsDefaultsTo995", "pop3s://pop.example.com", true, "pop.example.com", 995, true},
    {"TlsWithPort", "POP3S://pop.example.com:1995", true, "pop.example.com", 1995, true},
    {"PortZero", "host:0", false, "", 0, false},
    {"PortTooLarge", "host:65536", false, "", 0, false},
    {"PortNotANumber", "host:pop", false, "", 0, false},
    {"EmptyPort", "host:", false, "", 0, false},
    {"OnlyScheme", "pop3s://", false, "", 0, false},
    {"OnlyPort", ":110", false, "", 0, false},
    {"BracketedIpv6", "[::1]", true, "::1", 110, false},
    {"BracketedIpv6WithPort", "[2001:db8::5]:2110", true, "2001:db8::5", 2110, false},
    {"TlsBracketedIpv6WithPort", "pop3s://[::1]:1995", true, "::1", 1995, true},
    {"TlsBracketedIpv6DefaultsTo995", "pop3s://[fe80::1]", true, "fe80::1", 995, true},
    {"BracketsWithoutIpv6", "[mail.example.net]:110", false, "", 0, false},
    {"EmptyBrackets", "[]:110", false, "", 0, false},
    {"UnclosedBracket", "[::1:110", false, "", 0, false},
    {"JunkAfterBracket", "[::1]x:110", false, "", 0, false},
    {"BracketedIpv6EmptyPort", "[::1]:", false, "", 0, false},
};
// The lambda turns row names into test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(, HostFieldTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
