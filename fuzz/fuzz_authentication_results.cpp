// SPDX-License-Identifier: GPL-3.0-or-later
// The receiving server's verdicts as a hostile sender or server may write them. Input: a
// header's lines, LF-separated; the first line is also read as one Authentication-Results
// value, and names the trusted authserv-id when it starts with "trust ".
//
// Properties: what is kept stays within the bounds, method and result are lower-case
// keywords; with a trusted id every check is that server's; a forged field and a spam
// flag below a Received field added at the end change nothing.

#include "FuzzCheck.h"
#include "core/AuthenticationResults.h"
#include "core/UnfoldedHeader.h"

#include <string>
#include <vector>

namespace {

bool IsLowerKeyword(std::string_view word)
{
    if (word.empty()) return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

bool SameVerdicts(const ovrilo::ServerVerdicts& a, const ovrilo::ServerVerdicts& b)
{
    if (a.spam != b.spam || a.spamField != b.spamField || a.checks.size() != b.checks.size())
        return false;
    for (size_t i = 0; i < a.checks.size(); ++i) {
        const ovrilo::ServerCheck& x = a.checks[i];
        const ovrilo::ServerCheck& y = b.checks[i];
        if (x.method != y.method || x.result != y.result || x.domain != y.domain ||
            x.authserv != y.authserv)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = fuzz::AsText(data, size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) lf = text.size();
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }

    const ovrilo::AuthResultsField field = ovrilo::ReadAuthenticationResults(lines[0]);
    fuzz::Require(field.results.size() <= ovrilo::kMaxAuthResultsPerField, "results bounded");
    fuzz::Require(field.authservId.size() <= ovrilo::kMaxAuthWordBytes, "id bounded");
    for (const ovrilo::AuthResult& r : field.results) {
        fuzz::Require(!field.authservId.empty(), "results only with an authserv-id");
        fuzz::Require(IsLowerKeyword(r.method) && IsLowerKeyword(r.result), "keywords");
        fuzz::Require(r.properties.size() <= ovrilo::kMaxAuthPropertiesPerResult,
                      "properties bounded");
        fuzz::Require(r.domain.size() <= ovrilo::kMaxAuthWordBytes, "domain bounded");
        for (char c : r.domain) fuzz::Require(!(c >= 'A' && c <= 'Z'), "domain in lower case");
    }

    const std::string trusted = lines[0].starts_with("trust ") ? lines[0].substr(6) : std::string();
    const ovrilo::ServerVerdicts verdicts = ovrilo::ReadServerVerdicts(lines, trusted);
    fuzz::Require(verdicts.checks.size() <= ovrilo::kMaxServerChecks, "checks bounded");
    fuzz::Require(verdicts.spam == !verdicts.spamField.empty(), "a flag names its field");
    // The trusted id is read without the blanks and line ends around it.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string_view id = trusted;
    while (!id.empty() && blank(id.front())) id.remove_prefix(1);
    while (!id.empty() && blank(id.back())) id.remove_suffix(1);
    for (const ovrilo::ServerCheck& check : verdicts.checks)
        fuzz::Require(id.empty() || ovrilo::EqualsNoCase(check.authserv, id),
                      "with a trusted id, only its checks");

    std::vector<std::string> forged = lines;
    forged.insert(forged.end(), {"Received: from forger", "X-Spam-Flag: YES",
                                 "Authentication-Results: forged.invalid; dmarc=pass"});
    if (!ovrilo::EqualsNoCase(id, "forged.invalid"))
        fuzz::Require(SameVerdicts(ovrilo::ReadServerVerdicts(forged, trusted), verdicts),
                      "nothing below a Received field added at the end counts");
    return 0;
}
