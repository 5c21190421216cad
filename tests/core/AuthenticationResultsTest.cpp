// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AuthenticationResults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/UnfoldedHeader.h"

using ovrilo::AuthResult;
using ovrilo::AuthResultsField;
using ovrilo::ReadAuthenticationResults;
using ovrilo::ReadServerVerdicts;
using ovrilo::ServerVerdicts;

namespace {

// A field in one line: "ID vN [none]: method=result(domain) ...", so that a table row
// shows the whole reading at a glance.
std::string Described(const AuthResultsField& field)
{
    // The version is printed for a refused field too, so such a row reads " v1:": an empty id, the
    // version left at 1 and no results.
    std::string text = field.authservId + " v" + std::to_string(field.version);
    if (field.none) text += " none";
    text += ":";
    // Results are printed in the order they were read, so a table row pins the order as well.
    // Reasons and properties are not shown; KeepsReasonsPropertiesAndVersion checks those.
    for (const AuthResult& r : field.results) {
        text += " " + r.method + "=" + r.result;
        if (!r.domain.empty()) text += "(" + r.domain + ")";
    }
    return text;
}

// One row of the reading table: the text after the field's colon, folds and leading blank
// included, and what Described() must make of it.
struct FieldCase {
    // Used as the test's name by the suite below, so it has to be unique and made of letters,
    // digits and underscores.
    const char* name;
    const char* value;
    const char* described;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FieldCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

const FieldCase kFieldCases[] = {
    // RFC 8601, appendix B, each example's value as it stands there (folded lines joined).
    {"Rfc8601B2NothingChecked", " example.org 1; none", "example.org v1 none:"},
    {"Rfc8601B3OneCheck", " example.com;\r\n          spf=pass smtp.mailfrom=example.net",
     "example.com v1: spf=pass(example.net)"},
    {"Rfc8601B4SeveralChecks",
     " example.com;\r\n          auth=pass (cram-md5) smtp.auth=sender@example.net;\r\n"
     "          spf=pass smtp.mailfrom=example.net",
     "example.com v1: auth=pass spf=pass(example.net)"},
    {"Rfc8601B4Iprev", " example.com; iprev=pass\r\n          policy.iprev=192.0.2.200",
     "example.com v1: iprev=pass"},
    {"Rfc8601B5DkimGoodSignature",
     " example.com;\r\n          dkim=pass (good signature) header.d=example.com",
     "example.com v1: dkim=pass(example.com)"},
    {"Rfc8601B6ReasonsAndIdentities",
     " example.com;\r\n      dkim=pass reason=\"good signature\"\r\n"
     "        header.i=@mail-router.example.net;\r\n      dkim=fail reason=\"bad signature\"\r\n"
     "        header.i=@newyork.example.com",
     "example.com v1: dkim=pass(mail-router.example.net) dkim=fail(newyork.example.com)"},
    {"Rfc8601B7CommentHeavy",
     " foo.example.net (foobar) 1 (baz);\r\n"
     "    dkim (Because I like it) / 1 (One yay) = (wait for it) fail\r\n"
     "      policy (A dot can go here) . (like that) expired\r\n"
     "      (this surprised me) = (as I wasn't expecting it) 1362471462",
     "foo.example.net v1: dkim=fail"},
    // As receiving servers write them.
    {"ThreeMethodsOfOneServer",
     " mx.example.net; spf=pass smtp.mailfrom=example.org; dkim=fail (bad signature) "
     "header.d=example.org; dmarc=fail (p=reject) header.from=example.org",
     "mx.example.net v1: spf=pass(example.org) dkim=fail(example.org) dmarc=fail(example.org)"},
    {"LetterCaseOfMethodsResultsAndDomains",
     " MX.Example.NET; DMARC=FAIL header.from=PayPal.COM; SPF=SoftFail smtp.mailfrom=X@Bad.Example",
     "MX.Example.NET v1: dmarc=fail(paypal.com) spf=softfail(bad.example)"},
    {"SpfByHeloWhenNoMailFrom", " mx; spf=none smtp.helo=relay.example.org",
     "mx v1: spf=none(relay.example.org)"},
    {"DkimDomainBeforeIdentity", " mx; dkim=pass header.i=@sub.example.org header.d=example.org",
     "mx v1: dkim=pass(example.org)"},
    {"MethodVersionAndSignatureWithSlashes",
     " mx; dkim/1=pass header.d=example.org header.b=ab/c+d=", "mx v1: dkim=pass(example.org)"},
    {"QuotedIdAndQuotedValues",
     " \"mx.example.net\"; dmarc=pass header.from=\"exa\\\"mple.org\"; "
     "spf=pass smtp.mailfrom=\"john doe\"@example.org",
     "mx.example.net v1: dmarc=pass(exa\"mple.org) spf=pass(example.org)"},
    {"NestedCommentsWithQuotedPairs",
     " mx (a (nested \\) still inside) comment); dmarc=fail (p=reject; dis=none) "
     "header.from=example.org",
     "mx v1: dmarc=fail(example.org)"},
    {"UnknownMethodsKeptByName", " mx; arc=pass (i=1) smtp.remote-ip=192.0.2.1; x-foo=bar",
     "mx v1: arc=pass x-foo=bar"},
    {"BrokenResinfoSkippedTheRestRead",
     " mx; =pass; spf pass; dkim=; dmarc=fail header.from=example.org",
     "mx v1: dmarc=fail(example.org)"},
    {"BrokenPropertyEndsPropertiesResultStands",
     " mx; dmarc=fail header.from=example.org garbage; spf=pass",
     "mx v1: dmarc=fail(example.org) spf=pass"},
    {"SemicolonInsideCommentOrQuotesIsNoSeparator",
     " mx; dmarc=fail reason=\"a; b\" (c; d=e) header.from=example.org",
     "mx v1: dmarc=fail(example.org)"},
    {"UnterminatedCommentEndsTheValue", " mx; dmarc=pass (never closed; spf=pass",
     "mx v1: dmarc=pass"},
    {"UnterminatedQuoteEndsTheValue", " mx; dmarc=pass reason=\"never; spf=pass",
     "mx v1: dmarc=pass"},
    {"NoAuthservIdIsNoField", " ; spf=pass smtp.mailfrom=example.org", " v1:"},
    {"EmptyValue", "", " v1:"},
    {"StrayParenthesisWhereTheIdGoes", ") mx; spf=pass", " v1:"},
    {"WordsWhereTheVersionGoesIsNoField", " mx bogus; spf=pass", " v1:"},
};

// Needs no members: it just ties the parameter type to the suite's name.
class AuthResultsTable : public testing::TestWithParam<FieldCase> {};

TEST_P(AuthResultsTable, ReadsTheField)
{
    // The left side is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(Described(ReadAuthenticationResults(GetParam().value)), GetParam().described);
}

// The generator puts the row's name into the test's name, so a failure or a filter points at the
// row and not at its index.
INSTANTIATE_TEST_SUITE_P(Fields, AuthResultsTable, testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the parts that Described() does not print: the reason and the split of a property into
// type, name and value.
TEST(AuthResults, KeepsReasonsPropertiesAndVersion)
{
    // The version is 2 here because 1 is also what a field without a version gives; a reader that
    // skipped the number would otherwise pass.
    const AuthResultsField field = ReadAuthenticationResults(
        " foo.example.net (foobar) 2 (baz);\r\n"
        "    dkim (Because I like it) / 1 (One yay) = (wait for it) fail\r\n"
        "      policy (A dot can go here) . (like that) expired\r\n"
        "      (this surprised me) = (as I wasn't expecting it) 1362471462;"
        " dkim=fail reason=\"bad signature\" header.i=@newyork.example.com");
    EXPECT_EQ(field.version, 2);
    // These size checks are ASSERTs because the lines below index into the vectors and would read
    // past the end after a mere EXPECT.
    ASSERT_EQ(field.results.size(), 2U);
    ASSERT_EQ(field.results[0].properties.size(), 1U);
    // The property is scattered over two lines with comments between its parts. Once comments and
    // blanks are gone it is "policy.expired=1362471462", and each part must come out bare.
    EXPECT_EQ(field.results[0].properties[0].type, "policy");
    EXPECT_EQ(field.results[0].properties[0].property, "expired");
    EXPECT_EQ(field.results[0].properties[0].value, "1362471462");
    // The quotes belong to the syntax and not to the reason, so they are gone.
    EXPECT_EQ(field.results[1].reason, "bad signature");
}

// One limit each for results per field, properties per result and bytes per word. Input beyond a
// limit is cut off there, and the field is still read.
TEST(AuthResults, OutputStaysBoundedWhateverTheInput)
{
    // Offers 1,002 results: a thousand of SPF, one of DKIM with 100 properties, and one of DMARC
    // with a domain of 10,000 bytes.
    std::string value = " mx";
    for (int i = 0; i < 1000; ++i) value += "; spf=pass smtp.mailfrom=example.org";
    value += "; dkim=pass";
    for (int i = 0; i < 100; ++i) value += " header.x" + std::to_string(i) + "=v";
    value += "; dmarc=pass header.from=" + std::string(10'000, 'a');
    const AuthResultsField field = ReadAuthenticationResults(value);
    EXPECT_EQ(field.results.size(), ovrilo::kMaxAuthResultsPerField);

    // Starting at " header.x0" leaves out the thousand SPF results. With them in front, the limit
    // on results could drop the DKIM and DMARC results before the other two limits were reached.
    const AuthResultsField wide = ReadAuthenticationResults(
        " mx; dkim=pass" + std::string(value.substr(value.find(" header.x0"))));
    // DMARC still has to be there: properties beyond the limit must not swallow the result that
    // follows them.
    ASSERT_EQ(wide.results.size(), 2U);
    EXPECT_EQ(wide.results[0].properties.size(), ovrilo::kMaxAuthPropertiesPerResult);
    // The overlong domain is shortened to the limit, not thrown away.
    EXPECT_EQ(wide.results[1].domain.size(), ovrilo::kMaxAuthWordBytes);
}

TEST(AuthResults, DeepCommentNestingIsReadWithoutRecursion)
{
    // 200,001 parentheses open and as many close. A reader that called itself for each level could
    // run out of stack here. A level count that was off by one would end the comment in the wrong
    // place and lose the DMARC result behind it.
    const std::string deep = " mx (" + std::string(200'000, '(') + std::string(200'000, ')') +
                             "); dmarc=fail header.from=example.org";
    EXPECT_EQ(Described(ReadAuthenticationResults(deep)), "mx v1: dmarc=fail(example.org)");
}

// --- The server's verdicts of one message, and whom to believe.

std::string Checks(const ServerVerdicts& verdicts)
{
    // Unlike Described(), this prints the parentheses even around an empty domain, as in
    // "spf=fail()@mx", and names the server behind each check, since checks of several fields end
    // up in one list.
    std::string text;
    for (const ovrilo::ServerCheck& c : verdicts.checks) {
        if (!text.empty()) text += " ";
        text += c.method + "=" + c.result + "(" + c.domain + ")@" + c.authserv;
    }
    return text;
}

// One message header and what may be believed of it. The two expectations are separate because a
// header can carry checks, a spam flag, both or neither.
struct VerdictCase {
    const char* name;
    // Lines as received, one string each, so a folded field takes several entries. The "." line
    // ends the header, and nothing after it is read.
    std::vector<std::string> header;
    // Empty: the fields above the first Received line count. Otherwise the fields with this server
    // id count, wherever they stand; case and surrounding blanks make no difference, so "
    // mx.example.net " matches "MX.example.net".
    const char* trusted;
    const char* checks;
    const char* spamField;  // empty: no flag
};

void PrintTo(const VerdictCase& c, std::ostream* os)
{
    *os << c.name;
}

// The dividing line of the rows without a trusted id: what stands below the topmost Received was
// already in the message when it arrived.
const std::string kReceived = "Received: from relay.example.org by mx.example.net; 1 Jan 2026";
// Carries the same server id as kOwnFail on purpose, so the id cannot tell the two apart and their
// position has to.
const std::string kForgedPass =
    "Authentication-Results: mx.example.net; dmarc=pass header.from=paypal.com";
const std::string kOwnFail =
    "Authentication-Results: mx.example.net; dmarc=fail (p=reject) header.from=paypal.com";

// The spam rows fix how much of a field is quoted: "X-Spam-Status: Yes, score=7.3 ..." is reported
// as "X-Spam-Status: Yes", without the details. An SCL of 7 counts as spam, while 1, -1 and 55 do
// not, and "YESTERDAY" is not taken for a "YES". The row with a line lacking a colon matters too:
// joined to the SPF field above, its continuation would add a DMARC pass.
const VerdictCase kVerdictCases[] = {
    {"OwnFailAboveReceivedCountsForgedPassBelowNot",
     {kOwnFail, kReceived, kForgedPass, "Subject: hi", "."},
     "",
     "dmarc=fail(paypal.com)@mx.example.net",
     ""},
    {"ForgedPassBelowReceivedIgnoredAlone",
     {"Return-Path: <x@paypal.com>", kReceived, kForgedPass, "."},
     "",
     "",
     ""},
    {"FoldedFieldAboveReceived",
     {"Authentication-Results: mx.example.net;", "\tspf=pass smtp.mailfrom=example.org;",
      " dkim=pass header.d=example.org", kReceived, "."},
     "",
     "spf=pass(example.org)@mx.example.net dkim=pass(example.org)@mx.example.net",
     ""},
    {"NoReceivedAtAllEveryFieldIsAbove",
     {kOwnFail, "Subject: x", "X-Spam-Flag: YES", "."},
     "",
     "dmarc=fail(paypal.com)@mx.example.net",
     "X-Spam-Flag: YES"},
    {"TrustedIdCountsBelowReceivedOthersNever",
     {kReceived, "Authentication-Results: MX.example.net; dmarc=fail header.from=paypal.com",
      "Authentication-Results: evil.example; dmarc=pass header.from=paypal.com", kReceived, "."},
     " mx.example.net ",
     "dmarc=fail(paypal.com)@MX.example.net",
     ""},
    {"TrustedIdIgnoresAnUntrustedFieldEvenAtTheTop",
     {"Authentication-Results: relay.example; dmarc=pass header.from=paypal.com", kReceived, "."},
     "mx.example.net",
     "",
     ""},
    {"ContinuationAfterANonFieldLineDoesNotJoinTheFieldAbove",
     {"Authentication-Results: mx.example.net; spf=pass smtp.mailfrom=example.org",
      "garbage without a colon", " ; dmarc=pass header.from=paypal.com", kReceived, "."},
     "",
     "spf=pass(example.org)@mx.example.net",
     ""},
    {"DotStuffingUndoneAndHeaderEndsAtTheDot",
     {"Authentication-Results: mx.example.net; dmarc=fail header.from=..example.org", ".",
      "X-Spam-Flag: YES"},
     "",
     "dmarc=fail(..example.org)@mx.example.net",
     ""},
    {"LineEndsLeftOnLinesAreTolerated",
     {"X-Spam-Flag: YES\r\n", "Authentication-Results: mx; spf=fail\r\n", ".\r\n"},
     "",
     "spf=fail()@mx",
     "X-Spam-Flag: YES"},
    {"SpamFlagBelowReceivedIgnored", {kReceived, "X-Spam-Flag: YES", "."}, "", "", ""},
    {"SpamFlagNoMeansNothing",
     {"X-Spam-Flag: NO", "X-Spam-Status: No, score=1.0", "."},
     "",
     "",
     ""},
    {"SpamAssassinStatus",
     {"X-Spam-Status: Yes, score=7.3 required=5.0 tests=BAYES_99", kReceived, "."},
     "",
     "",
     "X-Spam-Status: Yes"},
    {"RspamdSpam", {"X-Spam: Yes", "."}, "", "", "X-Spam: Yes"},
    {"RspamdResult",
     {"X-Spamd-Result: default: True [12.40 / 15.00];", "\tBAYES_SPAM(5.10)[99.99%]", "."},
     "",
     "",
     "X-Spamd-Result: default: True"},
    {"RspamdResultFalse", {"X-Spamd-Result: default: False [1.40 / 15.00]", "."}, "", "", ""},
    {"ExchangeSclFiveAndAbove",
     {"X-MS-Exchange-Organization-SCL: 7", "."},
     "",
     "",
     "X-MS-Exchange-Organization-SCL: 7"},
    {"ExchangeSclBelowFive",
     {"X-MS-Exchange-Organization-SCL: 1", "X-MS-Exchange-Organization-SCL: -1",
      "X-MS-Exchange-Organization-SCL: 55", "."},
     "",
     "",
     ""},
    {"YesAsPartOfAnotherWordIsNoFlag",
     {"X-Spam-Flag: YESTERDAY", "X-Spam: Yesno", "."},
     "",
     "",
     ""},
};

class ServerVerdictTable : public testing::TestWithParam<VerdictCase> {};

TEST_P(ServerVerdictTable, ReadsOnlyTheServersOwnWord)
{
    const VerdictCase& c = GetParam();
    const ServerVerdicts verdicts = ReadServerVerdicts(c.header, c.trusted);
    EXPECT_EQ(Checks(verdicts), c.checks);
    // The flag and the quoted field must agree. The first character of the expected text tells
    // whether there is one, so rows give "" and never a null pointer.
    EXPECT_EQ(verdicts.spam, *c.spamField != '\0');
    EXPECT_EQ(verdicts.spamField, c.spamField);
}

INSTANTIATE_TEST_SUITE_P(Headers, ServerVerdictTable, testing::ValuesIn(kVerdictCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerVerdicts, ChecksStayBoundedOverManyFields)
{
    // 100 fields of three checks offer 300. The limit tested is the one over the whole header:
    // three results fit in a single field, as ThreeMethodsOfOneServer shows. There is no Received
    // line, so position rules out none of them.
    std::vector<std::string> header;
    for (int i = 0; i < 100; ++i)
        header.push_back("Authentication-Results: mx; spf=pass; dkim=pass; dmarc=pass");
    header.push_back(".");
    EXPECT_EQ(ReadServerVerdicts(header, "").checks.size(), ovrilo::kMaxServerChecks);
}

TEST(UnfoldedHeader, FieldsInOrderWithBlanksKept)
{
    // Each line is a case: a blank before the colon, a continuation, a value of one blank, a
    // missing name, and an empty line that ends the header, so "After" is never reached.
    const std::vector<ovrilo::UnfoldedField> fields =
        ovrilo::UnfoldHeader({"Subject : a", "\tb", "X: ", ":no name", "", "After: empty line"});
    ASSERT_EQ(fields.size(), 2U);
    EXPECT_EQ(fields[0].name, "Subject");
    // The line break goes but the tab that began the continuation stays: " a" and "\tb" give "
    // a\tb". The name, in contrast, loses the blank before its colon.
    EXPECT_EQ(fields[0].value, " a\tb");
    EXPECT_EQ(fields[1].name, "X");
    EXPECT_EQ(fields[1].value, " ");
}

}  // namespace
