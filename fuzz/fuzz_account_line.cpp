// SPDX-License-Identifier: GPL-3.0-or-later
// The account file is whatever the user (or anything else) left in it: cutting it into
// lines and fields must hold for any bytes, and the memo view must show the same lines.

#include "FuzzCheck.h"
#include "core/AccountFile.h"
#include "core/AccountLine.h"
#include "core/Errors.h"
#include "core/OAuthProvider.h"

#include <string>
#include <vector>

namespace {

using ovrilo::AccountFieldOfLine;
using ovrilo::SplitCommaText;
using ovrilo::SplitLines;
using ovrilo::ToMemoText;

// Field indexes asked for: the four the program uses and one beyond on each side.
constexpr int kFirstFieldAsked = -1;
constexpr int kLastFieldAsked = 5;
// The password field, empty rather than missing on a short line.
constexpr int kPasswordField = 3;

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Every item quoted and the quotes inside doubled: the one spelling that must give any
// list of items back as it was.
std::string QuotedCommaText(const std::vector<std::string>& items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.push_back('"');
        for (char c : items[i]) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    return out;
}

void CheckCommaTextRoundTrip(std::string_view text)
{
    const std::vector<std::string> items = SplitCommaText(text);
    fuzz::Require(SplitCommaText(QuotedCommaText(items)) == items, "comma text round trip");
}

void CheckFields(const std::string& line)
{
    std::string commaLine = line;
    for (char& c : commaLine)
        if (c == ';') c = ',';
    const std::vector<std::string> items = SplitCommaText(commaLine);
    const auto count = static_cast<int>(items.size());

    for (int field = kFirstFieldAsked; field <= kLastFieldAsked; ++field) {
        const bool shortPassword = field == kPasswordField && count <= kPasswordField;
        const bool exists = field >= 0 && field < count;
        try {
            const std::string text = AccountFieldOfLine(line, field);
            fuzz::Require(exists || shortPassword, "a missing field fails");
            fuzz::Require(exists ? text == items[static_cast<size_t>(field)] : text.empty(),
                          "a field is the item of the comma text");
        } catch (const EListError& e) {
            fuzz::Require(!exists && !shortPassword, "an existing field does not fail");
            fuzz::Require(e.Message() == "List index out of bounds (" + std::to_string(field) + ")",
                          "the failure names the index");
        }
    }
}

// The options of any line are read without a failure; a browser sign-in the dialog would
// start has a client, a token mechanism and addresses that pass the URL rule, so nothing
// the line says can send a code or a token over plain http off the machine.
void CheckOptions(const std::string& line)
{
    const ovrilo::AccountLine account = ovrilo::ParseAccountLine(line);
    const ovrilo::AccountOptions& o = account.options;
    if (!account.problem.empty() || !o.oauth) return;
    fuzz::Require(!o.oauthClient.empty(), "a browser sign-in has a client");
    fuzz::Require(
        o.auth == ovrilo::AuthMethod::XOAuth2 || o.auth == ovrilo::AuthMethod::OAuthBearer,
        "a browser sign-in logs in with a token mechanism");
    fuzz::Require(o.passCommand.empty() && !o.keyring && account.password.empty(),
                  "a browser sign-in is the only source of the secret");
    for (const std::string* url : {&o.oauthEndpoints.authorizeUrl, &o.oauthEndpoints.tokenUrl})
        fuzz::Require(ovrilo::CheckOAuthUrl(*url) == ovrilo::OAuthEndpointError::None,
                      "the sign-in's addresses pass the URL rule");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::string_view text = bytes.substr(0, bytes.find('\0'));

    const std::vector<std::string> lines = SplitLines(bytes);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        for (char c : line) fuzz::Require(c != '\0' && !IsLineEnd(c), "a line holds no line end");
        if (i > 0) joined += "\r\n";
        joined += line;
        CheckFields(line);
        CheckCommaTextRoundTrip(line);
        CheckOptions(line);
    }
    CheckCommaTextRoundTrip(bytes);

    // The memo shows exactly the lines the accounts are read from, each ended by CR LF
    // except a last one the file left open.
    const std::string memo = ToMemoText(bytes);
    if (!text.empty() && IsLineEnd(text.back())) joined += "\r\n";
    fuzz::Require(memo.substr(0, memo.find('\0')) == joined,
                  "the memo text up to a NUL is the lines joined by CR LF");
    size_t kept = 0;
    for (char c : bytes) kept += IsLineEnd(c) ? 0 : 1;
    size_t shown = 0;
    for (char c : memo) shown += IsLineEnd(c) ? 0 : 1;
    fuzz::Require(kept == shown, "the memo text holds every byte that is no line end");
    fuzz::Require(SplitLines(memo) == lines, "the memo text splits into the same lines");
    fuzz::Require(ToMemoText(memo) == memo, "the memo text is already in memo form");
    return 0;
}
