// SPDX-License-Identifier: GPL-3.0-or-later
// The capability list (CAPA, RFC 2449) as a hostile server may write it, and the response
// code of each line read as a refusal. Input: the reply's lines, LF-separated.
//
// Properties: what is kept stays within the bounds; each mechanism is kept once, in upper
// case, and is offered; a list cut at a bound says so; a LOGIN-DELAY number is one a user
// can wait for; a response code is found only in a line that begins "-ERR [".

#include "FuzzCheck.h"
#include "core/Pop3Capabilities.h"
#include "core/Pop3Reply.h"

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using ovrilo::Pop3Capabilities;
    Pop3Capabilities capabilities;
    std::string_view rest = fuzz::AsText(data, size);
    size_t lines = 0;
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        const std::string_view line =
            rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1);
        rest.remove_prefix(line.size());
        ++lines;
        capabilities.Add(line);
        const ovrilo::ResponseCode code = ovrilo::ResponseCodeOf(line);
        fuzz::Require(code == ovrilo::ResponseCode::None || line.substr(0, 6) == "-ERR [",
                      "a response code only right after -ERR");
    }
    fuzz::Require(capabilities.sasl.size() <= Pop3Capabilities::kMaxSaslMechanisms,
                  "mechanisms within the bound");
    fuzz::Require(lines <= Pop3Capabilities::kMaxLines || capabilities.cut,
                  "lines past the bound make the list cut");
    std::set<std::string> seen;
    for (const std::string& mechanism : capabilities.sasl) {
        fuzz::Require(!mechanism.empty(), "no empty mechanism");
        fuzz::Require(seen.insert(mechanism).second, "each mechanism once");
        for (char c : mechanism) fuzz::Require(!(c >= 'a' && c <= 'z'), "upper case");
        fuzz::Require(capabilities.OffersSasl(mechanism), "a kept mechanism is offered");
    }
    if (capabilities.loginDelaySeconds)
        fuzz::Require(
            *capabilities.loginDelaySeconds > 0 &&
                *capabilities.loginDelaySeconds <= Pop3Capabilities::kMaxLoginDelaySeconds,
            "a delay a user can wait for");
    return 0;
}
