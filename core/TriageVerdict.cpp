// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TriageVerdict.h"

#include <cstdio>

namespace ovrilo {

// Sorts a filter score into a fate by two cut-offs, and renders a verdict as one line: a prefix
// for the fate, then wording picked by the cause.
TriageFate FateOfScore(float score)
{
    // Has to precede the Keep test: the default score of -1 is also below 0.5 and would count as
    // Keep.
    if (score < 0) return TriageFate::Undecided;
    if (score < kFilterKeepBelow) return TriageFate::Keep;
    if (score >= kFilterJunkFrom) return TriageFate::Junk;
    // Holds 0.5 itself up to just under 0.9.
    return TriageFate::Unsure;
}

std::string RecordVerdictText(const TriageVerdict& verdict)
{
    std::string fate;
    switch (verdict.fate) {
        case TriageFate::Undecided:
            return {};
        case TriageFate::Keep:
            fate = "kept: ";
            break;
        case TriageFate::Junk:
            fate = "junk: ";
            break;
        case TriageFate::Unsure:
            fate = "unsure: ";
            break;
    }
    switch (verdict.cause) {
        case TriageCause::None:
            // Without a cause the ": " is cut off, so "kept: " gives "kept".
            return fate.substr(0, fate.size() - 2);
        case TriageCause::Friend:
            return fate + "friend " + verdict.what;
        case TriageCause::Blocked:
            return fate + "blocked sender " + verdict.what;
        case TriageCause::Rule:
            return fate + "rule " + std::to_string(verdict.ruleLine) + ", " + verdict.what;
        case TriageCause::ServerSpamFlag:
            return fate + "server spam flag " + verdict.what;
        case TriageCause::ServerCheck: {
            std::string text = fate + verdict.what;
            if (!verdict.domain.empty()) text += " for " + verdict.domain;
            if (!verdict.authserv.empty()) text += " (" + verdict.authserv + ")";
            return text;
        }
        case TriageCause::Filter: {
            char score[16];
            // Rounding can hide the cut-off: 0.896 is Unsure yet reads "unsure: filter 0.90".
            std::snprintf(score, sizeof score, "%.2f", static_cast<double>(verdict.score));
            return fate + "filter " + score;
        }
        case TriageCause::User:
            return fate + "marked by hand";
    }
    // Reached only by a cause outside the enumerators.
    return fate;
}

}  // namespace ovrilo
