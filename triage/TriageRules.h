// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's rules file (ovrilo-rules.txt beside ovrilo.txt): one rule a line, first
// match wins, each keeping (ticking) or junking (leaving unticked) the rows it matches.
//
//   [account "NAME"] keep|junk CONDITION
//
//   sender ADDRESS                    the From address, letters compared without case
//   sender DOMAIN | @DOMAIN           a From address in that domain or one of its subdomains
//   header NAME contains "TEXT"       a field NAME (or * for any) whose decoded text holds TEXT,
//   header NAME matches "REGEX"       or matches REGEX; letters compared without case
//   size above N[K|M] | below N[K|M]  the message's size; K = 1024 bytes, M = 1024 K
//   spam-flag                         the receiving server flagged the message as spam
//   spf|dkim|dmarc pass|fail [DOMAIN] the receiving server's check said so (spf fail takes
//                                     softfail too), for DOMAIN or a subdomain when given
//   filter spam|ham|unsure            the learning filter's verdict
//
// Words are separated by blanks; a word in double quotes may hold blanks, \" stands for a
// quote and \\ for a backslash in it (any other backslash stays, so "\d+" is a regular
// expression's). '#' at the start of a line makes it a comment. A line that is no rule
// is refused with its number and the rest still apply. A rule never deletes anything:
// junk only leaves the row unticked.
//
// Rows are decided in two steps, because the filter's score arrives after the row:
// Prepare reads everything but the score while the row is filled in and keeps a few
// bytes; Decide adds the score, when there is one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QRegularExpression>

#include "core/TriageVerdict.h"

namespace ovrilo::triage {

enum class RuleErrorKind : std::uint8_t {
    UnknownAction,      // the first word (after an account scope) is not keep or junk
    UnknownCondition,   // the word after the action names no condition
    MissingValue,       // the condition lacks a word it needs
    BadValue,           // a word the condition does not take (size sideways, dmarc maybe)
    BadNumber,          // a size that is no number, or too big
    BadRegex,           // a regular expression that does not compile
    UnterminatedQuote,  // a quoted word without its closing quote
    TrailingWords,      // words after a complete rule
    BadText,            // bytes that are no UTF-8
    LineTooLong,        // a line above kMaxRuleLineBytes
    TooManyRules,       // rules beyond kMaxRules; this and every later line are ignored
};

struct RuleError {
    int line = 0;  // 1-based
    RuleErrorKind kind = RuleErrorKind::UnknownAction;
    std::string token;  // the word in question (cut to 64 bytes), empty when there is none
};

// The kind's name in English ("unknown action"), for tests and logs; the window says it
// in the user's language.
std::string_view RuleErrorKindName(RuleErrorKind kind);

// What Prepare needs of a row; nothing of it is kept.
struct RowFacts {
    std::string_view account;                          // the account's name as shown, UTF-8
    const std::vector<std::string>* header = nullptr;  // TOP n 0's lines (Pop3Text.h)
    int64_t size = -1;                                 // bytes; below 0 when not known
    std::string_view fallbackCharset;                  // for header text that is no UTF-8
    std::string_view trustedAuthserv;                  // the account's authserv=ID, may be empty
};

// A row's reading before the filter's score. Small on purpose: a mailbox may have 100,000
// rows. Only a row whose verdict may come from the server's DMARC result carries text.
struct PreparedRow {
    struct DmarcFail {
        std::string domain;
        std::string authserv;
    };
    std::shared_ptr<const DmarcFail> dmarcFail;  // set only when it may decide
    std::int32_t firstMatch = -1;    // index of the first matching rule that needs no score
    std::uint16_t accountScope = 0;  // which account scopes apply (index into the scopes)
    std::uint8_t spamFlag = 0;       // which spam flag the server set (0: none)
    std::uint8_t spamLevel = 0;      // the SCL level, for that flag
};

class TriageRules {
public:
    static constexpr int kMaxRules = 10'000;
    static constexpr size_t kMaxRuleLineBytes = 64 * 1024;
    static constexpr size_t kMaxErrors = 1'000;

    // Never throws; a UTF-8 byte-order mark at the start is skipped.
    static TriageRules Parse(std::string_view fileText);

    const std::vector<RuleError>& Errors() const { return errors_; }
    bool Empty() const { return rules_.empty(); }
    bool UsesFilter() const { return !filterRules_.empty(); }

    struct Rule;
    // The rules that stand, in file order.
    const std::vector<Rule>& Rules() const { return rules_; }
    // The account name of a rule's scope; empty for a rule that applies to every account.
    std::string_view ScopeOf(const Rule& rule) const;

    // Everything but the filter's score. Changes nothing: a worker thread may call it
    // while nothing else changes the rules.
    PreparedRow Prepare(const RowFacts& row) const;

    // The verdict with the filter's score (in [0, 1]; -1 when there is none, or none yet).
    // In order: the rules as the file has them (a filter rule matches only with a score);
    // then the server's spam flag (junk), a DMARC fail from the server (junk), the
    // filter's score alone; else undecided. Every verdict reached with a score carries it.
    TriageVerdict Decide(const PreparedRow& row, float filterScore) const;

    // Whether the score may still change the row's verdict: a filter rule for the row's
    // account stands before its first matching rule, or nothing matched and neither the
    // spam flag nor a DMARC fail decides it.
    bool WaitsForFilter(const PreparedRow& row) const;

private:
    std::vector<Rule> rules_;
    std::vector<std::int32_t> filterRules_;  // indexes of the filter rules, in order
    std::vector<std::string> scopes_;        // the account names rules are scoped to
    std::vector<RuleError> errors_;
};

// The condition kinds, in the order of the grammar.
enum class ConditionKind : std::uint8_t {
    SenderAddress,
    SenderDomain,
    HeaderContains,
    HeaderMatches,
    SizeAbove,
    SizeBelow,
    SpamFlag,
    Check,  // spf, dkim or dmarc
    Filter,
};

struct TriageRules::Rule {
    int line = 0;
    TriageFate action = TriageFate::Keep;
    std::uint16_t scope = 0;  // 0: every account; else scopes_[scope - 1]
    ConditionKind kind = ConditionKind::SenderAddress;
    std::string text;        // address, domain, field name, method; lower case where it compares so
    std::string value;       // contains: the text; check: the domain (may be empty)
    std::string resultWord;  // check: pass or fail
    QString needle;          // contains: the text to find
    QRegularExpression regex;
    std::int64_t number = 0;                        // size: bytes
    TriageFate filterFate = TriageFate::Undecided;  // filter: the fate the score must have
    std::string written;                            // the condition as written, normalized
};

// The From field's bare address (no display name), its domain in lower case; empty when the field
// is missing or holds no address. Display names, comments, angle brackets, groups and
// encoded words are read past.
std::string SenderAddressOf(const std::vector<std::string>& headerLines);

// The rules file with a "keep sender X" (Keep) or "junk sender X" (Junk) line for each of
// `addresses`, put before the first rule so that they win. An unscoped sender rule for
// the same address (letters compared without case) is replaced, not kept beside the new
// one; every other byte of the file stays as it was. Addresses that cannot stand in a
// rule (empty, or with line breaks) are left out.
std::string WithSenderRules(std::string_view fileText, TriageFate action,
                            const std::vector<std::string>& addresses);

}  // namespace ovrilo::triage
