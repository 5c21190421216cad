// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/TriageRules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using ovrilo::TriageCause;
using ovrilo::TriageFate;
using ovrilo::TriageVerdict;
using ovrilo::triage::PreparedRow;
using ovrilo::triage::RowFacts;
using ovrilo::triage::RuleError;
using ovrilo::triage::RuleErrorKindName;
using ovrilo::triage::SenderAddressOf;
using ovrilo::triage::TriageRules;
using ovrilo::triage::WithSenderRules;

namespace {

// Every rule and every refusal of a file, one a line: "3 junk [Work] size above 5M",
// "4 ! missing value: sender".
std::string Described(const TriageRules& rules)
{
    std::string text;
    for (const TriageRules::Rule& rule : rules.Rules()) {
        text += std::to_string(rule.line) + (rule.action == TriageFate::Keep ? " keep " : " junk ");
        // The scope is shown only for a rule bound to an account, so an expected line without
        // brackets also proves that the rule applies to every account.
        if (!rules.ScopeOf(rule).empty()) text += "[" + std::string(rules.ScopeOf(rule)) + "] ";
        text += rule.written + "\n";
    }
    for (const RuleError& error : rules.Errors()) {
        text += std::to_string(error.line) + " ! " + std::string(RuleErrorKindName(error.kind));
        // An error may carry no token. "account Work" ends where the action should stand, which
        // leaves nothing to quote, and the line reads just "1 ! unknown action".
        if (!error.token.empty()) text += ": " + error.token;
        text += "\n";
    }
    return text;
}

// One rules file and the text that Described() must give for it. The file is a std::string because
// some cases are put together at run time, such as the line with 70,000 letters.
struct ParseCase {
    const char* name;
    std::string file;
    const char* described;
};

// GoogleTest finds this overload through the parameter's type and prints the case name when a test
// fails, instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

const ParseCase kParseCases[] = {
    {"FriendAndBlockedDomain", "keep sender carol@example.org\njunk sender @Spam.Example\n",
     "1 keep sender carol@example.org\n2 junk sender @Spam.Example\n"},
    {"CommentsAndBlankLinesKeepLineNumbers",
     "# my rules\n\n   # indented comment\n\t\njunk spam-flag\n", "5 junk spam-flag\n"},
    {"AccountScopeAndSizeUnits",
     "account \"Home Mail\" junk size above 5m\naccount Work keep size below 12KB\n",
     "1 junk [Home Mail] size above 5M\n2 keep [Work] size below 12K\n"},
    {"QuotedTextWithEscapesOtherBackslashesStay",
     "keep header Subject contains \"say \\\"hi\\\" \\\\ \\d\"",
     "1 keep header Subject contains \"say \\\"hi\\\" \\\\ \\\\d\"\n"},
    {"HeaderAnyFieldRegexAndNameWithColon",
     "junk header * matches \"^viagra\\d+\"\nkeep header List-Id: contains project",
     "1 junk header * matches \"^viagra\\\\d+\"\n2 keep header List-Id contains \"project\"\n"},
    {"ServerChecksWithAndWithoutDomain",
     "keep dkim pass example.org\njunk spf fail\njunk DMARC FAIL @PayPal.com\n",
     "1 keep dkim pass example.org\n2 junk spf fail\n3 junk dmarc fail paypal.com\n"},
    {"FilterVerdicts", "junk filter spam\nkeep filter HAM\njunk filter unsure\n",
     "1 junk filter spam\n2 keep filter ham\n3 junk filter unsure\n"},
    {"KeywordsWithoutCaseValuesAsWritten", "KEEP Sender A@B.Example",
     "1 keep sender A@B.Example\n"},
    {"ByteOrderMarkAndCrLf", "\xEF\xBB\xBFkeep sender a@b.example\r\n\r\njunk spam-flag\r\n",
     "1 keep sender a@b.example\n3 junk spam-flag\n"},
    {"UnknownAction", "delete sender x@y.example", "1 ! unknown action: delete\n"},
    {"QuotedKeywordIsNoKeyword", "\"keep\" sender x@y.example", "1 ! unknown action: keep\n"},
    {"ActionAlone", "keep", "1 ! missing value: keep\n"},
    {"AccountAlone", "account", "1 ! missing value: account\n"},
    {"ScopeWithoutAction", "account Work", "1 ! unknown action\n"},
    {"UnknownCondition", "keep colour red", "1 ! unknown condition: colour\n"},
    {"SenderWithoutValue", "keep sender", "1 ! missing value: sender\n"},
    {"SenderBadValues", "keep sender a@\nkeep sender @\nkeep sender .example.org\n",
     "1 ! bad value: a@\n2 ! bad value: @\n3 ! bad value: .example.org\n"},
    {"HeaderMissingParts", "keep header\nkeep header Subject\nkeep header Subject contains\n",
     "1 ! missing value: header\n2 ! missing value: Subject\n3 ! missing value: contains\n"},
    {"HeaderBadOperatorAndName", "keep header Subject is x\nkeep header Sub:ject contains x\n",
     "1 ! bad value: is\n2 ! bad value: Sub:ject\n"},
    {"BadNumbers",
     "keep size above lots\nkeep size above 99999999999999999\nkeep size above 5G\n"
     "keep size above \"5\"\nkeep size above 2000000000000M\n",
     "1 ! bad number: lots\n2 ! bad number: 99999999999999999\n3 ! bad number: 5G\n"
     "4 ! bad number: 5\n5 ! bad number: 2000000000000M\n"},
    {"SizeDirection", "keep size sideways 5\nkeep size above\n",
     "1 ! bad value: sideways\n2 ! missing value: above\n"},
    {"BadRegexes",
     "keep header Subject matches \"([a-z\"\nkeep header * matches \"(*LIMIT_MATCH=99999999)a\"\n",
     "1 ! bad regular expression: ([a-z\n2 ! bad regular expression: (*LIMIT_MATCH=99999999)a\n"},
    {"UnterminatedQuote", "keep header Subject contains \"open",
     "1 ! unterminated quote: \"open\n"},
    {"TrailingWords", "keep spam-flag now\nkeep filter ham please\nkeep dmarc pass a.example b\n",
     "1 ! trailing words: now\n2 ! trailing words: please\n3 ! trailing words: b\n"},
    {"BadCheckAndFilterValues", "keep dmarc maybe\nkeep spf\njunk filter spammy\n",
     "1 ! bad value: maybe\n2 ! missing value: spf\n3 ! bad value: spammy\n"},
    {"NotUtf8", "keep sender \xFF@x.example\nkeep sender ok@x.example",
     "2 keep sender ok@x.example\n1 ! not UTF-8\n"},
    {"TrailingCommentIsNoComment", "keep spam-flag # from the server", "1 ! trailing words: #\n"},
    {"BadLinesRefusedTheRestApply",
     "keep sender carol@example.org\nkeep sendr bob@example.org\n\njunk size above 5M\nkeep\n",
     "1 keep sender carol@example.org\n4 junk size above 5M\n2 ! unknown condition: sendr\n"
     "5 ! missing value: keep\n"},
    {"LineTooLong", "keep sender " + std::string(70'000, 'a') + "@x.example\njunk spam-flag",
     "2 junk spam-flag\n1 ! line too long\n"},
    {"LongTokenCutInTheError", "frobnicate" + std::string(100, 'x'),
     "1 ! unknown action: frobnicate"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"},
};

class RuleParseTable : public testing::TestWithParam<ParseCase> {};

// Comparing the whole description at once also catches an extra rule, a missing error or a shifted
// line number, which separate checks of single rules could miss.
TEST_P(RuleParseTable, RulesAndRefusals)
{
    EXPECT_EQ(Described(TriageRules::Parse(GetParam().file)), GetParam().described);
}

// The case name becomes the last part of the test's name, so it must be unique in the table and
// hold only letters, digits and underscores. A single case can then be picked with a filter such
// as Files/RuleParseTable.RulesAndRefusals/AccountAlone.
INSTANTIATE_TEST_SUITE_P(Files, RuleParseTable, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TriageRulesParse, RulesBeyondTheBoundAreRefusedOnce)
{
    std::string file;
    // Five lines too many, not one, so that an error for each surplus line would show up as five
    // errors.
    for (int i = 0; i < TriageRules::kMaxRules + 5; ++i) file += "keep size above 1\n";
    const TriageRules rules = TriageRules::Parse(file);
    EXPECT_EQ(rules.Rules().size(), static_cast<size_t>(TriageRules::kMaxRules));
    ASSERT_EQ(rules.Errors().size(), 1U);
    // The error names the first line that no longer fits. Each line holds one rule, so that is the
    // line right after the last accepted rule.
    EXPECT_EQ(rules.Errors()[0].line, TriageRules::kMaxRules + 1);
    EXPECT_EQ(RuleErrorKindName(rules.Errors()[0].kind), "too many rules");
}

TEST(TriageRulesParse, EmptyAndFilterUse)
{
    EXPECT_TRUE(TriageRules::Parse("# nothing yet\n").Empty());
    // A file whose only line is refused has errors but no rules, and Empty() looks at the rules
    // alone.
    EXPECT_TRUE(TriageRules::Parse("keep bogus\n").Empty());
    EXPECT_FALSE(TriageRules::Parse("keep spam-flag").UsesFilter());
    // UsesFilter() speaks for the file as a whole, so a filter rule counts even when it is bound
    // to one account. Whether a given row needs the score is asked through WaitsForFilter().
    EXPECT_TRUE(TriageRules::Parse("keep spam-flag\naccount X junk filter spam").UsesFilter());
}

// --- Deciding rows.

// A verdict in one line: the deletion record's words, the rule's line and the score.
std::string Described(const TriageVerdict& v)
{
    // The record text is empty while nothing is decided. The word put in its place lets the tables
    // tell that state from a description that came out blank by mistake.
    std::string text = ovrilo::RecordVerdictText(v);
    if (text.empty()) text = "undecided";
    // Line numbers start at 1, so 0 means that no rule of the file decided and the verdict came
    // from the server's checks or the filter.
    if (v.ruleLine) text += " #" + std::to_string(v.ruleLine);
    // Adding 0.5 before the cast rounds to the nearest percent: 94.99 gives 95, where the cast
    // alone would cut it to 94. A negative score means there is none, and it is left out of the
    // text.
    if (v.score >= 0) text += " @" + std::to_string(static_cast<int>(v.score * 100 + 0.5F));
    return text;
}

// Where no trusted server is named, this line is the border for check results: a field above it
// counts as the receiving server's own, and one below it may have come with the message and is
// ignored.
const std::string kReceived = "Received: from relay.example.org by mx.example.net; 1 Jan 2026";

// Completes a header around the fields a case cares about. They end up above the Received line, so
// their check results count. A case that needs a field below that line has to spell out its whole
// header, with the closing ".".
std::vector<std::string> Header(std::vector<std::string> fields)
{
    fields.push_back(kReceived);
    fields.push_back("Subject: hello");
    fields.push_back(".");
    return fields;
}

// One row, decided twice from the same prepared state: first without a score, then with the one
// given here. The two expected texts differ in the score suffix at least whenever a score is
// given, even if a rule had already settled the row.
struct DecideCase {
    const char* name;
    const char* rules;
    std::vector<std::string> header;
    const char* account;
    // In bytes. -1 stands for an unknown size, which no size rule matches, so "size below 1M" does
    // not take it for a very small message.
    int64_t size;
    // From 0 to 1, or -1 for a row that never gets a score, in which case both decisions must come
    // out the same.
    float score;
    const char* prepared;  // the verdict before the score
    // True while a score could still change the outcome: either nothing has decided yet, or a
    // filter rule for this account stands before the first rule that matches. A filter rule
    // further down, or one for another account, does not make the row wait.
    bool waits;
    const char* decided;  // the verdict with `score`
};

void PrintTo(const DecideCase& c, std::ostream* os)
{
    *os << c.name;
}

// The capitals are deliberate: the rules in the table write this address in small letters and must
// match it all the same.
const std::string kCarol = "From: Carol <Carol@Example.ORG>";
const std::string kSpamFlag = "X-Spam-Flag: YES";
const std::string kOwnDmarcFail =
    "Authentication-Results: mx.example.net; dmarc=fail (p=reject) header.from=paypal.com";
// Names the same server as the genuine result above, so only its place below the Received line
// gives it away.
const std::string kForgedDmarcPass =
    "Authentication-Results: mx.example.net; dmarc=pass header.from=paypal.com";

// The order these cases pin down: the file's rules from top to bottom, then the server's spam
// flag, then its DMARC failure, and last the filter's score. With "keep filter ham" before "junk
// size above 1M" and a row of 2 << 20 bytes, the verdict is junk by rule 2 until the score
// arrives; 0.1 then makes rule 1 match and keeps the row, while 0.95 passes on to rule 2 again.
// Both size limits are exclusive, so a row of exactly 5 * 1024 * 1024 bytes is neither above nor
// below 5M.
const DecideCase kDecideCases[] = {
    {"NothingConfiguredNothingDecided", "", Header({kCarol}), "Home", 100, -1, "undecided", true,
     "undecided"},
    {"FilterAloneDecidesWithItsScore", "", Header({kCarol}), "Home", 100, 0.95F, "undecided", true,
     "junk: filter 0.95 @95"},
    {"FilterUnsureInTheMiddle", "", Header({kCarol}), "Home", 100, 0.7F, "undecided", true,
     "unsure: filter 0.70 @70"},
    {"FriendByAddressLettersWithoutCase", "keep sender carol@example.org", Header({kCarol}), "Home",
     100, 0.99F, "kept: friend carol@example.org #1", false,
     "kept: friend carol@example.org #1 @99"},
    {"FriendsSpamFlaggedMessageKept", "keep sender carol@example.org",
     Header({kSpamFlag, kOwnDmarcFail, kCarol}), "Home", 100, -1,
     "kept: friend carol@example.org #1", false, "kept: friend carol@example.org #1"},
    {"BlockedDomainTakesSubdomains", "junk sender example.org",
     Header({"From: x@mail.EXAMPLE.org"}), "Home", 100, -1, "junk: blocked sender example.org #1",
     false, "junk: blocked sender example.org #1"},
    {"DomainIsNoSuffixOfAnotherName", "junk sender @example.org",
     Header({"From: x@notexample.org"}), "Home", 100, -1, "undecided", true, "undecided"},
    {"FirstMatchWins", "junk header Subject contains HELLO\nkeep sender carol@example.org",
     Header({kCarol}), "Home", 100, -1, "junk: rule 1, header Subject contains \"HELLO\" #1", false,
     "junk: rule 1, header Subject contains \"HELLO\" #1"},
    {"AccountScopeAppliesToItsAccount", "account \"Work Mail\" junk size above 1K",
     Header({kCarol}), "Work Mail", 2048, -1, "junk: rule 1, size above 1K #1", false,
     "junk: rule 1, size above 1K #1"},
    {"AccountScopeSkipsOtherAccounts", "account \"Work Mail\" junk size above 1K", Header({kCarol}),
     "Home", 2048, -1, "undecided", true, "undecided"},
    {"SizeAboveIsStrictlyAbove", "keep size above 5M\njunk size below 5M", Header({}), "Home",
     5 * 1024 * 1024, -1, "undecided", true, "undecided"},
    {"UnknownSizeMatchesNoSizeRule", "keep size below 1M", Header({}), "Home", -1, -1, "undecided",
     true, "undecided"},
    {"FilterRuleWaitsForTheScore", "keep filter ham\njunk size above 1M", Header({}), "Home",
     2 << 20, 0.1F, "junk: rule 2, size above 1M #2", true, "kept: rule 1, filter ham #1 @10"},
    {"FilterRuleOfAnotherVerdictPassesOn", "keep filter ham\njunk size above 1M", Header({}),
     "Home", 2 << 20, 0.95F, "junk: rule 2, size above 1M #2", true,
     "junk: rule 2, size above 1M #2 @95"},
    {"FilterRuleAfterAStaticMatchNeverWaits", "junk size above 1M\nkeep filter ham", Header({}),
     "Home", 2 << 20, 0.1F, "junk: rule 1, size above 1M #1", false,
     "junk: rule 1, size above 1M #1 @10"},
    {"FilterRuleOfAnotherAccountDoesNotWait", "account Work keep filter ham\njunk spam-flag",
     Header({kSpamFlag}), "Home", 1, 0.1F, "junk: rule 2, spam-flag #2", false,
     "junk: rule 2, spam-flag #2 @10"},
    {"SpamFlagBeforeDmarcBeforeFilter", "", Header({kOwnDmarcFail, kSpamFlag}), "Home", 1, 0.1F,
     "junk: server spam flag X-Spam-Flag: YES", false,
     "junk: server spam flag X-Spam-Flag: YES @10"},
    {"OwnDmarcFailJunksForgedPassBelowReceivedIgnored",
     "",
     {kOwnDmarcFail, kReceived, kForgedDmarcPass, "Subject: pay", "."},
     "Home",
     1,
     0.1F,
     "junk: dmarc=fail for paypal.com (mx.example.net)",
     false,
     "junk: dmarc=fail for paypal.com (mx.example.net) @10"},
    {"ForgedPassBelowReceivedKeepsNothing",
     "keep dmarc pass paypal.com",
     {"From: service@paypal.com", kReceived, kForgedDmarcPass, "."},
     "Home",
     1,
     -1,
     "undecided",
     true,
     "undecided"},
    {"SclLevelNamed", "", Header({"X-MS-Exchange-Organization-SCL: 6"}), "Home", 1, -1,
     "junk: server spam flag X-MS-Exchange-Organization-SCL: 6", false,
     "junk: server spam flag X-MS-Exchange-Organization-SCL: 6"},
    {"SpfFailTakesSoftfail", "junk spf fail",
     Header({"Authentication-Results: mx.example.net; spf=softfail smtp.mailfrom=x@a.example"}),
     "Home", 1, -1, "junk: rule 1, spf fail #1", false, "junk: rule 1, spf fail #1"},
    {"DkimFailIsOnlyFail", "junk dkim fail",
     Header({"Authentication-Results: mx.example.net; dkim=softfail header.d=a.example"}), "Home",
     1, -1, "undecided", true, "undecided"},
    {"CheckForADomain", "keep dkim pass example.org\njunk dkim pass",
     Header({"Authentication-Results: mx.example.net; dkim=pass header.d=lists.example.org"}),
     "Home", 1, -1, "kept: rule 1, dkim pass example.org #1", false,
     "kept: rule 1, dkim pass example.org #1"},
    {"HeaderTextDecodedBeforeComparing",
     "junk header subject contains \"發票\"",
     {"Subject: =?UTF-8?B?6ZaL55m856Wo?=", "."},
     "Home",
     1,
     -1,
     "junk: rule 1, header subject contains \"發票\" #1",
     false,
     "junk: rule 1, header subject contains \"發票\" #1"},
    {"HeaderTextWithoutCaseBeyondAscii",
     "junk header Subject contains \"ärger\"",
     {"Subject: =?ISO-8859-1?Q?=C4RGER?=", "."},
     "Home",
     1,
     -1,
     "junk: rule 1, header Subject contains \"ärger\" #1",
     false,
     "junk: rule 1, header Subject contains \"ärger\" #1"},
    {"RegexOnAnyFieldFoldedValue",
     "keep header * matches \"^project-\\d+ list$\"",
     {"List-Id: project-42", " list", "."},
     "Home",
     1,
     -1,
     "kept: rule 1, header * matches \"^project-\\\\d+ list$\" #1",
     false,
     "kept: rule 1, header * matches \"^project-\\\\d+ list$\" #1"},
};

class DecideTable : public testing::TestWithParam<DecideCase> {};

// The row is prepared once and then decided both ways, as Decide() must work from the prepared row
// without reading the header again.
TEST_P(DecideTable, VerdictBeforeAndWithTheScore)
{
    const DecideCase& c = GetParam();
    const TriageRules rules = TriageRules::Parse(c.rules);
    // Without this stop a mistyped rule would be dropped by the parser, and a case that expects
    // "undecided" would pass for the wrong reason.
    ASSERT_TRUE(rules.Errors().empty()) << Described(rules);
    const PreparedRow row = rules.Prepare({c.account, &c.header, c.size, "big5", ""});
    // -1 asks for the verdict as it stands before the filter has answered, in which no filter rule
    // can match.
    EXPECT_EQ(Described(rules.Decide(row, -1)), c.prepared);
    EXPECT_EQ(rules.WaitsForFilter(row), c.waits);
    EXPECT_EQ(Described(rules.Decide(row, c.score)), c.decided);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecideTable, testing::ValuesIn(kDecideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With a trusted server named, the name in the field decides and no longer its place: the field of
// evil.example is ignored, and the one of mx.example.net counts although two Received lines stand
// above it.
TEST(TriageRulesDecide, TrustedAuthservCountsOnlyItsOwnFields)
{
    const TriageRules rules = TriageRules::Parse("keep dmarc pass");
    // The foreign pass comes first on purpose. If it were believed, the keep rule would match and
    // the row would be kept; with only the server's own failure left, no rule matches and the
    // DMARC check makes it junk. The name is compared without regard to case, but the verdict
    // shows it as the header spells it.
    const std::vector<std::string> header = {
        kReceived, "Authentication-Results: evil.example; dmarc=pass header.from=paypal.com",
        kReceived, "Authentication-Results: MX.example.net; dmarc=fail header.from=paypal.com",
        "."};
    const PreparedRow row = rules.Prepare({"Home", &header, 1, "", "mx.example.net"});
    EXPECT_EQ(Described(rules.Decide(row, -1)), "junk: dmarc=fail for paypal.com (MX.example.net)");
}

TEST(TriageRulesDecide, RowWithoutHeaderDecidesOnSizeAlone)
{
    // Without a header the sender rule has nothing to compare and is passed over. The size is
    // known apart from the header, and 11 is above 10, so the second rule decides.
    const TriageRules rules = TriageRules::Parse("keep sender a@b.example\njunk size above 10");
    EXPECT_EQ(Described(rules.Decide(rules.Prepare({"Home", nullptr, 11, "", ""}), -1)),
              "junk: rule 2, size above 10 #2");
}

TEST(TriageRulesDecide, BacktrackingPatternCountsAsNoMatch)
{
    // Catastrophic on a long run of 'a' that ends otherwise: the step limit stops it.
    const TriageRules rules =
        TriageRules::Parse("junk header Subject matches \"^(a|aa)+$\"\nkeep size above 0");
    // The pattern itself is valid and is accepted when the file is read. It is the matching that
    // gets stopped, so the failure can only show up while a row is decided.
    ASSERT_TRUE(rules.Errors().empty());
    // A run of 'a' can be split into "a" and "aa" in a number of ways that grows exponentially
    // with its length, and the final "b" makes every one of them fail. The stopped match must
    // count as no match, so the next rule gets its turn and keeps the row, as its size of 1 is
    // above 0.
    const std::vector<std::string> header = {"Subject: " + std::string(5000, 'a') + "b", "."};
    EXPECT_EQ(Described(rules.Decide(rules.Prepare({"Home", &header, 1, "", ""}), -1)),
              "kept: rule 2, size above 0 #2");
}

TEST(TriageRulesDecide, PreparedRowStaysSmall)
{
    // A guard for anyone who adds a field: one std::string member alone takes 32 bytes in the
    // 64-bit libstdc++ and would use up the whole allowance.
    EXPECT_LE(sizeof(PreparedRow), 32U);
}

// --- The sender's address.

struct SenderCase {
    const char* name;
    std::vector<std::string> header;
    // Empty when the header gives no usable address; the lookup has no other way to report a
    // failure.
    const char* address;
};

void PrintTo(const SenderCase& c, std::ostream* os)
{
    *os << c.name;
}

const SenderCase kSenderCases[] = {
    {"DisplayNameAndAngleBrackets", {"From: Carol <Carol@Example.ORG.>", "."}, "Carol@example.org"},
    {"BareAddressWithComment", {"from: carol@example.org (Carol)", "."}, "carol@example.org"},
    {"QuotedDisplayNameWithComma", {"From: \"Doe, John\" <j@x.example>", "."}, "j@x.example"},
    {"UnquotedCommaInTheName", {"From: Doe, John <j@x.example>", "."}, "j@x.example"},
    {"EncodedDisplayName",
     {"From: =?UTF-8?B?6Zmz5aSn5paH?= <chen@x.example>", "."},
     "chen@x.example"},
    {"EncodedAddress", {"From: =?UTF-8?Q?a=40x.example?=", "."}, "a@x.example"},
    {"FoldedField", {"From: Carol", "\t<c@x.example>", "."}, "c@x.example"},
    {"GroupFirstMember", {"From: Friends: a@x.example, b@y.example;", "."}, "a@x.example"},
    {"EmptyGroup", {"From: undisclosed-recipients:;", "."}, ""},
    {"FirstOfSeveral", {"From: a@b.example, Carol <c@d.example>", "."}, "a@b.example"},
    {"CommentHoldingAnAddress",
     {"From: (see <x@y.example>) real@z.example", "."},
     "real@z.example"},
    {"SourceRoute", {"From: <@relay.example:j@x.example>", "."}, "j@x.example"},
    {"QuotedLocalPart", {"From: \"j d\"@X.example", "."}, "\"j d\"@x.example"},
    {"WordsThatAreNoAddress", {"From: John Doe john@x.example", "."}, ""},
    {"NoAt", {"From: nobody", "."}, ""},
    {"AtOnlyInsideQuotes", {"From: \"x@y z\"", "."}, ""},
    {"DomainStartingWithADot", {"From: <a@.example>", "."}, ""},
    {"UnclosedBracket", {"From: Carol <carol@example.org", "."}, ""},
    {"NoFromField", {"Subject: x", "."}, ""},
    {"FromBelowTheEndIsNoField", {"Subject: x", ".", "From: a@b.example"}, ""},
};

class SenderTable : public testing::TestWithParam<SenderCase> {};

TEST_P(SenderTable, AddressOfTheFromField)
{
    EXPECT_EQ(SenderAddressOf(GetParam().header), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Fields, SenderTable, testing::ValuesIn(kSenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Friends and blocked senders written into the file.

struct AddCase {
    // One edit of a rules file: the file before, the action and the addresses to add, and the
    // exact bytes expected after it.
    const char* name;
    std::string file;
    // Only Keep and Junk can be written as a sender rule; with any other fate the file must come
    // back unchanged.
    TriageFate action;
    std::vector<std::string> addresses;
    std::string expected;
};

void PrintTo(const AddCase& c, std::ostream* os)
{
    *os << c.name;
}

const AddCase kAddCases[] = {
    {"EmptyFile", "", TriageFate::Keep, {"carol@example.org"}, "keep sender carol@example.org\n"},
    {"BeforeTheFirstRuleAfterComments",
     "# my rules\n\njunk spam-flag\n",
     TriageFate::Keep,
     {"carol@example.org", "bob@example.org"},
     "# my rules\n\nkeep sender carol@example.org\nkeep sender bob@example.org\njunk spam-flag\n"},
    {"ExistingRuleReplacedNotDuplicated",
     "junk size above 5M\n# blocked\njunk sender Carol@Example.org\nkeep spam-flag\n",
     TriageFate::Keep,
     {"carol@example.org"},
     "keep sender carol@example.org\njunk size above 5M\n# blocked\nkeep spam-flag\n"},
    {"ScopedRuleForTheSameAddressStays",
     "account Work junk sender carol@example.org\n",
     TriageFate::Keep,
     {"carol@example.org"},
     "keep sender carol@example.org\naccount Work junk sender carol@example.org\n"},
    {"BadLineCountsAsTheFirstRule",
     "# c\nbogus line\nkeep spam-flag",
     TriageFate::Junk,
     {"x@spam.example"},
     "# c\njunk sender x@spam.example\nbogus line\nkeep spam-flag"},
    {"ByteOrderMarkAndCrLfKept",
     "\xEF\xBB\xBF# c\r\njunk spam-flag",
     TriageFate::Keep,
     {"a@b.example"},
     "\xEF\xBB\xBF# c\r\nkeep sender a@b.example\r\njunk spam-flag"},
    {"CommentsOnlyWithoutFinalLineEnd",
     "# c",
     TriageFate::Junk,
     {"a@b.example"},
     "# c\njunk sender a@b.example\n"},
    {"OnlyAByteOrderMark",
     "\xEF\xBB\xBF",
     TriageFate::Keep,
     {"a@b.example"},
     "\xEF\xBB\xBFkeep sender a@b.example\n"},
    {"QuotedWhenItCannotStandBare",
     "",
     TriageFate::Keep,
     {"\"j d\"@x.example"},
     "keep sender \"\\\"j d\\\"@x.example\"\n"},
    {"DuplicatesEmptiesAndLineBreaksLeftOut",
     "",
     TriageFate::Junk,
     {"A@b.example", "", " a@B.example ", "x@y.example\nkeep size above 0", "\xFF@x.example"},
     "junk sender A@b.example\n"},
    {"NothingToAddChangesNothing",
     "junk sender a@b.example\n",
     TriageFate::Keep,
     {""},
     "junk sender a@b.example\n"},
    {"OnlyKeepOrJunk",
     "junk sender a@b.example\n",
     TriageFate::Unsure,
     {"a@b.example"},
     "junk sender a@b.example\n"},
};

class AddSenderTable : public testing::TestWithParam<AddCase> {};

TEST_P(AddSenderTable, FileWithTheSenderRules)
{
    const AddCase& c = GetParam();
    // Compared byte for byte, because the user's own comments, blank lines and a missing final
    // line end must survive the edit.
    EXPECT_EQ(WithSenderRules(c.file, c.action, c.addresses), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, AddSenderTable, testing::ValuesIn(kAddCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows one address through every step: taken from the header, quoted and escaped into the file,
// parsed back and compared with the same header. A step that treated the quotes or the case
// differently would leave a friend's rule that never matches.
TEST(WithSenderRules, AddedFriendWinsForTheAddressSenderAddressOfGives)
{
    const std::vector<std::string> header = {"From: \"J D\" <\"j d\"@X.Example>", "X-Spam: Yes",
                                             "."};
    const std::string address = SenderAddressOf(header);
    const TriageRules rules = TriageRules::Parse(
        WithSenderRules("junk header * contains x\n", TriageFate::Keep, {address}));
    EXPECT_TRUE(rules.Errors().empty());
    EXPECT_EQ(Described(rules.Decide(rules.Prepare({"Home", &header, 1, "", ""}), -1)),
              "kept: friend \"j d\"@x.example #1");
}

}  // namespace
