// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/CharsetDecision.h"

#include <uchardet/uchardet.h>

#include <QRegularExpression>
#include <memory>
#include <optional>

#include "core/CharsetLabel.h"
#include "core/CodePage.h"

namespace {

using ovrilo::Utf8Conversion;

// The detector reads this much of a long text: its statistics are settled long before,
// and a few megabytes of text would cost time for nothing.
constexpr qsizetype kDetectorSample = 64 * 1024;
// Where a <meta> charset may stand: HTML wants it in the first 1024 bytes, mailers put it
// after long style sheets too.
constexpr qsizetype kMetaSearchBytes = 16 * 1024;
// A declared charset survives this many faults plus one per hundred 8-bit bytes: a stray
// byte of junk (a cut, a signature in another charset) is no reason to doubt the label.
constexpr qsizetype kStrayFaults = 1;
constexpr qsizetype kStrayFaultRatio = 100;

// What single-byte Western text most often is, and a charset with hardly a byte that
// reads as no character: the last resort.
constexpr const char* kWesternCharset = "windows-1252";
// Reads almost any bytes as some character, so it is only the very last resort: the
// reading with the fewest faults when nothing else reads the text whole.
constexpr const char* kGbCharset = "GB18030";
// A single-byte charset reads every byte as some letter, so a guess of one replaces a
// declared charset only when the label fails on more than this share of the 8-bit bytes.
constexpr qsizetype kSingleByteDoubtRatio = 4;

struct TConversion {
    QString text;
    qsizetype faults = 0;
    bool singleByte = false;  // read in a charset of one byte a character
};

// Charsets of one byte a character: the detector tells them apart by letter statistics,
// which few bytes of text cannot settle.
bool IsSingleByte(std::string_view charset)
{
    const QString name = QString::fromLatin1(charset.data(), charset.size()).toLower();
    static const char* const kPrefixes[] = {"windows-125", "iso-8859-", "koi8", "ibm",
                                            "mac",         "viscii",    "tis-", "cp12"};
    for (const char* prefix : kPrefixes)
        if (name.startsWith(QLatin1String(prefix))) return true;
    return false;
}

std::optional<TConversion> Convert(const QByteArray& bytes, std::string_view charset)
{
    std::optional<Utf8Conversion> c =
        ovrilo::ConvertToUtf8(std::string_view(bytes.constData(), bytes.size()), charset, true);
    if (!c) return std::nullopt;
    return TConversion{QString::fromStdString(c->text), static_cast<qsizetype>(c->faults),
                       IsSingleByte(charset)};
}

qsizetype EightBitCount(const QByteArray& bytes)
{
    qsizetype n = 0;
    for (char c : bytes) n += static_cast<unsigned char>(c) >= 0x80;
    return n;
}

// The detector's answer in iconv's spelling, "" when it has none.
std::string Detect(const QByteArray& bytes)
{
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector) return {};
    const qsizetype n = std::min(bytes.size(), kDetectorSample);
    if (uchardet_handle_data(detector.get(), bytes.constData(), static_cast<size_t>(n)) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? std::string(name) : std::string();
}

// Which letters a charset of one byte a character holds besides ASCII.
enum class TScript { Latin, Other };

// The script of a charset named as iconv or the detector spells it; nothing for
// charsets of more than one byte a character.
std::optional<TScript> SingleByteScript(std::string_view charset)
{
    const QString name = QString::fromLatin1(charset.data(), charset.size()).toUpper();
    static const char* const kLatin[] = {"ISO-8859-1",   "ISO-8859-2",
                                         "ISO-8859-3",   "ISO-8859-4",
                                         "ISO-8859-9",   "ISO-8859-10",
                                         "ISO-8859-13",  "ISO-8859-14",
                                         "ISO-8859-15",  "ISO-8859-16",
                                         "WINDOWS-1250", "WINDOWS-1252",
                                         "WINDOWS-1254", "WINDOWS-1257",
                                         "WINDOWS-1258", "CP1250",
                                         "CP1252",       "CP1254",
                                         "CP1257",       "CP1258",
                                         "IBM850",       "IBM852",
                                         "IBM437",       "IBM865",
                                         "MACINTOSH",    "MAC-CENTRALEUROPE",
                                         "VISCII"};
    for (const char* latin : kLatin)
        if (name == QLatin1String(latin)) return TScript::Latin;
    static const char* const kOtherPrefixes[] = {
        "ISO-8859-", "WINDOWS-125", "CP125", "KOI8", "IBM", "MAC", "TIS-", "WINDOWS-874", "CP874"};
    for (const char* prefix : kOtherPrefixes)
        if (name.startsWith(QLatin1String(prefix))) return TScript::Other;
    return std::nullopt;
}

// Mostly ASCII letters with an accented letter or a sign here and there, as Western
// languages are written: Cyrillic, Greek, Hebrew, Arabic or Thai text is mostly 8-bit
// bytes, and windows-1252 reads nearly any byte.
bool PlainlyWestern(const QByteArray& bytes, const std::optional<TConversion>& western)
{
    if (!western || western->faults > 0) return false;
    qsizetype letters = 0;
    for (char c : bytes) letters += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return EightBitCount(bytes) < letters;
}

TConversion Undeclared(const QByteArray& bytes, std::string_view fallback)
{
    // ISO-2022 charsets (Japanese mail above all) are 7-bit: their escapes give them away.
    const bool eightBit = EightBitCount(bytes) > 0;
    if (!eightBit && !bytes.contains("\x1b$")) return {QString::fromLatin1(bytes), 0};
    if (std::optional<TConversion> utf8 = Convert(bytes, "UTF-8");
        eightBit && utf8 && utf8->faults == 0)
        return std::move(*utf8);
    const std::string detected = Detect(bytes);
    std::optional<TConversion> found;
    if (!detected.empty() && detected != "ASCII") found = Convert(bytes, detected);
    if (found && found->faults == 0 && !IsSingleByte(detected)) return std::move(*found);
    std::optional<TConversion> local = Convert(bytes, fallback);
    const ovrilo::CharsetConverter fallbackConverter = ovrilo::ResolveCharset(fallback);
    const std::optional<TScript> fallbackScript =
        fallbackConverter.kind == ovrilo::CharsetConverter::Kind::Iconv
            ? SingleByteScript(fallbackConverter.name)
            : std::nullopt;
    if (fallbackScript) {
        std::optional<TConversion> western = Convert(bytes, kWesternCharset);
        if (PlainlyWestern(bytes, western)) {
            if (*fallbackScript == TScript::Latin && local && local->faults == 0)
                return std::move(*local);
            return std::move(*western);
        }
        if (found && found->faults == 0 && SingleByteScript(detected) == TScript::Other)
            return std::move(*found);
    }
    if (local && local->faults == 0) return std::move(*local);
    if (found && found->faults == 0) return std::move(*found);
    // Nothing reads it whole: the reading with the fewest faults, each shown as U+FFFD.
    std::optional<TConversion> best = std::move(found);
    if (local && (!best || local->faults < best->faults)) best = std::move(local);
    for (const char* charset : {kWesternCharset, kGbCharset}) {
        std::optional<TConversion> c = Convert(bytes, charset);
        if (c && (!best || c->faults < best->faults)) best = std::move(c);
    }
    if (best) return std::move(*best);
    return {QString::fromLatin1(bytes), 0};
}

bool DeclaresNothing(const QByteArray& charset)
{
    const QByteArray name = charset.trimmed().toLower();
    return name.isEmpty() || name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968" ||
           name == "us";
}

}  // namespace

QString DecodeUnlabelled(const QByteArray& bytes, std::string_view fallback)
{
    return Undeclared(bytes, fallback).text;
}

QByteArray HtmlMetaCharset(const QByteArray& html)
{
    static const QRegularExpression kMeta(
        QStringLiteral("<meta\\b[^>]*?charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:-]{1,40})"),
        QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(html.left(kMetaSearchBytes));
    const QRegularExpressionMatch match = kMeta.match(head);
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QString DecodeBody(const QByteArray& bytes, const QByteArray& declared, bool html,
                   std::string_view fallback)
{
    QByteArray charset = declared.trimmed();
    if (charset.isEmpty() && html) charset = HtmlMetaCharset(bytes);
    if (DeclaresNothing(charset)) return Undeclared(bytes, fallback).text;
    std::optional<TConversion> labelled =
        Convert(bytes, std::string_view(charset.constData(), charset.size()));
    if (!labelled) return Undeclared(bytes, fallback).text;  // a name nobody knows
    const qsizetype stray = kStrayFaults + EightBitCount(bytes) / kStrayFaultRatio;
    if (labelled->faults <= stray) return labelled->text;
    TConversion guess = Undeclared(bytes, fallback);
    const bool plainlyWrong =
        !guess.singleByte || labelled->faults * kSingleByteDoubtRatio > EightBitCount(bytes);
    return plainlyWrong && guess.faults < labelled->faults ? guess.text : labelled->text;
}
