// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/TriageRules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/AuthenticationResults.h"
#include "core/FallbackCharset.h"
#include "core/HeaderText.h"
#include "core/HeaderWord.h"
#include "core/UnfoldedHeader.h"

namespace ovrilo::triage {

namespace {

// Steps one regular expression may take on one field before it counts as no match, so
// that a pattern that backtracks without end costs a bounded time per row. PCRE2 takes
// the lower of this and its own default.
constexpr int kRegexMatchLimit = 100'000;
// Bounds the piece of a rule line that an error carries along, however long the word was.
constexpr size_t kMaxTokenBytes = 64;
// 2^50 bytes. SizeOf compares against it before multiplying, so a size with its unit cannot
// overflow 64 bits.
constexpr std::int64_t kMaxSize = std::int64_t{1} << 50;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters pass unchanged, and the
// locale has no influence.
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Cut(std::string_view token)
{
    return std::string(Utf8PrefixOf(token, kMaxTokenBytes));
}

// `quoted` is kept because quoting changes the meaning: a quoted word is no keyword, and ParseLine
// refuses a quoted size.
struct Word {
    std::string text;
    bool quoted = false;
};

// Whether the word is the keyword, letters compared without case; a quoted word is never one.
bool Is(const Word& word, std::string_view keyword)
{
    return !word.quoted && EqualsNoCase(word.text, keyword);
}

// Escapes just the two characters that SplitWords unescapes, so the text reads back unchanged.
std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The word as a rule file writes it: bare when it can stand bare.
std::string AsWord(std::string_view text)
{
    const bool bare = !text.empty() && text[0] != '"' && text[0] != '#' &&
                      std::none_of(text.begin(), text.end(),
                                   [](char c) { return IsBlank(c) || c == '"' || c == '\\'; });
    return bare ? std::string(text) : Quoted(text);
}

// What ParseLine makes of one line. Nothing stands for a blank line or a comment; `rule` and
// `scope` count only for Rule, `error` only for Error. The parser of one line does not know its
// number or the scope's index, so Parse fills those in.
struct ParsedLine {
    enum class Type { Nothing, Rule, Error } type = Type::Nothing;
    TriageRules::Rule rule;
    std::optional<std::string> scope;  // the account name of an account scope
    RuleError error;
};

ParsedLine Refused(RuleErrorKind kind, std::string_view token)
{
    ParsedLine parsed;
    parsed.type = ParsedLine::Type::Error;
    parsed.error.kind = kind;
    parsed.error.token = Cut(token);
    return parsed;
}

// Splits a line into words; an error when a quote is not closed.
std::optional<std::vector<Word>> SplitWords(std::string_view line, std::string& unterminated)
{
    std::vector<Word> words;
    size_t i = 0;
    while (true) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        Word word;
        // Quotes are special only at the start of a word; inside a bare word they are ordinary
        // characters.
        if (line[i] == '"') {
            const size_t start = i++;
            word.quoted = true;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word.text += line[i++];
            }
            if (i >= line.size()) {
                // Hands back everything from the opening quote on, for the error to show.
                unterminated = line.substr(start);
                return std::nullopt;
            }
            ++i;
        } else {
            while (i < line.size() && !IsBlank(line[i])) word.text += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Printable ASCII without blank or colon. Bytes above 0x7F are refused whether char is signed or
// not: they fall below ' ' in one case and above '~' in the other.
bool IsFieldNameText(std::string_view name)
{
    if (name.empty()) return false;
    for (char c : name)
        if (c <= ' ' || c > '~' || c == ':') return false;
    return true;
}

// A loose check: it refuses an empty text, a leading dot, an '@', blanks and control characters.
// Non-ASCII bytes may stand, which is why the comparison is made on unsigned char.
bool IsDomainText(std::string_view domain)
{
    if (domain.empty() || domain.front() == '.' || domain.find('@') != std::string_view::npos)
        return false;
    for (char c : domain)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    return true;
}

// N, NK or NM (KB and MB too), in bytes; nothing when it is no size.
std::optional<std::int64_t> SizeOf(std::string_view text)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Sixteen digits at most fit a 64-bit number, so the loop below needs no overflow check of its
    // own.
    if (digits == 0 || digits > 16) return std::nullopt;
    std::int64_t number = 0;
    for (size_t i = 0; i < digits; ++i) number = number * 10 + (text[i] - '0');
    const std::string unit = Lower(text.substr(digits));
    std::int64_t factor = 1;
    if (unit == "k" || unit == "kb") {
        factor = 1024;
    } else if (unit == "m" || unit == "mb") {
        factor = 1024 * 1024;
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    // Dividing the limit avoids the overflow that multiplying first could bring. "10KB" gives 10 *
    // 1024 = 10240; with a K, the number may be at most 2^40.
    if (number > kMaxSize / factor) return std::nullopt;
    return number * factor;
}

// Expects a text SizeOf accepted, and brings the spellings of a unit to one: "10kb", "10KB" and
// "10k" all become "10K". A plain number stays as it is.
std::string SizeText(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == 'k' || c == 'm' || c == 'b') c = static_cast<char>(c - 'a' + 'A');
        out += c;
    }
    if (out.size() >= 2 && out.back() == 'B') out.pop_back();
    return out;
}

// Reads one line without its line feed. After an optional account scope and the action, each
// condition takes its own words by moving `i` forward, and whatever is left at the end is an
// error. Besides the values to compare, it builds `written`, a uniform spelling of the condition
// that verdicts can show. With compileRegex false a pattern is neither compiled nor checked for
// validity.
ParsedLine ParseLine(std::string_view line, bool compileRegex)
{
    ParsedLine parsed;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    // Comments and blank lines leave before the length and UTF-8 checks, so a long comment or one
    // in another encoding is no error.
    if (first == line.size() || line[first] == '#') return parsed;
    if (line.size() > TriageRules::kMaxRuleLineBytes)
        return Refused(RuleErrorKind::LineTooLong, "");
    if (!IsValidUtf8Text(line)) return Refused(RuleErrorKind::BadText, "");
    std::string unterminated;
    const std::optional<std::vector<Word>> split = SplitWords(line, unterminated);
    if (!split) return Refused(RuleErrorKind::UnterminatedQuote, unterminated);
    // Holds at least one word, because the line has a character that is not blank.
    const std::vector<Word>& words = *split;
    size_t i = 0;
    // The word at i, or nothing past the end.
    const auto at = [&](size_t k) -> const Word* { return k < words.size() ? &words[k] : nullptr; };

    // The scope is the very next word, whatever it says, so an account named "junk" needs no
    // quotes. An account name with blanks does.
    if (Is(words[0], "account")) {
        if (!at(1)) return Refused(RuleErrorKind::MissingValue, words[0].text);
        parsed.scope = words[1].text;
        i = 2;
    }
    TriageRules::Rule& rule = parsed.rule;
    // Reached without a word only when the line ends after the account name.
    if (!at(i)) return Refused(RuleErrorKind::UnknownAction, "");
    if (Is(words[i], "keep")) {
        rule.action = TriageFate::Keep;
    } else if (Is(words[i], "junk")) {
        rule.action = TriageFate::Junk;
    } else {
        return Refused(RuleErrorKind::UnknownAction, words[i].text);
    }
    ++i;
    if (!at(i)) return Refused(RuleErrorKind::MissingValue, words[i - 1].text);
    const Word& condition = words[i++];
    const std::string keyword = Lower(condition.text);
    // The word the condition needs next, or a refusal naming the word before it.
    const auto need = [&](const Word*& word) {
        word = at(i);
        if (word) ++i;
        return word != nullptr;
    };
    const Word* value = nullptr;
    if (Is(condition, "sender")) {
        if (!need(value)) return Refused(RuleErrorKind::MissingValue, condition.text);
        const std::string& text = value->text;
        // The last '@' separates the domain, as a quoted local part may contain one itself.
        const size_t at = text.rfind('@');
        if (at == std::string::npos || at == 0) {
            // "@example.org" and "example.org" mean the same domain rule: a leading '@' is cut
            // off, and without any '@' the whole text is the domain.
            const std::string_view domain = std::string_view(text).substr(at == 0 ? 1 : 0);
            if (!IsDomainText(domain)) return Refused(RuleErrorKind::BadValue, text);
            rule.kind = ConditionKind::SenderDomain;
            rule.text = Lower(domain);
        } else {
            if (at + 1 == text.size() || !IsDomainText(text.substr(at + 1)))
                return Refused(RuleErrorKind::BadValue, text);
            rule.kind = ConditionKind::SenderAddress;
            rule.text = Lower(text);
        }
        // Keeps the user's spelling for display and for WithSenderRules, while `text` holds the
        // lower-case form that is compared.
        rule.value = text;
        rule.written = "sender " + AsWord(text);
    } else if (Is(condition, "header")) {
        const Word* name = nullptr;
        const Word* op = nullptr;
        if (!need(name)) return Refused(RuleErrorKind::MissingValue, condition.text);
        std::string field = name->text;
        // Allows "Subject:" for "Subject". A lone ":" is left alone and then refused as a field
        // name.
        if (field.size() > 1 && field.back() == ':') field.pop_back();
        if (field != "*" && !IsFieldNameText(field))
            return Refused(RuleErrorKind::BadValue, name->text);
        if (!need(op)) return Refused(RuleErrorKind::MissingValue, name->text);
        const bool contains = Is(*op, "contains");
        if (!contains && !Is(*op, "matches")) return Refused(RuleErrorKind::BadValue, op->text);
        if (!need(value)) return Refused(RuleErrorKind::MissingValue, op->text);
        rule.text = field;
        rule.value = value->text;
        if (contains) {
            rule.kind = ConditionKind::HeaderContains;
            rule.needle = QString::fromStdString(value->text);
        } else {
            rule.kind = ConditionKind::HeaderMatches;
            // A pattern may set its own limits at its start, above the one set here.
            if (value->text.starts_with("(*")) return Refused(RuleErrorKind::BadRegex, value->text);
            // The limit is put in front of the user's pattern, where PCRE2 expects such settings.
            // The pattern is compiled case-insensitively, to agree with `contains`.
            if (compileRegex) {
                rule.regex =
                    QRegularExpression(QStringLiteral("(*LIMIT_MATCH=%1)").arg(kRegexMatchLimit) +
                                           QString::fromStdString(value->text),
                                       QRegularExpression::CaseInsensitiveOption);
                if (!rule.regex.isValid()) return Refused(RuleErrorKind::BadRegex, value->text);
                // Does the costly preparation once at parsing instead of at the first row that is
                // matched.
                rule.regex.optimize();
            }
        }
        rule.written =
            "header " + field + (contains ? " contains " : " matches ") + Quoted(value->text);
    } else if (Is(condition, "size")) {
        const Word* direction = nullptr;
        if (!need(direction)) return Refused(RuleErrorKind::MissingValue, condition.text);
        const bool above = Is(*direction, "above");
        if (!above && !Is(*direction, "below"))
            return Refused(RuleErrorKind::BadValue, direction->text);
        if (!need(value)) return Refused(RuleErrorKind::MissingValue, direction->text);
        // A size must stand bare: "10K" in quotes is refused as a bad number.
        const std::optional<std::int64_t> bytes =
            value->quoted ? std::nullopt : SizeOf(value->text);
        if (!bytes) return Refused(RuleErrorKind::BadNumber, value->text);
        rule.kind = above ? ConditionKind::SizeAbove : ConditionKind::SizeBelow;
        rule.number = *bytes;
        rule.written = std::string(above ? "size above " : "size below ") + SizeText(value->text);
    } else if (Is(condition, "spam-flag")) {
        rule.kind = ConditionKind::SpamFlag;
        rule.written = "spam-flag";
    } else if (Is(condition, "spf") || Is(condition, "dkim") || Is(condition, "dmarc")) {
        if (!need(value)) return Refused(RuleErrorKind::MissingValue, condition.text);
        if (!Is(*value, "pass") && !Is(*value, "fail"))
            return Refused(RuleErrorKind::BadValue, value->text);
        // `text` holds the method, `resultWord` the wanted result and `value` the domain, if one
        // is given. An empty `value` makes the rule hold for the method's result in any domain.
        rule.kind = ConditionKind::Check;
        rule.text = Lower(condition.text);
        rule.resultWord = Lower(value->text);
        rule.written = rule.text + " " + rule.resultWord;
        // The domain is optional, so `at` is used here and not `need`. "dkim pass @Example.org"
        // ends up as "dkim pass example.org".
        if (const Word* domain = at(i)) {
            ++i;
            std::string_view text = domain->text;
            if (!text.empty() && text.front() == '@') text.remove_prefix(1);
            if (!IsDomainText(text)) return Refused(RuleErrorKind::BadValue, domain->text);
            rule.value = Lower(text);
            rule.written += " " + rule.value;
        }
    } else if (Is(condition, "filter")) {
        // The user's words are mapped to fates here so that Decide can compare them directly with
        // what FateOfScore returns.
        if (!need(value)) return Refused(RuleErrorKind::MissingValue, condition.text);
        if (Is(*value, "spam")) {
            rule.filterFate = TriageFate::Junk;
        } else if (Is(*value, "ham")) {
            rule.filterFate = TriageFate::Keep;
        } else if (Is(*value, "unsure")) {
            rule.filterFate = TriageFate::Unsure;
        } else {
            return Refused(RuleErrorKind::BadValue, value->text);
        }
        rule.kind = ConditionKind::Filter;
        rule.written = "filter " + Lower(value->text);
    } else {
        return Refused(RuleErrorKind::UnknownCondition, condition.text);
    }
    // Each branch moved `i` past the words it used, so a word still standing here belongs to
    // nothing. Refusing it keeps a mistyped rule from taking effect with half its meaning.
    if (const Word* extra = at(i)) return Refused(RuleErrorKind::TrailingWords, extra->text);
    parsed.type = ParsedLine::Type::Rule;
    return parsed;
}

// The file's lines: views without their LF (a CR before it stays, ParseLine drops it).
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit)
{
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        // The view includes the LF, so WithSenderRules can copy a line back byte for byte;
        // ParseLine needs WithoutLineEnd first. "a\nb" is visited as "a\n" at 0 and "b" at 2. The
        // visitor returns false to stop.
        const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        if (!visit(text.substr(start, end - start), start)) return;
        start = end;
    }
}

std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The UTF-8 byte order mark. It has to go before parsing, or it would stick to the first word of
// the first line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// True for the domain itself and its subdomains. The dot before the suffix is required:
// "mail.example.org" is in "example.org", "myexample.org" is not. The comparison respects case, so
// both sides must come in the same case.
bool InDomain(std::string_view domain, std::string_view wanted)
{
    if (domain.size() == wanted.size()) return domain == wanted;
    return domain.size() > wanted.size() && domain.ends_with(wanted) &&
           domain[domain.size() - wanted.size() - 1] == '.';
}

// The fixed texts of the spam flags (AuthenticationResults.h); PreparedRow keeps the index.
constexpr std::string_view kSpamFlags[] = {"",
                                           "X-Spam-Flag: YES",
                                           "X-Spam-Status: Yes",
                                           "X-Spam: Yes",
                                           "X-Spamd-Result: default: True",
                                           "X-MS-Exchange-Organization-SCL: "};
// Index of the last entry in kSpamFlags, whose text lacks its digit: Prepare keeps the level apart
// and Decide appends it. The indexes are stored in rows, so the table, this constant and the loop
// in Prepare must change together.
constexpr std::uint8_t kSclFlag = 5;

// What Prepare reads of a row once, and only when a rule asks for it.
class RowReading {
public:
    // Keeps references only, so the facts and the verdicts must outlive this object; Prepare holds
    // all of them for the length of one call.
    RowReading(const RowFacts& facts, const ServerVerdicts& verdicts)
        : facts_(facts), verdicts_(verdicts)
    {
    }

    const std::string& Sender()
    {
        // Lower case throughout, the local part too, as ParseLine does with the rule's address.
        // Without a header it is empty and matches no sender rule, since a rule's text is never
        // empty.
        if (!sender_) sender_ = facts_.header ? Lower(SenderAddressOf(*facts_.header)) : "";
        return *sender_;
    }

    const std::vector<std::pair<std::string, QString>>& Fields()
    {
        // Unfolding and decoding the whole header is the expensive part, so it happens once per
        // row however many header rules ask, and not at all when none does.
        if (!fields_) {
            fields_.emplace();
            if (facts_.header) {
                const std::string_view charset =
                    facts_.fallbackCharset.empty() ? kLocalFallbackCharset : facts_.fallbackCharset;
                for (const UnfoldedField& field : UnfoldHeader(*facts_.header)) {
                    std::string_view value = field.value;
                    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
                    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
                    fields_->emplace_back(field.name,
                                          QString::fromStdString(DecodeHeaderText(value, charset)));
                }
            }
        }
        return *fields_;
    }

    // Tests one rule against the row, without regard to its account scope, which Prepare checks
    // before calling.
    bool Matches(const TriageRules::Rule& rule)
    {
        switch (rule.kind) {
            case ConditionKind::SenderAddress:
                return Sender() == rule.text;
            case ConditionKind::SenderDomain: {
                const std::string& sender = Sender();
                const size_t at = sender.rfind('@');
                // An address without '@', the empty one included, belongs to no domain.
                return at != std::string::npos &&
                       InDomain(std::string_view(sender).substr(at + 1), rule.text);
            }
            case ConditionKind::HeaderContains:
            case ConditionKind::HeaderMatches:
                for (const auto& [name, text] : Fields()) {
                    // "*" looks through every field. A name that occurs several times is tried
                    // each time, and one match is enough.
                    if (rule.text != "*" && !EqualsNoCase(name, rule.text)) continue;
                    // A match cut short by the step limit is no match.
                    if (rule.kind == ConditionKind::HeaderContains
                            ? text.contains(rule.needle, Qt::CaseInsensitive)
                            : rule.regex.match(text).hasMatch())
                        return true;
                }
                return false;
            case ConditionKind::SizeAbove:
                // A negative size matches neither direction, and a size equal to the limit matches
                // neither "above" nor "below".
                return facts_.size >= 0 && facts_.size > rule.number;
            case ConditionKind::SizeBelow:
                return facts_.size >= 0 && facts_.size < rule.number;
            case ConditionKind::SpamFlag:
                return verdicts_.spam;
            case ConditionKind::Check: {
                // A pass counts only where the server said no fail for the same check as
                // well: a second field that passes what the first failed is someone's
                // forgery, and must not make the message look trustworthy.
                bool said = false;
                bool failed = false;
                for (const ServerCheck& check : verdicts_.checks) {
                    if (check.method != rule.text) continue;
                    // With a domain in the rule, results for other domains are passed over
                    // altogether, so their failures do not spoil a pass here.
                    if (!rule.value.empty() && !InDomain(check.domain, rule.value)) continue;
                    // For SPF a softfail counts as a fail, both for a rule that asks for "fail"
                    // and against one that asks for "pass".
                    const bool fail = check.result == "fail" ||
                                      (rule.text == "spf" && check.result == "softfail");
                    failed = failed || fail;
                    said = said || check.result == rule.resultWord ||
                           (rule.resultWord == "fail" && fail);
                }
                // With spf=pass and spf=softfail side by side, `said` and `failed` are both true:
                // "spf pass" does not match, "spf fail" does.
                return said && (rule.resultWord != "pass" || !failed);
            }
            case ConditionKind::Filter:
                // The score is not known yet when a row is prepared; Decide evaluates these rules.
                return false;
        }
        return false;
    }

private:
    const RowFacts& facts_;
    const ServerVerdicts& verdicts_;
    std::optional<std::string> sender_;
    std::optional<std::vector<std::pair<std::string, QString>>> fields_;
};

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks its text.
std::string_view RuleErrorKindName(RuleErrorKind kind)
{
    switch (kind) {
        case RuleErrorKind::UnknownAction:
            return "unknown action";
        case RuleErrorKind::UnknownCondition:
            return "unknown condition";
        case RuleErrorKind::MissingValue:
            return "missing value";
        case RuleErrorKind::BadValue:
            return "bad value";
        case RuleErrorKind::BadNumber:
            return "bad number";
        case RuleErrorKind::BadRegex:
            return "bad regular expression";
        case RuleErrorKind::UnterminatedQuote:
            return "unterminated quote";
        case RuleErrorKind::TrailingWords:
            return "trailing words";
        case RuleErrorKind::BadText:
            return "not UTF-8";
        case RuleErrorKind::LineTooLong:
            return "line too long";
        case RuleErrorKind::TooManyRules:
            return "too many rules";
    }
    return "unknown";
}

// Keeps the good rules even when other lines are wrong, and collects the errors beside them. Rules
// stay in file order, which is their precedence.
TriageRules TriageRules::Parse(std::string_view fileText)
{
    TriageRules rules;
    if (fileText.starts_with(kBom)) fileText.remove_prefix(kBom.size());
    std::map<std::string, std::uint16_t, std::less<>> scopeIndex;
    int lineNumber = 0;
    ForEachLine(fileText, [&](std::string_view line, size_t) {
        // Counts blank lines and comments as well, so the number is the one an editor shows.
        ++lineNumber;
        ParsedLine parsed = ParseLine(WithoutLineEnd(line), true);
        if (parsed.type == ParsedLine::Type::Nothing) return true;
        if (parsed.type == ParsedLine::Type::Rule &&
            rules.rules_.size() >= static_cast<size_t>(kMaxRules)) {
            // Recorded even when the list of errors is full, since everything after this line is
            // ignored and the user should learn of it.
            rules.errors_.push_back({lineNumber, RuleErrorKind::TooManyRules, ""});
            return false;
        }
        if (parsed.type == ParsedLine::Type::Error) {
            // Further errors are dropped without a trace, but the parsing goes on, so later good
            // rules still count.
            if (rules.errors_.size() < kMaxErrors) {
                parsed.error.line = lineNumber;
                rules.errors_.push_back(std::move(parsed.error));
            }
            return true;
        }
        Rule& rule = parsed.rule;
        rule.line = lineNumber;
        if (parsed.scope) {
            // Scopes are numbered from 1 in order of first appearance; 0 is left for rules that
            // hold for all accounts. The first account named gets 1 and stands in scopes_[0].
            auto [it, added] = scopeIndex.try_emplace(
                *parsed.scope, static_cast<std::uint16_t>(rules.scopes_.size() + 1));
            if (added) rules.scopes_.push_back(*parsed.scope);
            rule.scope = it->second;
        }
        // Must come before the push below, because the current size is the index the rule is about
        // to get. The list is therefore ascending, which lets Decide and WaitsForFilter stop
        // early.
        if (rule.kind == ConditionKind::Filter)
            rules.filterRules_.push_back(static_cast<std::int32_t>(rules.rules_.size()));
        rules.rules_.push_back(std::move(rule));
        return true;
    });
    return rules;
}

// Empty for a rule without a scope, and also for a number beyond the list.
std::string_view TriageRules::ScopeOf(const Rule& rule) const
{
    return rule.scope == 0 || rule.scope > scopes_.size() ? std::string_view()
                                                          : scopes_[rule.scope - 1];
}

// Does the work that depends on the message alone, so that Decide can be called again with a new
// score without reading the header. What it stores are indexes into this object's rules and
// scopes, so a row is to be used with the same rules that prepared it.
PreparedRow TriageRules::Prepare(const RowFacts& facts) const
{
    PreparedRow row;
    // Few accounts are named in rules: a look through them costs less than a map.
    for (size_t k = 0; k < scopes_.size(); ++k) {
        if (scopes_[k] == facts.account) {
            row.accountScope = static_cast<std::uint16_t>(k + 1);
            break;
        }
    }
    static const std::vector<std::string> kNoHeader;
    const ServerVerdicts verdicts =
        ReadServerVerdicts(facts.header ? *facts.header : kNoHeader, facts.trustedAuthserv);
    RowReading reading(facts, verdicts);
    for (size_t k = 0; k < rules_.size(); ++k) {
        const Rule& rule = rules_[k];
        if (rule.scope != 0 && rule.scope != row.accountScope) continue;
        // Filter rules are left out here, so firstMatch is the first match among the others.
        // Decide still puts the filter rules standing before it first.
        if (rule.kind == ConditionKind::Filter) continue;
        if (reading.Matches(rule)) {
            row.firstMatch = static_cast<std::int32_t>(k);
            break;
        }
    }
    if (verdicts.spam) {
        // Index 0 means no flag, so the search starts at 1. The level entry is not compared, as
        // its text is incomplete.
        for (std::uint8_t flag = 1; flag < kSclFlag; ++flag)
            if (verdicts.spamField == kSpamFlags[flag]) row.spamFlag = flag;
        if (row.spamFlag == 0) {
            // None of the fixed texts fitted, so the field is taken as the level, whose digit is
            // its last character: "7" is kept as the number 7. This needs a spamField that is not
            // empty whenever `spam` is set.
            row.spamFlag = kSclFlag;
            row.spamLevel = static_cast<std::uint8_t>(verdicts.spamField.back() - '0');
        }
    }
    // A matching rule or a spam flag outranks the DMARC failure in Decide, so the details are
    // allocated only for rows that may need them.
    if (row.firstMatch < 0 && row.spamFlag == 0) {
        // The server's DMARC failure junks a message even where a pass stands beside it:
        // two fields that disagree mean one of them is forged, and a forgery must never
        // make the message look trustworthy.
        const ServerCheck* fail = nullptr;
        for (const ServerCheck& check : verdicts.checks) {
            if (check.method == "dmarc" && check.result == "fail" && !fail) fail = &check;
        }
        if (fail)
            row.dmarcFail = std::make_shared<const PreparedRow::DmarcFail>(
                PreparedRow::DmarcFail{fail->domain, fail->authserv});
    }
    return row;
}

namespace {

// A sender rule is reported as a friend or a blocked sender with the address as the user wrote it;
// other rules are reported by their uniform spelling.
TriageVerdict RuleVerdict(const TriageRules::Rule& rule)
{
    TriageVerdict verdict;
    verdict.fate = rule.action;
    verdict.ruleLine = rule.line;
    const bool sender =
        rule.kind == ConditionKind::SenderAddress || rule.kind == ConditionKind::SenderDomain;
    if (sender) {
        verdict.cause =
            rule.action == TriageFate::Keep ? TriageCause::Friend : TriageCause::Blocked;
        verdict.what = rule.value;
    } else {
        verdict.cause = TriageCause::Rule;
        verdict.what = rule.written;
    }
    return verdict;
}

}  // namespace

// The order of precedence is: the user's rules in file order, the server's spam flag, the DMARC
// failure, and last the filter's own score. With no score and none of the others, the verdict
// keeps its default fate and cause.
TriageVerdict TriageRules::Decide(const PreparedRow& row, float filterScore) const
{
    // NaN compares false: no score.
    const bool scored = filterScore >= 0;
    const float score = scored ? std::min(filterScore, 1.0F) : -1.0F;
    // Only filter rules above the first ordinary match may win. With "filter spam" at index 0 and
    // a matching sender rule at 1, a spam score decides by rule 0; at any other score rule 1
    // decides.
    const size_t limit = row.firstMatch >= 0 ? static_cast<size_t>(row.firstMatch) : rules_.size();
    TriageVerdict verdict;
    bool decided = false;
    if (scored) {
        const TriageFate fate = FateOfScore(score);
        for (std::int32_t k : filterRules_) {
            // The indexes ascend, so no later one can be below the limit either.
            if (static_cast<size_t>(k) >= limit) break;
            const Rule& rule = rules_[k];
            if (rule.scope != 0 && rule.scope != row.accountScope) continue;
            if (rule.filterFate == fate) {
                verdict = RuleVerdict(rule);
                decided = true;
                break;
            }
        }
    }
    // The bound is checked as well, so that a row prepared with a longer list of rules does not
    // read past the end.
    if (!decided && row.firstMatch >= 0 && static_cast<size_t>(row.firstMatch) < rules_.size()) {
        verdict = RuleVerdict(rules_[row.firstMatch]);
    } else if (!decided && row.spamFlag != 0 && row.spamFlag <= kSclFlag) {
        verdict.fate = TriageFate::Junk;
        verdict.cause = TriageCause::ServerSpamFlag;
        verdict.what = kSpamFlags[row.spamFlag];
        // Completes the text with the level's digit; the remainder keeps it to a single character.
        if (row.spamFlag == kSclFlag) verdict.what += static_cast<char>('0' + row.spamLevel % 10);
    } else if (!decided && row.dmarcFail) {
        verdict.fate = TriageFate::Junk;
        verdict.cause = TriageCause::ServerCheck;
        verdict.what = "dmarc=fail";
        verdict.domain = row.dmarcFail->domain;
        verdict.authserv = row.dmarcFail->authserv;
    } else if (!decided && scored) {
        verdict.fate = FateOfScore(score);
        verdict.cause = TriageCause::Filter;
    }
    // The score is reported whatever decided, and is -1 when there was none.
    verdict.score = score;
    return verdict;
}

// Tells whether a score could still change what Decide says, and so has to follow its order. A
// filter rule for this account above the first match is reason to wait, even if its fate turns out
// not to fit; otherwise only a row that nothing else decides waits.
bool TriageRules::WaitsForFilter(const PreparedRow& row) const
{
    const size_t limit = row.firstMatch >= 0 ? static_cast<size_t>(row.firstMatch) : rules_.size();
    for (std::int32_t k : filterRules_) {
        if (static_cast<size_t>(k) >= limit) break;
        const Rule& rule = rules_[k];
        if (rule.scope == 0 || rule.scope == row.accountScope) return true;
    }
    return row.firstMatch < 0 && row.spamFlag == 0 && !row.dmarcFail;
}

// --- The sender's address.

namespace {

// The address of one mailbox of a From field: the text in angle brackets when there is
// one, else the whole text; empty when that is no address.
std::string AddressOfMailbox(std::string_view text, bool angle)
{
    std::string address;
    bool quoted = false;
    bool blankAfter = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        // Blanks between the parts of an address in brackets are folding, nothing more;
        // outside brackets a blank between words means words that are no address.
        if (IsBlank(c) && !quoted) {
            blankAfter = !angle && !address.empty();
            continue;
        }
        if (blankAfter || static_cast<unsigned char>(c) < ' ' || c == 0x7F) return {};
        address += c;
    }
    // An old source route ("@relay.example:user@example.org") is no part of the address.
    if (angle && !address.empty() && address.front() == '@') {
        const size_t colon = address.find(':');
        if (colon == std::string::npos) return {};
        address.erase(0, colon + 1);
    }
    // Both sides of the last '@' must have text. Since that '@' is not at the start, the loop
    // removing trailing dots stops there at the latest and cannot empty the string.
    const size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.size() > 320)
        return {};
    while (address.back() == '.') address.pop_back();
    // The domain is a name, whatever the local part before it is.
    if (address.size() == at + 1 || address[at + 1] == '.' ||
        address.find_first_of(" \t\"\\", at + 1) != std::string::npos)
        return {};
    // Only the domain is lowered, since a local part may be case-sensitive. RowReading lowers the
    // rest for its comparisons.
    for (size_t i = at + 1; i < address.size(); ++i)
        if (address[i] >= 'A' && address[i] <= 'Z') address[i] = static_cast<char>(address[i] + 32);
    return address;
}

// Goes through the field character by character and returns the first mailbox that has a valid
// address. Comments, quoted strings and angle brackets are recognised here, so a comma or colon
// inside them does not end or reset a mailbox; AddressOfMailbox then judges the collected text.
std::string FirstAddressIn(std::string_view value)
{
    std::string text;   // the mailbox so far, comments left out
    std::string angle;  // what stands in its angle brackets
    bool inAngle = false;
    bool haveAngle = false;
    // Ends the current mailbox and clears the state for the next one. Text in closed brackets
    // takes precedence over the text around them, which is then just a display name. A bracket
    // that never closes does not count.
    const auto finish = [&]() {
        std::string address =
            haveAngle ? AddressOfMailbox(angle, true) : AddressOfMailbox(text, false);
        text.clear();
        angle.clear();
        inAngle = haveAngle = false;
        return address;
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        std::string& out = inAngle ? angle : text;
        if (c == '(') {
            // A comment, nested perhaps; skipped to its end, or to the value's end.
            size_t depth = 0;
            // Starts on the opening parenthesis itself, so depth is 1 before a closing one can
            // lower it. In "(Work (old))" it goes 1, 2, 1, 0. A backslash skips the next
            // character, so "\)" does not close anything.
            for (; i < value.size(); ++i) {
                if (value[i] == '\\') {
                    ++i;
                } else if (value[i] == '(') {
                    ++depth;
                } else if (value[i] == ')' && --depth == 0) {
                    break;
                }
            }
            // A blank stands in for the comment, so the words around it are not joined into one.
            // After a bare address it is harmless.
            out += ' ';
        } else if (c == '"') {
            out += c;
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) out += value[i++];
                out += value[i];
            }
            out += '"';
        } else if (inAngle) {
            if (c == '>') {
                inAngle = false;
                haveAngle = true;
            } else {
                angle += c;
            }
        } else if (c == '<') {
            inAngle = true;
            angle.clear();
        } else if (c == ':') {
            // A group's name ("Friends: a@example.org, b@example.org;") is no address.
            text.clear();
        } else if (c == ',' || c == ';') {
            std::string address = finish();
            if (!address.empty()) return address;
        } else {
            text += c;
        }
    }
    // The last mailbox has no separator after it.
    return finish();
}

}  // namespace

// The first From field decides, even when it yields no address; later ones are not looked at.
// Empty means that there is no usable sender.
std::string SenderAddressOf(const std::vector<std::string>& headerLines)
{
    for (const UnfoldedField& field : UnfoldHeader(headerLines)) {
        if (!EqualsNoCase(field.name, "From")) continue;
        // Tried on the raw text first: decoding an encoded display name could bring forth commas
        // or brackets that would be taken for structure.
        std::string address = FirstAddressIn(field.value);
        // Some mailers encode the whole field, address and all (RFC 2047 forbids it).
        if (address.empty() && field.value.find("=?") != std::string::npos)
            address = FirstAddressIn(DecodeHeaderText(field.value));
        return address;
    }
    return {};
}

// --- Friends and blocked senders written into the file.

std::string WithSenderRules(std::string_view fileText, TriageFate action,
                            const std::vector<std::string>& addresses)
{
    // There is no rule action for any other fate, so the file's text is returned unchanged.
    if (action != TriageFate::Keep && action != TriageFate::Junk) return std::string(fileText);
    std::vector<std::string> added;
    std::set<std::string> keys;  // lower case
    for (const std::string& address : addresses) {
        std::string_view text = address;
        while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
        while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
        // Control characters are refused because a line break in an address would write a second
        // line into the rule file.
        if (text.empty() || text.size() > 1024 || !IsValidUtf8Text(text) ||
            std::any_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < ' '; }))
            continue;
        // Addresses that differ only in case are written once, in the spelling that came first.
        if (keys.insert(Lower(text)).second) added.emplace_back(text);
    }
    if (added.empty()) return std::string(fileText);

    std::string out;
    std::string_view body = fileText;
    if (body.starts_with(kBom)) {
        // The mark is carried over first and the new rules go after it, since it has meaning only
        // at the very start of the file.
        out += kBom;
        body.remove_prefix(kBom.size());
    }
    // The first line's ending sets the one for the new lines. A file without any line break gets
    // "\n".
    const size_t firstLf = body.find('\n');
    const std::string_view eol =
        firstLf != std::string_view::npos && firstLf > 0 && body[firstLf - 1] == '\r' ? "\r\n"
                                                                                      : "\n";
    std::string lines;
    for (const std::string& address : added)
        lines += std::string(action == TriageFate::Keep ? "keep" : "junk") + " sender " +
                 AsWord(address) + std::string(eol);

    bool inserted = false;
    ForEachLine(body, [&](std::string_view line, size_t) {
        // Patterns need not be compiled to find sender rules, which saves the cost for each line
        // of the file.
        const ParsedLine parsed = ParseLine(WithoutLineEnd(line), false);
        // The new rules go above the first rule or faulty line. There they win, as the first match
        // decides, while a heading of comments stays on top.
        if (!inserted && (parsed.type != ParsedLine::Type::Nothing)) {
            out += lines;
            inserted = true;
        }
        // Drops older rules for the same senders, whether keep or junk, so a changed mind leaves
        // no contradiction behind. Rules for a single account stay, as do comments and faulty
        // lines. The comparison uses the value as written, without case.
        const bool replaced = parsed.type == ParsedLine::Type::Rule && !parsed.scope &&
                              (parsed.rule.kind == ConditionKind::SenderAddress ||
                               parsed.rule.kind == ConditionKind::SenderDomain) &&
                              keys.contains(Lower(parsed.rule.value));
        if (!replaced) out += line;
        return true;
    });
    // The file has no rule so far, perhaps only comments, so the new lines go to its end.
    if (!inserted) {
        // A last line without a line break needs one first: "# notes" becomes "# notes", then the
        // rule on its own line. With nothing but the byte order mark, 3 bytes, no blank line is
        // put in front.
        if (!out.empty() && out.back() != '\n' &&
            out.size() > (fileText.starts_with(kBom) ? 3U : 0U))
            out += eol;
        out += lines;
    }
    return out;
}

}  // namespace ovrilo::triage
