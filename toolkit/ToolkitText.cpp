// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitText.h"

#include <QCoreApplication>
#include <QList>

#include "toolkit/ToolkitTranslation.h"

#include "core/CodePage.h"
#include "core/Errors.h"
#include "core/FallbackCharset.h"

namespace tk {

namespace {
QString FromU16(const std::u16string& s)
{
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
std::u16string_view ToU16(const QString& s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}
}  // namespace

QString Q(std::string_view big5)
{
    return FromU16(ovrilo::Big5ToDisplay(big5));
}

QString QLossless(std::string_view big5)
{
    return FromU16(ovrilo::Big5ToUtf16(big5));
}

std::string Bytes(const QString& text)
{
    std::u16string_view rest = ToU16(text);
    std::string out;
    for (;;) {
        ovrilo::Big5Encoding enc = ovrilo::Utf16ToBig5(rest);
        if (enc.ok) return out + enc.bytes;
        // Encode what is good up to the bad character, then a "?" in its place.
        out += ovrilo::Utf16ToBig5(rest.substr(0, enc.badIndex)).bytes;
        out += '?';
        size_t skip = enc.badIndex + 1;
        if (skip < rest.size() && QChar::isHighSurrogate(rest[enc.badIndex]) &&
            QChar::isLowSurrogate(rest[skip]))
            ++skip;
        rest = rest.substr(skip);
    }
}

std::string EncodeStrict(const QString& text)
{
    ovrilo::Big5Encoding enc = ovrilo::Utf16ToBig5(ToU16(text));
    if (enc.ok) return enc.bytes;
    const qsizetype at = static_cast<qsizetype>(enc.badIndex);
    const int line = static_cast<int>(text.left(at).count(QLatin1Char('\n'))) + 1;
    const char32_t code =
        QString(text.mid(at, text.at(at).isHighSurrogate() ? 2 : 1)).toUcs4().value(0);
    throw Exception("Line " + std::to_string(line) + " holds a character (U+" +
                    QString::number(code, 16).toUpper().rightJustified(4, '0').toStdString() +
                    ") that the Big5 code page cannot store; nothing was saved");
}

QString QFromFile(std::string_view bytes, ovrilo::AccountFileEncoding encoding)
{
    if (encoding == ovrilo::AccountFileEncoding::Utf8)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QLossless(bytes);
}

std::string FileBytesStrict(const QString& text, ovrilo::AccountFileEncoding& encoding)
{
    using ovrilo::AccountFileEncoding;
    if (encoding == AccountFileEncoding::Ascii) {
        // A file of ASCII alone has chosen nothing yet: it gets the code page the user's
        // language keeps old text in, Big5 (as ever) under Traditional Chinese and where
        // no language was chosen, UTF-8, what today's editors write, under every other.
        const bool big5 = ovrilo::FallbackCharsetFor(ovrilo::CharsetLocaleOfProcess()) ==
                          ovrilo::kLocalFallbackCharset;
        encoding = big5 ? AccountFileEncoding::Big5 : AccountFileEncoding::Utf8;
    }
    if (encoding == AccountFileEncoding::Big5) return EncodeStrict(text);
    if (std::optional<std::string> utf8 = Utf8Exact(text)) return *utf8;
    // Only a file read as Big5 holds undecodable bytes; one read as UTF-8 never does.
    throw Exception("The text holds a byte that is no character; nothing was saved");
}

std::optional<std::string> Utf8Exact(const QString& text)
{
    if (!text.isValidUtf16()) return std::nullopt;
    return text.toStdString();
}

std::string B5(const char* utf8)
{
    return Bytes(T(utf8));
}

std::string B5(const char* utf8, std::string_view arg1)
{
    std::string text = B5(utf8);
    // No Big5 byte is "%", so the marker cannot be half of a character.
    if (const size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, arg1);
    return text;
}

QString T(const char* utf8)
{
    return QCoreApplication::translate(kTranslationContext, utf8);
}

}  // namespace tk
