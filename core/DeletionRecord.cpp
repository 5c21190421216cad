// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DeletionRecord.h"

#include <charconv>
#include <cstdio>

namespace ovrilo {

namespace {

// Writes and reads a text record of deletions, one line per entry with fields parted by tabs, and
// keeps that record within limits of age and size. Values are escaped on the way out, so a tab or
// line feed in a line is always a separator; reading therefore splits first and unescapes
// afterwards. Times carry their own UTC offset, so a line reads the same in any time zone.
// Trimming looks only at the time field and the length of a line and copies the kept lines
// unparsed.
constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Division rounds toward zero, so a negative year is shifted first to get the 400-year era
    // below it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here and February month 11. For 1970-01-01 the year is 1969, era 4, yoe 369
    // and doy 306, so doe is 135080, and 584388 + 135080 - 719468 gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool Digits(std::string_view text, size_t at, size_t count, int& value)
{
    // The bounds are tested before a byte is read, so a short text gives false. On failure the
    // value may hold a partial number.
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool ParseInt(std::string_view text, int64_t& value)
{
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be the number: "12x" fails, as does a value too large for 64 bits. A
    // leading minus is accepted, a plus or a blank is not.
    return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> SplitTabs(std::string_view line)
{
    // Empty fields are kept, so positions stay fixed: "a", two tabs and "b" give three fields, and
    // an empty line gives one. The views point into the line and live no longer than its bytes.
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

std::string_view FirstLine(std::string_view bytes)
{
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The moment of a line's time field; nothing when the line has none.
std::optional<std::time_t> LineTime(std::string_view line)
{
    const auto time = ParseRecordTime(line.substr(0, line.find('\t')));
    if (!time) return std::nullopt;
    return time->first;
}

}  // namespace

std::string EscapeRecordValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and pass through
        // unchanged below.
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    // Always two hex digits, so the reader knows where the escape ends: byte 0x1B
                    // becomes \x1B.
                    out += "\\x";
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string UnescapeRecordValue(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        // A backslash as the last byte has nothing to escape and stands for itself.
        if (c != '\\' || i + 1 == escaped.size()) {
            out += c;
            continue;
        }
        const char e = escaped[i + 1];
        if (e == '\\' || e == 't' || e == 'n' || e == 'r') {
            out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : '\\';
            ++i;
        } else if (e == 'x' && i + 3 < escaped.size() && HexValue(escaped[i + 2]) >= 0 &&
                   HexValue(escaped[i + 3]) >= 0) {
            out += static_cast<char>(HexValue(escaped[i + 2]) * 16 + HexValue(escaped[i + 3]));
            i += 3;
        } else {
            // An unknown or incomplete escape keeps its backslash; the bytes after it are then
            // read as ordinary text.
            out += c;
        }
    }
    return out;
}

int LocalOffsetSeconds(std::time_t when)
{
    std::tm local{};
    if (!::localtime_r(&when, &local)) return 0;
    return static_cast<int>(local.tm_gmtoff);
}

std::string RecordTime(std::time_t when, int offsetSeconds)
{
    // The offset is added first and the sum broken down as UTC, which yields the local clock
    // without asking the system's time zone. Moment 0 with offset 28800 gives
    // 1970-01-01T08:00:00+08:00.
    const std::time_t shifted = when + offsetSeconds;
    std::tm t{};
    ::gmtime_r(&shifted, &t);
    // The sign is printed on its own, so hours and minutes come from the absolute value: -19800
    // gives -05:30.
    const int offset = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  offsetSeconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text;
}

std::optional<std::pair<std::time_t, int>> ParseRecordTime(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS+HH:MM, or Z for UTC
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, oh = 0, om = 0;
    // The length test stands before the first direct index, so positions up to 19 exist for
    // everything after it.
    if (!Digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !Digits(text, 5, 2, mo) ||
        text[7] != '-' || !Digits(text, 8, 2, d) || text[10] != 'T' || !Digits(text, 11, 2, h) ||
        text[13] != ':' || !Digits(text, 14, 2, mi) || text[16] != ':' || !Digits(text, 17, 2, s))
        return std::nullopt;
    // Second 60 admits a leap second, which counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    int sign = 0;
    if (text.size() == 20 && text[19] == 'Z') {
        sign = 1;
    } else if (text.size() == 25 && (text[19] == '+' || text[19] == '-') &&
               Digits(text, 20, 2, oh) && text[22] == ':' && Digits(text, 23, 2, om) && oh < 24 &&
               om < 60) {
        sign = text[19] == '-' ? -1 : 1;
    } else {
        return std::nullopt;
    }
    // The sign covers hours and minutes together, so -05:30 is -19800.
    const int offset = sign * (oh * 3600 + om * 60);
    const int64_t local =
        DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
        mi * 60 + s;
    // The fields are a local clock, so the offset is taken off to get UTC: 08:00 at +08:00 is
    // 00:00 UTC.
    return std::make_pair(static_cast<std::time_t>(local - offset), offset);
}

std::string FormatDeletionLine(const DeletionEntry& e)
{
    std::string line = RecordTime(e.when, e.offsetSeconds);
    for (const std::string_view value :
         {std::string_view(e.status), std::string_view(e.verdict), std::string_view(e.account),
          std::string_view(e.host), std::string_view(e.user)}) {
        line += '\t';
        line += EscapeRecordValue(value);
    }
    line += '\t';
    line += std::to_string(e.number);
    line += '\t';
    line += std::to_string(e.size);
    for (const std::string_view value :
         {std::string_view(e.date), std::string_view(e.from), std::string_view(e.subject),
          std::string_view(e.messageId)}) {
        line += '\t';
        line += EscapeRecordValue(value);
    }
    // The copy is the one optional field. It has to stay last, since its absence would shift
    // whatever followed it.
    if (!e.copy.empty()) {
        line += '\t';
        line += EscapeRecordValue(e.copy);
    }
    line += '\n';
    return line;
}

std::optional<DeletionEntry> ParseDeletionLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> f = SplitTabs(line);
    // Fields past the optional copy are ignored. The fixed indexes up to 11 below rely on this
    // test.
    if (f.size() < kDeletionFields) return std::nullopt;
    const auto time = ParseRecordTime(f[0]);
    if (!time) return std::nullopt;
    DeletionEntry e;
    e.when = time->first;
    e.offsetSeconds = time->second;
    if (!ParseInt(f[6], e.number) || !ParseInt(f[7], e.size)) return std::nullopt;
    e.status = UnescapeRecordValue(f[1]);
    e.verdict = UnescapeRecordValue(f[2]);
    e.account = UnescapeRecordValue(f[3]);
    e.host = UnescapeRecordValue(f[4]);
    e.user = UnescapeRecordValue(f[5]);
    e.date = UnescapeRecordValue(f[8]);
    e.from = UnescapeRecordValue(f[9]);
    e.subject = UnescapeRecordValue(f[10]);
    e.messageId = UnescapeRecordValue(f[11]);
    if (f.size() > kDeletionFields) e.copy = UnescapeRecordValue(f[12]);
    return e;
}

std::vector<DeletionEntry> ParseDeletionRecord(std::string_view bytes, size_t* skipped)
{
    std::vector<DeletionEntry> entries;
    size_t bad = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t lf = bytes.find('\n', start);
        const std::string_view line =
            bytes.substr(start, lf == std::string_view::npos ? lf : lf - start);
        // Every line is written with its LF: one without it was cut short by a crash.
        if (lf == std::string_view::npos) {
            ++bad;
            break;
        }
        if (!line.empty()) {
            // A line that does not parse is counted and passed over, so one damaged line does not
            // cost the rest. Empty lines are not counted.
            if (std::optional<DeletionEntry> e = ParseDeletionLine(line))
                entries.push_back(std::move(*e));
            else
                ++bad;
        }
        start = lf + 1;
    }
    // The count is optional; a caller that passes null just gets the entries.
    if (skipped) *skipped = bad;
    return entries;
}

bool RecordNeedsTrim(uint64_t size, std::string_view firstLine, std::time_t now,
                     const RecordLimits& limits)
{
    if (size > limits.maxBytes) return true;
    // Only the first line is examined, so the age test counts on the oldest entry standing first.
    // If its time cannot be read, age gives no reason to trim.
    const std::optional<std::time_t> oldest = LineTime(FirstLine(firstLine));
    return oldest && *oldest < now - static_cast<std::time_t>(limits.maxAgeDays) * 86400;
}

std::string TrimDeletionRecord(std::string_view bytes, std::time_t now, const RecordLimits& limits)
{
    const std::time_t cutoff = now - static_cast<std::time_t>(limits.maxAgeDays) * 86400;
    std::vector<std::string_view> kept;
    uint64_t total = 0;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t lf = bytes.find('\n', start);
        const std::string_view line =
            bytes.substr(start, lf == std::string_view::npos ? lf : lf - start);
        // A last line without LF is taken as a line too, and the output gives it one.
        start = lf == std::string_view::npos ? bytes.size() : lf + 1;
        if (line.empty()) continue;
        const std::optional<std::time_t> when = LineTime(line);
        // Only a readable time can make a line too old; a line without one stays, subject to the
        // size limit.
        if (when && *when < cutoff) continue;
        kept.push_back(line);
        // The extra byte is the LF, which the view leaves out but the output writes again.
        total += line.size() + 1;
    }
    // Lines go from the front until the rest fits: three of 40 bytes with their LF under a limit
    // of 100 total 120, so the first is dropped and 80 remain. A single line over the limit is
    // dropped too, leaving an empty record.
    size_t first = 0;
    while (first < kept.size() && total > limits.maxBytes) total -= kept[first++].size() + 1;
    std::string out;
    out.reserve(total);
    for (size_t i = first; i < kept.size(); ++i) {
        out += kept[i];
        out += '\n';
    }
    return out;
}

}  // namespace ovrilo
