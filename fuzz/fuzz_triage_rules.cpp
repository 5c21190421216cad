// SPDX-License-Identifier: GPL-3.0-or-later
// The user's rules file and a message's header, both as hostile as they come. Input: the
// rules file, a NUL byte, then the header's lines, LF-separated (the size is the input's).
//
// Properties: parsing stays within its bounds and names real lines; a verdict carries
// the score it was given and names a rule that exists; a row that does not wait for the
// filter gets the same verdict with and without a score; a friend added by
// WithSenderRules for the message's sender keeps the message.

#include "FuzzCheck.h"
#include "core/HeaderWord.h"
#include "triage/TriageRules.h"

#include <string>
#include <vector>

using ovrilo::IsValidUtf8Text;
using ovrilo::TriageFate;
using ovrilo::TriageVerdict;
using ovrilo::triage::TriageRules;

namespace {

bool Same(const TriageVerdict& a, const TriageVerdict& b)
{
    return a.fate == b.fate && a.cause == b.cause && a.ruleLine == b.ruleLine && a.what == b.what &&
           a.domain == b.domain && a.authserv == b.authserv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input = fuzz::AsText(data, size);
    const size_t nul = input.find('\0');
    const std::string_view file = input.substr(0, nul);
    std::vector<std::string> header;
    if (nul != std::string_view::npos) {
        const std::string_view rest = input.substr(nul + 1);
        for (size_t start = 0; start <= rest.size();) {
            size_t lf = rest.find('\n', start);
            if (lf == std::string_view::npos) lf = rest.size();
            header.emplace_back(rest.substr(start, lf - start));
            start = lf + 1;
        }
    }
    size_t fileLines = 0;
    for (char c : file) fileLines += c == '\n';
    ++fileLines;

    const TriageRules rules = TriageRules::Parse(file);
    fuzz::Require(rules.Rules().size() <= static_cast<size_t>(TriageRules::kMaxRules),
                  "rules bounded");
    fuzz::Require(rules.Errors().size() <= TriageRules::kMaxErrors + 1, "errors bounded");
    int last = 0;
    for (const TriageRules::Rule& rule : rules.Rules()) {
        fuzz::Require(rule.line > last && static_cast<size_t>(rule.line) <= fileLines,
                      "rules in file order on real lines");
        last = rule.line;
    }
    for (const ovrilo::triage::RuleError& error : rules.Errors())
        fuzz::Require(error.line >= 1 && static_cast<size_t>(error.line) <= fileLines &&
                          error.token.size() <= 64,
                      "errors on real lines, tokens cut");

    const std::string_view account = header.empty() ? std::string_view() : header[0];
    const ovrilo::triage::PreparedRow row =
        rules.Prepare({account, &header, static_cast<int64_t>(size), "big5", ""});
    const TriageVerdict unscored = rules.Decide(row, -1);
    fuzz::Require(unscored.score == -1, "no score, none carried");
    const bool waits = rules.WaitsForFilter(row);
    for (float score : {0.0F, 0.3F, 0.5F, 0.95F, 1.0F}) {
        const TriageVerdict verdict = rules.Decide(row, score);
        fuzz::Require(verdict.score == score, "the score carried");
        fuzz::Require(verdict.fate != TriageFate::Undecided, "a score always decides");
        if (!waits) fuzz::Require(Same(verdict, unscored), "a row that does not wait");
        if (verdict.ruleLine != 0) {
            bool found = false;
            for (const TriageRules::Rule& rule : rules.Rules())
                found |= rule.line == verdict.ruleLine;
            fuzz::Require(found, "the verdict names an existing rule");
        }
    }

    const std::string sender = ovrilo::triage::SenderAddressOf(header);
    if (!sender.empty() && IsValidUtf8Text(sender) && sender.size() <= 1024) {
        const std::string withFriend =
            ovrilo::triage::WithSenderRules(file, TriageFate::Keep, {sender});
        const TriageRules friends = TriageRules::Parse(withFriend);
        const TriageVerdict kept =
            friends.Decide(friends.Prepare({"", &header, 1, "big5", ""}), 0.99F);
        fuzz::Require(kept.fate == TriageFate::Keep && kept.cause == ovrilo::TriageCause::Friend,
                      "an added friend keeps the sender's message");
    }
    return 0;
}
