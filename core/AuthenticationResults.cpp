// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AuthenticationResults.h"

#include "core/UnfoldedHeader.h"

namespace ovrilo {

namespace {

// Reads a message's header from top to bottom and gathers what the receiving server said of it:
// check results and the first spam flag. ReadServerVerdicts picks the fields that count and passes
// each chosen value to ReadAuthenticationResults, which moves one Cursor along it and calls
// ReadResinfo after each ';'. The Cursor's position is the state these readers share, so tokens
// must be taken in grammar order, with SkipCfws between them. Where the grammar breaks,
// SkipToSemicolon brings the Cursor to the next resinfo.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsKeywordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Only ASCII letters change, whatever the locale, and the text is cut to kMaxAuthWordBytes before
// it is copied.
std::string Lower(std::string_view text)
{
    std::string out(text.substr(0, kMaxAuthWordBytes));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Bytes past the limit are dropped while the caller's cursor still moves on, so an overlong word
// is consumed whole and parsing goes on after it.
void AppendCut(std::string& out, char c)
{
    if (out.size() < kMaxAuthWordBytes) out += c;
}

// A cursor over the value. Every step moves forward or stops at the end, and no step
// looks back, so the whole read is linear in the value's length.
class Cursor {
public:
    explicit Cursor(std::string_view text) : s_(text) {}

    bool AtEnd() const { return i_ >= s_.size(); }
    bool At(char c) const { return i_ < s_.size() && s_[i_] == c; }
    void Next() { ++i_; }

    // Blanks and comments (RFC 5322 CFWS).
    void SkipCfws()
    {
        while (!AtEnd()) {
            if (IsBlank(s_[i_])) {
                ++i_;
            } else if (s_[i_] == '(') {
                SkipComment();
            } else {
                break;
            }
        }
    }

    // Returns a view into the value, empty and without moving when the next character is no
    // keyword character. Callers must treat empty as broken grammar, or their loops would stand
    // still.
    std::string_view Keyword()
    {
        const size_t start = i_;
        while (!AtEnd() && IsKeywordChar(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // A token or a quoted string; a quoted local part may be followed by "@domain".
    std::string Value()
    {
        std::string out;
        if (At('"')) {
            out = Quoted();
            if (!At('@')) return out;
        }
        while (!AtEnd()) {
            const char c = s_[i_];
            // The stopping character stays unread, so the caller still sees a ';' or the start of
            // a comment.
            if (IsBlank(c) || c == '(' || c == ')' || c == ';' || c == '"') break;
            AppendCut(out, c);
            ++i_;
        }
        return out;
    }

    // Past the next ';' that stands outside comments and quoted strings (or to the end):
    // where the next resinfo starts.
    void SkipToSemicolon()
    {
        while (!AtEnd() && s_[i_] != ';') {
            if (s_[i_] == '(') {
                SkipComment();
            } else if (s_[i_] == '"') {
                // Called only to move past the string, so that a ';' inside it does not end the
                // resinfo.
                Quoted();
            } else {
                ++i_;
            }
        }
    }

private:
    // At '(': past the matching ')', or to the end when it never comes.
    void SkipComment()
    {
        // The first character read is the '(' itself, so depth is at least 1 before any ')' is
        // counted down. "(a (b) c)" goes 1, 2, 1, 0 and ends at the last one.
        size_t depth = 0;
        while (!AtEnd()) {
            const char c = s_[i_];
            if (c == '\\') {
                // Steps over the backslash and the character it escapes, so "\)" closes nothing.
                // The position is held at the size because Keyword's substr would throw on a start
                // beyond the end.
                i_ = i_ + 2 < s_.size() ? i_ + 2 : s_.size();
                continue;
            }
            ++i_;
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return;
            }
        }
    }

    // At '"': the string's text without quotes and quoted-pair backslashes.
    std::string Quoted()
    {
        std::string out;
        ++i_;
        while (!AtEnd() && s_[i_] != '"') {
            // A backslash that is the very last byte has nothing to escape and is kept as text;
            // stepping over it would make the next line read outside the value.
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
            AppendCut(out, s_[i_]);
            ++i_;
        }
        // An unclosed string runs to the end of the value, where there is no quote to step over.
        if (!AtEnd()) ++i_;
        return out;
    }

    // A view, not a copy: the text must outlive the Cursor and the views Keyword returns.
    std::string_view s_;
    size_t i_ = 0;
};

// The first match wins when a property is repeated. A missing property and an empty one both give
// an empty view; any other result points into `result` and lives as long as it does.
std::string_view PropertyValue(const AuthResult& result, std::string_view type,
                               std::string_view property)
{
    for (const AuthProperty& p : result.properties)
        if (p.type == type && p.property == property) return p.value;
    return {};
}

// The domain of an address or of a bare domain, lower case, without angle brackets or a
// final dot.
std::string DomainPart(std::string_view value)
{
    while (!value.empty() && value.front() == '<') value.remove_prefix(1);
    while (!value.empty() && (value.back() == '>' || value.back() == '.')) value.remove_suffix(1);
    const size_t at = value.rfind('@');
    if (at != std::string_view::npos) value.remove_prefix(at + 1);
    return Lower(value);
}

// Needs the properties already read. An empty value falls back just as a missing one does, and a
// method other than these three gets no domain.
std::string DomainOf(const AuthResult& result)
{
    if (result.method == "dmarc") return DomainPart(PropertyValue(result, "header", "from"));
    if (result.method == "dkim") {
        const std::string_view d = PropertyValue(result, "header", "d");
        return DomainPart(d.empty() ? PropertyValue(result, "header", "i") : d);
    }
    if (result.method == "spf") {
        const std::string_view from = PropertyValue(result, "smtp", "mailfrom");
        return DomainPart(from.empty() ? PropertyValue(result, "smtp", "helo") : from);
    }
    return {};
}

// Reads one resinfo after its ';'; nothing when it breaks the grammar before its result.
void ReadResinfo(Cursor& in, AuthResultsField& field)
{
    in.SkipCfws();
    const std::string method = Lower(in.Keyword());
    if (method.empty()) return in.SkipToSemicolon();
    in.SkipCfws();
    // The method's version is read past and not kept.
    if (in.At('/')) {
        in.Next();
        in.SkipCfws();
        in.Keyword();
        in.SkipCfws();
    }
    if (!in.At('=')) {
        // "none" counts only when nothing but blanks and comments follows it; "none=..." is read
        // as a method of that name.
        if (method == "none" && (in.AtEnd() || in.At(';'))) field.none = true;
        return in.SkipToSemicolon();
    }
    in.Next();
    in.SkipCfws();
    AuthResult result;
    result.method = method;
    result.result = Lower(in.Keyword());
    if (result.result.empty()) return in.SkipToSemicolon();
    // The properties; one that breaks the grammar ends them, and the result stands.
    while (true) {
        in.SkipCfws();
        if (in.AtEnd() || in.At(';')) break;
        const std::string type = Lower(in.Keyword());
        if (type.empty()) {
            in.SkipToSemicolon();
            break;
        }
        in.SkipCfws();
        // Must come before the test for '.', as reason has no property part and would otherwise
        // end the properties.
        if (type == "reason" && in.At('=')) {
            in.Next();
            in.SkipCfws();
            result.reason = in.Value();
            continue;
        }
        if (!in.At('.')) {
            in.SkipToSemicolon();
            break;
        }
        in.Next();
        in.SkipCfws();
        const std::string property = Lower(in.Keyword());
        in.SkipCfws();
        if (property.empty() || !in.At('=')) {
            in.SkipToSemicolon();
            break;
        }
        in.Next();
        in.SkipCfws();
        std::string value = in.Value();
        // Properties over the limit are still parsed, which keeps the cursor in step, but they are
        // not stored, so DomainOf cannot find them.
        if (result.properties.size() < kMaxAuthPropertiesPerResult)
            result.properties.push_back({type, property, std::move(value)});
    }
    result.domain = DomainOf(result);
    if (field.results.size() < kMaxAuthResultsPerField) field.results.push_back(std::move(result));
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The word must be the whole text or be followed by one of `ends`: with ", \t", "Yes, score=9"
// matches and "yesterday" does not.
bool StartsWithWordNoCase(std::string_view text, std::string_view word, std::string_view ends)
{
    if (text.size() < word.size() || !EqualsNoCase(text.substr(0, word.size()), word)) return false;
    return text.size() == word.size() || ends.find(text[word.size()]) != std::string_view::npos;
}

// The fixed text of a spam flag, or empty when the field flags nothing.
std::string SpamFlagOf(const UnfoldedField& field)
{
    const std::string_view value = Trimmed(field.value);
    if (EqualsNoCase(field.name, "X-Spam-Flag"))
        return EqualsNoCase(value, "yes") ? "X-Spam-Flag: YES" : "";
    if (EqualsNoCase(field.name, "X-Spam-Status"))
        return StartsWithWordNoCase(value, "yes", ", \t") ? "X-Spam-Status: Yes" : "";
    if (EqualsNoCase(field.name, "X-Spam"))
        return StartsWithWordNoCase(value, "yes", ", \t;") ? "X-Spam: Yes" : "";
    if (EqualsNoCase(field.name, "X-Spamd-Result")) {
        // The 8 is the length of "default:". From "default: True [9.1 / 5.0]" the verdict is "True
        // [9.1 / 5.0]", which matches because a blank follows the word.
        if (value.size() < 8 || !EqualsNoCase(value.substr(0, 8), "default:")) return "";
        const std::string_view verdict = Trimmed(value.substr(8));
        return StartsWithWordNoCase(verdict, "true", " \t[;") ? "X-Spamd-Result: default: True"
                                                              : "";
    }
    if (EqualsNoCase(field.name, "X-MS-Exchange-Organization-SCL")) {
        // Spam confidence levels run from -1 to 9; 5 and above are junk.
        if (value.size() == 1 && value[0] >= '5' && value[0] <= '9')
            return "X-MS-Exchange-Organization-SCL: " + std::string(value);
    }
    return "";
}

}  // namespace

AuthResultsField ReadAuthenticationResults(std::string_view value)
{
    AuthResultsField field;
    Cursor in(value);
    in.SkipCfws();
    // The result's authservId is still empty here, which tells the caller that this is no field.
    if (in.AtEnd() || in.At(';')) return field;
    std::string id = in.Value();
    if (id.empty()) return field;
    in.SkipCfws();
    const std::string_view version = in.Keyword();
    if (!version.empty()) {
        field.version = 0;
        for (char c : version) {
            // Testing before the multiplication keeps the number within 999'999: a sixth digit can
            // still be added, a seventh is refused. In "example.org spf=pass" the word "spf"
            // stands where the version would, so the whole value is refused.
            if (c < '0' || c > '9' || field.version > 99'999) {
                // No version but words that have no place there: a value that is none.
                return {};
            }
            field.version = field.version * 10 + (c - '0');
        }
    }
    field.authservId = std::move(id);
    // Each round ends at the end of the value or at a ';', which the next round steps over, so the
    // loop always advances.
    while (true) {
        in.SkipCfws();
        if (in.AtEnd()) break;
        if (!in.At(';')) {
            in.SkipToSemicolon();
            continue;
        }
        in.Next();
        ReadResinfo(in, field);
    }
    return field;
}

ServerVerdicts ReadServerVerdicts(const std::vector<std::string>& headerLines,
                                  std::string_view trustedAuthservId)
{
    ServerVerdicts verdicts;
    // An id of blanks alone counts as no id.
    const std::string_view trusted = Trimmed(trustedAuthservId);
    bool belowReceived = false;
    for (const UnfoldedField& field : UnfoldHeader(headerLines)) {
        if (EqualsNoCase(field.name, "Received")) {
            belowReceived = true;
        } else if (EqualsNoCase(field.name, "Authentication-Results")) {
            // Position matters only without an id; with one, the comparison of ids below decides.
            if (trusted.empty() && belowReceived) continue;
            const AuthResultsField read = ReadAuthenticationResults(field.value);
            if (read.authservId.empty()) continue;
            if (!trusted.empty() && !EqualsNoCase(read.authservId, trusted)) continue;
            for (const AuthResult& result : read.results) {
                // Leaves only the loop over this field's results; the walk goes on, since a spam
                // flag may still follow.
                if (verdicts.checks.size() >= kMaxServerChecks) break;
                verdicts.checks.push_back(
                    {result.method, result.result, result.domain, read.authservId});
            }
        } else if (!belowReceived && !verdicts.spam) {
            // Runs until a flag is found, so a later field cannot replace the first one's text.
            verdicts.spamField = SpamFlagOf(field);
            verdicts.spam = !verdicts.spamField.empty();
        }
    }
    return verdicts;
}

}  // namespace ovrilo
