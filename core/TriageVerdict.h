// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What pre-sorting made of one listed message, and why: the row's tick follows it (Keep
// ticks, Junk and Unsure leave the row unticked, as every row starts), its look and its
// tooltip say it. Plain data, so that the row store, the rules, the filter and the
// deletion record share it without depending on each other.

#include <cstdint>
#include <string>
#include <string_view>

namespace ovrilo {

enum class TriageFate : std::uint8_t {
    Undecided,  // nothing configured said anything: the row as it always was
    Keep,
    Junk,
    Unsure,  // the filter could not tell
};

enum class TriageCause : std::uint8_t {
    None,
    Friend,          // a rule "keep sender X"
    Blocked,         // a rule "junk sender X"
    Rule,            // any other rule of the rules file
    ServerSpamFlag,  // the receiving server's spam verdict (X-Spam-Flag, X-Spam, ...)
    ServerCheck,     // the receiving server's SPF/DKIM/DMARC result (Authentication-Results)
    Filter,          // the learning filter's score
    User,            // the user marked the row as junk or not junk
};

struct TriageVerdict {
    TriageFate fate = TriageFate::Undecided;
    TriageCause cause = TriageCause::None;
    int ruleLine = 0;      // Friend, Blocked, Rule: the rule's line in the rules file
    std::string what;      // UTF-8. Friend, Blocked: the address or domain; Rule: the
                           // condition as the rule states it; ServerSpamFlag: the field
                           // that said so; ServerCheck: the method and result ("dmarc=fail")
    std::string domain;    // ServerCheck: the domain the result is for
    std::string authserv;  // ServerCheck: the server that checked (its authserv-id)
    float score = -1;      // the filter's score in [0, 1] when it gave one; -1 otherwise
};

// The learning filter's score as a fate: below kFilterKeepBelow the message looks like
// the user's own mail, from kFilterJunkFrom on like spam, in between the filter cannot
// tell. An untrained filter answers 0.5 for everything, which decides nothing.
inline constexpr float kFilterKeepBelow = 0.5F;
inline constexpr float kFilterJunkFrom = 0.9F;
TriageFate FateOfScore(float score);

// The verdict as the deletion record writes it ("junk: filter 0.99", ...): short English
// words, the same in every language, so that grep finds them.
std::string RecordVerdictText(const TriageVerdict& verdict);

}  // namespace ovrilo
