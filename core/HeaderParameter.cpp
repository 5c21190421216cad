// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HeaderParameter.h"

#include "core/CodePage.h"
#include "core/HeaderText.h"
#include "core/HeaderWord.h"

#include <map>
#include <vector>

namespace ovrilo {

namespace {

// RFC 2231 lets a value run over many sections; more than this is no file name.
constexpr int kMaxSections = 1000;

// CR and LF count as blanks, so a folded header reads like one on a single line.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

// One parameter as written: the attribute keeps its "*" marks, by which ParameterText sorts it,
// and the value is still percent-encoded.
struct RawParameter {
    std::string attribute;  // lower case
    std::string value;      // quotes and backslash escapes undone
};

// Skips blanks and (comments), which RFC 822 allows between the tokens of a header.
void SkipBlanks(std::string_view v, size_t& i)
{
    while (i < v.size()) {
        if (IsBlank(v[i])) {
            ++i;
        } else if (v[i] == '(') {
            // Comments nest: in "(a (b) c)" the depth goes 1, 2, 1, 0, and only the last ")" ends
            // the skipping.
            int depth = 0;
            for (; i < v.size(); ++i) {
                if (v[i] == '\\') {
                    ++i;
                } else if (v[i] == '(') {
                    ++depth;
                } else if (v[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else {
            return;
        }
    }
}

// Cuts the value into its parameters in the order written, duplicates included; ParameterText
// chooses among them. From attachment; filename="a;b.txt" comes one entry, "filename" with
// a;b.txt, because a quoted ";" does not separate.
std::vector<RawParameter> Parameters(std::string_view v)
{
    std::vector<RawParameter> out;
    size_t i = 0;
    // The type (or disposition) ends at the first ";" outside quotes.
    bool quoted = false;
    for (; i < v.size(); ++i) {
        if (v[i] == '"') quoted = !quoted;
        if (v[i] == ';' && !quoted) break;
    }
    while (i < v.size()) {
        ++i;  // the ";"
        SkipBlanks(v, i);
        const size_t nameStart = i;
        while (i < v.size() && v[i] != '=' && v[i] != ';' && !IsBlank(v[i])) ++i;
        const std::string_view attribute = v.substr(nameStart, i - nameStart);
        SkipBlanks(v, i);
        // A name without "=" is no parameter: it is dropped and reading goes on at the next ";".
        if (i >= v.size() || v[i] != '=') {
            while (i < v.size() && v[i] != ';') ++i;
            continue;
        }
        ++i;
        SkipBlanks(v, i);
        std::string value;
        if (i < v.size() && v[i] == '"') {
            for (++i; i < v.size() && v[i] != '"'; ++i) {
                // The escaped character is taken as it stands, so \" puts a quote into the value
                // instead of ending it. A backslash that ends the text stays.
                if (v[i] == '\\' && i + 1 < v.size()) ++i;
                // A folded quoted string loses its line break (RFC 5322, 2.2.3).
                if (v[i] == '\r' || v[i] == '\n') continue;
                value.push_back(v[i]);
            }
            // Steps over the closing quote; a value that never closes its quote has taken all the
            // rest.
            if (i < v.size()) ++i;
        } else {
            // An unquoted value runs to the ";" and keeps its inner blanks: name=my file.txt ;
            // gives "my file.txt".
            const size_t start = i;
            while (i < v.size() && v[i] != ';') ++i;
            size_t end = i;
            while (end > start && IsBlank(v[end - 1])) --end;
            value = v.substr(start, end - start);
        }
        while (i < v.size() && v[i] != ';') ++i;
        if (!attribute.empty()) out.push_back({LowerText(attribute), std::move(value)});
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An escape that is cut short or not hexadecimal stays as text: "%41%4" becomes "A%4".
std::string PercentDecoded(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Bytes with no charset, or one for which ConvertToUtf8 gives nothing, are read as ordinary header
// text with the fallback.
std::string Converted(const std::string& bytes, std::string_view charset, std::string_view fallback)
{
    if (!charset.empty())
        if (std::optional<Utf8Conversion> text = ConvertToUtf8(bytes, charset)) return text->text;
    return DecodeHeaderText(bytes, fallback);
}

}  // namespace

// The forms are tried from the richest to the plainest: numbered sections, then "name*", then
// "name". A sender may give several of them for one value, the plain one for older readers. Names
// compare without regard to case.
std::optional<std::string> ParameterText(std::string_view value, std::string_view name,
                                         std::string_view fallback)
{
    const std::string wanted = LowerText(name);
    // The map and the pointers below point into this vector, so it must stay unchanged until the
    // value is built.
    const std::vector<RawParameter> parameters = Parameters(value);
    // RFC 2231 sections: "name*0", "name*0*", "name*1*", ...; or one "name*".
    std::map<int, const RawParameter*> sections;
    const RawParameter* extended = nullptr;
    const RawParameter* plain = nullptr;
    for (const RawParameter& p : parameters) {
        if (p.attribute == wanted) {
            // The first of several equal parameters wins; emplace() below does the same for a
            // repeated section number.
            if (!plain) plain = &p;
        } else if (p.attribute == wanted + "*") {
            if (!extended) extended = &p;
        } else if (p.attribute.starts_with(wanted + "*")) {
            std::string_view rest = std::string_view(p.attribute).substr(wanted.size() + 1);
            if (rest.ends_with('*')) rest.remove_suffix(1);
            // Four characters at most keep n far from overflow, even while it adds up characters
            // that are no digits.
            if (rest.empty() || rest.size() > 4) continue;
            int n = 0;
            bool digits = true;
            for (char c : rest) {
                if (c < '0' || c > '9') digits = false;
                n = n * 10 + (c - '0');
            }
            if (digits && n < kMaxSections) sections.emplace(n, &p);
        }
    }
    // charset'language'percent-encoded text
    auto splitExtended = [](std::string_view text, std::string& charset) {
        // "utf-8'en'%41" sets the charset to "utf-8" and leaves "%41". With fewer than two quotes
        // the text is returned whole and the charset stays empty.
        const size_t q1 = text.find('\'');
        const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
        if (q2 == std::string_view::npos) return text;
        charset = text.substr(0, q1);
        return text.substr(q2 + 1);
    };
    // The map sorts by number, so the sections may arrive in any order. Without section 0 they are
    // ignored and the other forms are tried.
    if (!sections.empty() && sections.begin()->first == 0) {
        std::string charset;
        std::string bytes;
        int expected = 0;
        for (const auto& [n, p] : sections) {
            if (n != expected++) break;  // a missing section ends the value
            // Each section says by its own final "*" whether it is percent-encoded; the charset is
            // looked for in section 0 alone.
            const bool encoded = p->attribute.ends_with('*');
            std::string_view text = p->value;
            if (encoded && n == 0) text = splitExtended(text, charset);
            bytes += encoded ? PercentDecoded(text) : std::string(text);
        }
        // Converted only after joining, since a character may be split between sections: %C3 at
        // the end of one and %A9 at the start of the next are one letter in UTF-8.
        return Converted(bytes, charset, fallback);
    }
    if (extended) {
        std::string charset;
        const std::string_view text = splitExtended(extended->value, charset);
        return Converted(PercentDecoded(text), charset, fallback);
    }
    if (plain) return DecodeHeaderText(plain->value, fallback);
    // Nothing means that no usable parameter has this name; one that is present but empty does not
    // get here.
    return std::nullopt;
}

// Reads the two tokens around the "/", with blanks and comments allowed beside it: "Text / HTML;
// charset=x" gives "text/html". The result is empty when the slash or either token is missing.
std::string MediaType(std::string_view value)
{
    size_t i = 0;
    SkipBlanks(value, i);
    auto isToken = [](char c) {
        // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
        // 0x7F.
        return c > ' ' && c < 0x7F &&
               std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
    };
    const size_t typeStart = i;
    while (i < value.size() && isToken(value[i])) ++i;
    const size_t typeEnd = i;
    SkipBlanks(value, i);
    if (typeEnd == typeStart || i >= value.size() || value[i] != '/') return {};
    ++i;
    SkipBlanks(value, i);
    const size_t subStart = i;
    while (i < value.size() && isToken(value[i])) ++i;
    if (i == subStart) return {};
    return LowerText(value.substr(typeStart, typeEnd - typeStart)) + "/" +
           LowerText(value.substr(subStart, i - subStart));
}

}  // namespace ovrilo
