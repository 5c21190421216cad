// SPDX-License-Identifier: GPL-3.0-or-later
// The pure parts of signing in: Base64 both ways, the kinds of reply line and the response
// codes of refusals, the server's capabilities, and the fixed SASL messages.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Pop3Capabilities.h"
#include "core/Pop3Reply.h"
#include "core/SaslText.h"

namespace {

// Gives the parameterized suites below their test names, so a failure names its row. Google Test
// takes only letters, digits and underscores here and wants each name once in a suite: a row
// called "bare-lf", or a copied name, would stop the run.
template <class Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// RFC 4648, 10, and bytes of every value.
struct Base64Case {
    const char* name;
    std::string bytes;
    std::string text;
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the raw bytes of the struct instead of the row's name.
void PrintTo(const Base64Case& c, std::ostream* os)
{
    *os << c.name;
}

// The lengths 0 to 6 run through both kinds of padding. "fo" is 0x66 0x6F, cut into the six-bit
// values 25, 38 and 60: Z, m, 8 and one pad. Rows with a NUL give their length, since a plain
// literal would end at the first NUL and leave an empty string.
const Base64Case kBase64Cases[] = {
    {"empty", "", ""},
    {"f", "f", "Zg=="},
    {"fo", "fo", "Zm8="},
    {"foo", "foo", "Zm9v"},
    {"foob", "foob", "Zm9vYg=="},
    {"fooba", "fooba", "Zm9vYmE="},
    {"foobar", "foobar", "Zm9vYmFy"},
    {"high_bytes", "\xff\xfe\xfd", "//79"},
    {"nul_and_control", std::string("\0\x01\x02", 3), "AAEC"},
    {"plain_message", std::string("\0joe\0pw", 7), "AGpvZQBwdw=="},
};

class Base64Rules : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Rules, EncodesAndDecodesBothWays)
{
    const Base64Case& c = GetParam();
    EXPECT_EQ(ovrilo::EncodeBase64(c.bytes), c.text);
    EXPECT_EQ(ovrilo::DecodeBase64(c.text), c.bytes);
    // The strict decoder answers with an optional. For the empty row it must hold an empty string,
    // which is not the same as nullopt, its refusal.
    EXPECT_EQ(ovrilo::DecodeBase64Strict(c.text), std::optional<std::string>(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(, Base64Rules, ::testing::ValuesIn(kBase64Cases), NameOf<Base64Case>);

// What the strict decoder refuses, and what the forgiving one (for headers) makes of it.
struct LooseCase {
    const char* name;
    std::string text;
    std::string forgiving;
};

void PrintTo(const LooseCase& c, std::ostream* os)
{
    *os << c.name;
}

// The forgiving decoder skips foreign bytes and drops bits that fill no byte. In "Zm9v!mFy" the
// "!" goes, and "mFy" (38, 5, 50) gives 0x98, 0x5C and two spare bits. Padding ends a group
// without ending the text, so "Zg==Zm8=" reads as "f" and then "fo". In "Zh==" the last four bits
// are 0001 where an encoder leaves zeros.
const LooseCase kLooseCases[] = {
    {"length_not_a_multiple_of_four", "Zm9", "fo"},
    {"byte_outside_the_alphabet", "Zm9v!mFy", "foo\x98\\"},
    {"blank_inside", "Zm9v YmFy", "foobar"},
    {"padding_in_the_middle", "Zg==Zm8=", "ffo"},
    {"three_pads", "Z===", ""},
    {"unused_bits_set", "Zh==", "f"},
    {"line_end_after", "Zm9v\r\n", "foo"},
};

class LooseBase64 : public ::testing::TestWithParam<LooseCase> {};

TEST_P(LooseBase64, StrictRefusesForgivingReadsOn)
{
    const LooseCase& c = GetParam();
    EXPECT_EQ(ovrilo::DecodeBase64Strict(c.text), std::nullopt);
    EXPECT_EQ(ovrilo::DecodeBase64(c.text), c.forgiving);
}

INSTANTIATE_TEST_SUITE_P(, LooseBase64, ::testing::ValuesIn(kLooseCases), NameOf<LooseCase>);

struct KindCase {
    const char* name;
    std::string line;
    ovrilo::ReplyKind kind;
    std::string challenge;  // for a continuation
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

using K = ovrilo::ReplyKind;
// Case counts, and a continuation may come with or without the blank after its plus. The challenge
// is expected without its line end and still in Base64: "+ cj1h" gives "cj1h", not the bytes
// behind it.
const KindCase kKindCases[] = {
    {"ok", "+OK done\r\n", K::Positive, ""},
    {"ok_alone", "+OK\r\n", K::Positive, ""},
    {"err", "-ERR [AUTH] Authentication failed.\r\n", K::Negative, ""},
    {"err_alone", "-ERR\r\n", K::Negative, ""},
    {"continuation_empty", "+ \r\n", K::Continuation, ""},
    {"continuation_bare_plus", "+\r\n", K::Continuation, ""},
    {"continuation_bare_lf", "+ cj1h\n", K::Continuation, "cj1h"},
    {"continuation_with_challenge", "+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2U+\r\n", K::Continuation,
     "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2U+"},
    {"plus_and_text_is_nothing", "+x\r\n", K::Other, ""},
    {"lower_case_ok_is_nothing", "+ok\r\n", K::Other, ""},
    {"lower_case_err_is_nothing", "-err\r\n", K::Other, ""},
    {"empty", "", K::Other, ""},
    {"blank_first", " +OK\r\n", K::Other, ""},
    {"ok_in_the_first_field_as_ever", "x+OK\r\n", K::Positive, ""},
};

class ReplyKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ReplyKinds, Classified)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(ovrilo::ClassifyReply(c.line), c.kind);
    // The other kinds carry no challenge, so their last column is not compared.
    if (c.kind == K::Continuation) {
        EXPECT_EQ(ovrilo::ContinuationText(c.line), c.challenge);
    }
}

INSTANTIATE_TEST_SUITE_P(, ReplyKinds, ::testing::ValuesIn(kKindCases), NameOf<KindCase>);

// One object collects the whole list, a line at a time. "CAPA" stands for a line that names no
// capability of interest and must disturb nothing.
TEST(Capabilities, DovecotsListBeforeLogin)
{
    ovrilo::Pop3Capabilities c;
    for (const char* line : {"CAPA\r\n", "TOP\r\n", "UIDL\r\n", "RESP-CODES\r\n", "PIPELINING\r\n",
                             "AUTH-RESP-CODE\r\n", "STLS\r\n", "USER\r\n",
                             "SASL PLAIN LOGIN scram-sha-256 SCRAM-SHA-1 XOAUTH2\r\n"})
        c.Add(line);
    EXPECT_TRUE(c.pipelining && c.stls && c.top && c.uidl && c.user && c.respCodes);
    EXPECT_FALSE(c.loginDelay);
    // Mechanisms keep the server's order but are stored in upper case, so "scram-sha-256" comes
    // back as "SCRAM-SHA-256". The lookup below takes either case.
    EXPECT_EQ(c.sasl, (std::vector<std::string>{"PLAIN", "LOGIN", "SCRAM-SHA-256", "SCRAM-SHA-1",
                                                "XOAUTH2"}));
    EXPECT_TRUE(c.OffersSasl("scram-sha-256"));
    EXPECT_FALSE(c.OffersSasl("CRAM-MD5"));
}

struct CapaCase {
    const char* name;
    std::string line;
    bool pipelining;
    bool stls;
};

void PrintTo(const CapaCase& c, std::ostream* os)
{
    *os << c.name;
}

// Only the first word of a line names a capability, and it must match whole. "STLS extra"
// therefore sets stls, while "SASL STLS PIPELINING" sets neither flag: both words are arguments
// there.
const CapaCase kCapaCases[] = {
    {"names_without_case", "pipelining\r\n", true, false},
    {"name_with_arguments", "STLS extra\r\n", false, true},
    {"bare_lf", "STLS\n", false, true},
    {"name_must_stand_first", " PIPELINING\r\n", false, false},
    {"longer_name_is_another", "PIPELININGX\r\n", false, false},
    {"sasl_argument_is_no_name", "SASL STLS PIPELINING\r\n", false, false},
    {"login_delay_is_no_stls", "LOGIN-DELAY 900\r\n", false, false},
};

class CapabilityLines : public ::testing::TestWithParam<CapaCase> {};

TEST_P(CapabilityLines, OneLine)
{
    const CapaCase& c = GetParam();
    // A fresh object for each row, so that no flag from an earlier line can carry over.
    ovrilo::Pop3Capabilities capabilities;
    capabilities.Add(c.line);
    EXPECT_EQ(capabilities.pipelining, c.pipelining);
    EXPECT_EQ(capabilities.stls, c.stls);
}

INSTANTIATE_TEST_SUITE_P(, CapabilityLines, ::testing::ValuesIn(kCapaCases), NameOf<CapaCase>);

struct LoginDelayCase {
    const char* name;
    std::string line;
    // Empty when the line gives no wait that can be used, even though the capability was
    // announced.
    std::optional<long> seconds;
    bool perUser;
};

void PrintTo(const LoginDelayCase& c, std::ostream* os)
{
    *os << c.name;
}

// A usable wait runs from 1 to 86400 seconds. 86401 is dropped rather than cut down to a day, and
// 99999999999 must not wrap into a small number where long has 32 bits.
const LoginDelayCase kLoginDelayCases[] = {
    {"seconds", "LOGIN-DELAY 900\r\n", 900, false},
    {"per_user_before_login", "login-delay 900 user\r\n", 900, true},
    {"no_number", "LOGIN-DELAY\r\n", std::nullopt, false},
    {"zero_is_no_delay", "LOGIN-DELAY 0\r\n", std::nullopt, false},
    {"negative", "LOGIN-DELAY -60\r\n", std::nullopt, false},
    {"not_a_number", "LOGIN-DELAY soon\r\n", std::nullopt, false},
    {"a_day", "LOGIN-DELAY 86400\r\n", 86400, false},
    {"beyond_a_day", "LOGIN-DELAY 86401\r\n", std::nullopt, false},
    {"beyond_32_bits", "LOGIN-DELAY 99999999999\r\n", std::nullopt, false},
};

class LoginDelayLines : public ::testing::TestWithParam<LoginDelayCase> {};

TEST_P(LoginDelayLines, SecondsWhenTheyMeanAWait)
{
    const LoginDelayCase& c = GetParam();
    ovrilo::Pop3Capabilities capabilities;
    capabilities.Add(c.line);
    // True for every row, the malformed ones too: that the server announced a delay is kept apart
    // from whether its length is known.
    EXPECT_TRUE(capabilities.loginDelay);
    EXPECT_EQ(capabilities.loginDelaySeconds, c.seconds);
    EXPECT_EQ(capabilities.loginDelayPerUser, c.perUser);
}

INSTANTIATE_TEST_SUITE_P(, LoginDelayLines, ::testing::ValuesIn(kLoginDelayCases),
                         NameOf<LoginDelayCase>);

// A server may repeat SASL lines without end; what is kept stays within the bounds, the
// first mechanisms are the ones kept, and each is kept once.
TEST(Capabilities, RepeatedSaslLinesAreBounded)
{
    ovrilo::Pop3Capabilities c;
    c.Add("STLS\r\n");
    // The first line adds M0 and PLAIN; each later one can add only its own M, since PLAIN is
    // there already. The list starts M0, PLAIN, M1, M2, so from M1 on a mechanism stands one place
    // after its number.
    for (int i = 0; i < 200000; ++i) c.Add("SASL M" + std::to_string(i) + " PLAIN\r\n");
    c.Add("PIPELINING\r\n");  // beyond the line bound: not taken
    EXPECT_TRUE(c.cut);
    EXPECT_TRUE(c.stls);
    EXPECT_FALSE(c.pipelining);
    // Stops the test on a wrong size, before the elements are read by index.
    ASSERT_EQ(c.sasl.size(), ovrilo::Pop3Capabilities::kMaxSaslMechanisms);
    EXPECT_EQ(c.sasl[0], "M0");
    EXPECT_EQ(c.sasl[1], "PLAIN");
    EXPECT_EQ(c.sasl[2], "M1");
    // M63 would stand at index 64, so this expects a bound of at most 64 mechanisms.
    EXPECT_FALSE(c.OffersSasl("M63"));
}

// 1500 mentions leave two entries, as "plain" and "PLAIN" are one mechanism. Repeats must not use
// up the mechanism bound, and 500 lines must stay within the line bound, or cut would be set.
TEST(Capabilities, RepeatedMechanismsAreKeptOnceAndCutNothing)
{
    ovrilo::Pop3Capabilities c;
    for (int i = 0; i < 500; ++i) c.Add("SASL PLAIN plain LOGIN\r\n");
    EXPECT_EQ(c.sasl, (std::vector<std::string>{"PLAIN", "LOGIN"}));
    EXPECT_FALSE(c.cut);
}

// Response codes (RFC 2449, 8; RFC 3206) of refusals, as the windows explain them.
struct CodeCase {
    const char* name;
    std::string reply;
    ovrilo::ResponseCode code;
};

void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.name;
}

using C = ovrilo::ResponseCode;
// The code must follow "-ERR" after exactly one blank and close before the line end. Levels are
// compared whole, from the left: [SYS/TEMP/DISK] is unknown as it stands and falls back to
// SYS/TEMP, but [SYS/OTHER] falls back to SYS, which is no code. An empty level spoils the whole
// code, so [AUTH/] does not count as AUTH.
const CodeCase kCodeCases[] = {
    {"login_delay", "-ERR [LOGIN-DELAY] wait a while\r\n", C::LoginDelay},
    {"in_use", "-ERR [IN-USE] Mailbox locked by another session\r\n", C::InUse},
    {"sys_temp", "-ERR [SYS/TEMP] Try again later\r\n", C::SysTemp},
    {"sys_perm", "-ERR [SYS/PERM] Account disabled\r\n", C::SysPerm},
    {"auth", "-ERR [AUTH] Authentication failed.\r\n", C::Auth},
    {"without_case", "-ERR [in-use] locked\r\n", C::InUse},
    {"detail_falls_back_to_its_parent", "-ERR [SYS/TEMP/DISK] full\r\n", C::SysTemp},
    {"auth_detail", "-ERR [AUTH/EXPIRED] old password\r\n", C::Auth},
    {"bare_lf", "-ERR [AUTH] no\n", C::Auth},
    {"no_line_end", "-ERR [LOGIN-DELAY]", C::LoginDelay},
    {"no_text_after", "-ERR [IN-USE]\r\n", C::InUse},
    {"sys_alone_says_not_which", "-ERR [SYS] trouble\r\n", C::None},
    {"sys_of_another_kind", "-ERR [SYS/OTHER] trouble\r\n", C::None},
    {"unknown_code", "-ERR [UTF8] no\r\n", C::None},
    {"longer_name_is_another", "-ERR [AUTHX] no\r\n", C::None},
    {"prefix_is_another", "-ERR [IN-USER] no\r\n", C::None},
    {"no_code", "-ERR Authentication failed (bad password?)\r\n", C::None},
    {"code_not_first", "-ERR bad [AUTH]\r\n", C::None},
    {"unclosed", "-ERR [AUTH no\r\n", C::None},
    {"empty_code", "-ERR [] no\r\n", C::None},
    {"empty_level", "-ERR [SYS//TEMP] no\r\n", C::None},
    {"trailing_slash", "-ERR [AUTH/] no\r\n", C::None},
    {"blank_inside", "-ERR [SYS TEMP] no\r\n", C::None},
    {"closed_after_the_line_end", "-ERR [AUTH\r\n] no\r\n", C::None},
    {"positive_has_none", "+OK [IN-USE] odd\r\n", C::None},
    {"continuation_has_none", "+ [AUTH]\r\n", C::None},
    {"two_blanks", "-ERR  [AUTH] no\r\n", C::None},
    {"empty", "", C::None},
};

class ResponseCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ResponseCodes, ReadFromTheReply)
{
    EXPECT_EQ(ovrilo::ResponseCodeOf(GetParam().reply), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(, ResponseCodes, ::testing::ValuesIn(kCodeCases), NameOf<CodeCase>);

TEST(SaslMessages, FixedFormats)
{
    // The leading NUL follows an empty authorization identity. The length 7 counts both NULs: 1 +
    // 3 + 1 + 2.
    EXPECT_EQ(ovrilo::PlainMessage("joe", "pw"), std::string("\0joe\0pw", 7));
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x01auth" would swallow the "a".
    EXPECT_EQ(ovrilo::XOAuth2Message("joe@example.com", "tok"),
              "user=joe@example.com\x01"
              "auth=Bearer tok\x01\x01");
    EXPECT_EQ(ovrilo::OAuthBearerMessage("joe@example.com", "tok"),
              "n,a=joe@example.com,\x01"
              "auth=Bearer tok\x01\x01");
    // RFC 7628, 3.1: the GS2 header escapes what would end its fields.
    EXPECT_EQ(ovrilo::OAuthBearerMessage("a=b,c", "t"),
              "n,a=a=3Db=2Cc,\x01"
              "auth=Bearer t\x01\x01");
    // What ends a refused token's exchange: the Base64 of it is what goes on the wire.
    EXPECT_EQ(ovrilo::EncodeBase64(ovrilo::kXOAuth2ErrorAnswer), "");
    // The answer is the single byte 0x01: its six-bit values are 0 and 16, A and Q, and two pads
    // fill the group.
    EXPECT_EQ(ovrilo::EncodeBase64(ovrilo::kOAuthBearerErrorAnswer), "AQ==");
}

struct StampCase {
    const char* name;
    std::string greeting;
    std::optional<std::string> stamp;
};

void PrintTo(const StampCase& c, std::ostream* os)
{
    *os << c.name;
}

// The stamp keeps its angle brackets, since APOP hashes them along with the rest. A pair without
// "@" is passed over, so "<x> <1.2@h>" gives the second, and a new "<" starts again, so "<a<1@h>"
// gives "<1@h>".
const StampCase kStampCases[] = {
    {"rfc_example", "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
     "<1896.697170952@dbc.mtview.ca.us>"},
    {"none", "+OK ready\r\n", std::nullopt},
    {"brackets_without_at", "+OK <ready> now\r\n", std::nullopt},
    {"second_one_with_at", "+OK <x> <1.2@h>\r\n", "<1.2@h>"},
    {"unclosed", "+OK <1.2@h\r\n", std::nullopt},
    {"nested_open_takes_the_inner", "+OK <a<1@h>\r\n", "<1@h>"},
};

class ApopStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(ApopStamp, Found)
{
    EXPECT_EQ(ovrilo::ApopTimestamp(GetParam().greeting), GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(, ApopStamp, ::testing::ValuesIn(kStampCases), NameOf<StampCase>);

// SCRAM's server-first-message as the client checks it before deriving a key: the
// iteration count within kMinScramIterations..kMaxScramIterations, the rest in form.
struct ServerFirstCase {
    const char* name;
    std::string message;
    uint32_t iterations;  // 0: refused
    std::string why;      // a part of the reason when refused
};

void PrintTo(const ServerFirstCase& c, std::ostream* os)
{
    *os << c.name;
}

// The limit itself passes and one more is refused. A count too long for 64 bits must be reported
// as too many, with its digits as sent, and not as a malformed number. An extension is ignored
// after the count, but "m=" in front is refused, since it marks one the client must understand.
const ServerFirstCase kServerFirstCases[] = {
    {"rfc_7677_example",
     "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", 4096,
     ""},
    {"highest_allowed", "r=a,s=c2FsdA==,i=5000000", 5000000, ""},
    {"extension_after_the_count", "r=a,s=c2FsdA==,i=4096,x=more", 4096, ""},
    {"one_above_the_highest", "r=a,s=c2FsdA==,i=5000001", 0, "5000001 SCRAM iterations, more than"},
    {"count_past_64_bits", "r=a,s=c2FsdA==,i=123456789012345678901234567890", 0,
     "123456789012345678901234567890 SCRAM iterations, more than"},
    {"negative_count", "r=a,s=c2FsdA==,i=-4096", 0, "\"-4096\" is not a number"},
    {"empty_count", "r=a,s=c2FsdA==,i=", 0, "\"\" is not a number"},
    {"mandatory_extension_first", "m=ext,r=a,s=c2FsdA==,i=4096", 0, "not of the form"},
    {"empty_nonce", "r=,s=c2FsdA==,i=4096", 0, "not of the form"},
    {"salt_not_base64", "r=a,s=*,i=4096", 0, "salt is not Base64"},
    {"count_before_salt", "r=a,i=4096,s=c2FsdA==", 0, "not of the form"},
};

class ScramServerFirstMessage : public ::testing::TestWithParam<ServerFirstCase> {};

TEST_P(ScramServerFirstMessage, ParsedOrRefusedWithTheReason)
{
    const ServerFirstCase& c = GetParam();
    std::string why;
    const auto first = ovrilo::ParseScramServerFirst(c.message, why);
    // Refused rows need a non-empty reason: searching for an empty string succeeds at once and
    // would check nothing. The return keeps the empty result from being read below.
    if (c.iterations == 0) {
        EXPECT_FALSE(first);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        return;
    }
    ASSERT_TRUE(first) << why;
    EXPECT_EQ(first->iterations, c.iterations);
    // The expected nonce is cut from the message itself: for "r=a,s=..." the comma is at 3, so one
    // character from index 2. This works only while accepted rows begin with "r=".
    EXPECT_EQ(first->nonce, c.message.substr(2, c.message.find(',') - 2));
}

INSTANTIATE_TEST_SUITE_P(, ScramServerFirstMessage, ::testing::ValuesIn(kServerFirstCases),
                         NameOf<ServerFirstCase>);

TEST(ScramServerFinal, ErrorsInWords)
{
    // Known error values are put into words with the value itself in brackets. In the next case
    // ",x=1" shows that the value ends at the comma.
    EXPECT_EQ(ovrilo::ScramServerError("e=invalid-proof"), "the password is wrong (invalid-proof)");
    EXPECT_EQ(ovrilo::ScramServerError("e=no-resources,x=1"),
              "it has no resources for a login now (no-resources)");
    // A value of the server's own, shown as printable ASCII only.
    EXPECT_EQ(ovrilo::ScramServerError("e=try\x1b[2J later"), "its reason is \"try?[2J later\"");
    // "v=" carries the server's signature, the other form of the final message, so there is no
    // error to report.
    EXPECT_EQ(ovrilo::ScramServerError("v=c2ln"), std::nullopt);
}

}  // namespace
