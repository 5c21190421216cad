// GMime before any Qt header, and Qt's "signals" keyword out of its way: a GIO header
// that GMime pulls in has a field of that name.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "preview/MessagePreview.h"

#include <iconv.h>
#include <QDateTime>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <cerrno>
#include <memory>
#include <optional>

namespace {

// Tried in this order for text that declares no charset. Big5 and GBK share most of
// their byte ranges, so the first that reads without a fault wins; the program's users
// write Big5.
constexpr const char* kFallbackCharsets[] = {"UTF-8", "BIG5", "GB18030"};
const char* kParserFallbackCharsets[] = {"utf-8", "big5", "gb18030", nullptr};

// A declared charset is doubted only when a conversion from it fails on more than one
// in twenty of the 8-bit bytes, and only with enough 8-bit bytes to judge: on a few
// bytes every double-byte charset reads something, and the label is the better bet.
constexpr qsizetype kMinBytesToDoubt = 32;
constexpr qsizetype kDoubtRatio = 20;

// HTML is parsed into a document tree whose nodes are far larger than the markup, so it
// gets a tighter cap than the text; a TOP reply of the largest line limit brings a few
// hundred KB.
constexpr qsizetype kMaxHtmlBytes = 1024 * 1024;
// Qt's HTML import takes time that grows with the square of the nesting of unclosed
// elements (a few ten thousand unclosed <div> or <td> take minutes) and memory of a few
// hundred bytes a node; 3,000 unclosed ones take about 0.4 s. The HTML of a 200-line
// preview has far fewer tags. Markup with more is read by a plain linear pass instead,
// which knows less HTML but always ends at once.
constexpr qsizetype kMaxHtmlTagsForQt = 3000;

constexpr char16_t kObjectReplacement = u'\uFFFC';

struct TGObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using TGObject = std::unique_ptr<T, TGObjectDeleter>;

struct TGFree {
    void operator()(void* p) const { g_free(p); }
};
using TGString = std::unique_ptr<char, TGFree>;

QString FromGString(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

struct TConversion {
    QString text;
    qsizetype faults = 0;  // bytes that started no character of the charset
};

// Bytes in `charset` to Unicode, faulty bytes as U+FFFD and counted; an incomplete
// character at the very end is dropped, because a line limit cuts anywhere. Nothing when
// iconv does not know the charset.
std::optional<TConversion> Convert(const QByteArray& bytes, const char* charset)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    TConversion result;
    QByteArray utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2 + 16);
    char chunk[16 * 1024];
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        utf8.append(chunk, out - chunk);
        if (rc != static_cast<size_t>(-1)) break;
        if (error == E2BIG) continue;
        if (error == EILSEQ) {
            utf8.append("\xEF\xBF\xBD");
            ++result.faults;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break;  // EINVAL: the cut, or anything else iconv cannot go on from
    }
    // Stateful charsets (ISO-2022) may owe a closing sequence.
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    utf8.append(chunk, out - chunk);
    iconv_close(cd);
    result.text = QString::fromUtf8(utf8);
    return result;
}

qsizetype EightBitCount(const QByteArray& bytes)
{
    qsizetype n = 0;
    for (char c : bytes) n += static_cast<unsigned char>(c) >= 0x80;
    return n;
}

TConversion Guess(const QByteArray& bytes)
{
    std::optional<TConversion> best;
    for (const char* charset : kFallbackCharsets) {
        std::optional<TConversion> c = Convert(bytes, charset);
        if (!c) continue;
        if (c->faults == 0) return std::move(*c);
        if (!best || c->faults < best->faults) best = std::move(c);
    }
    if (best) return std::move(*best);
    return {QString::fromLatin1(bytes), 0};
}

// A body's bytes (transfer encoding already undone) to Unicode: through its declared
// charset when iconv knows it and the bytes fit it, else by guessing.
QString DecodeBody(const QByteArray& bytes, const char* declared)
{
    if (declared && *declared) {
        std::optional<TConversion> c = Convert(bytes, g_mime_charset_iconv_name(declared));
        if (c) {
            if (c->faults == 0) return c->text;
            const qsizetype eightBit = EightBitCount(bytes);
            if (eightBit < kMinBytesToDoubt || c->faults * kDoubtRatio <= eightBit) return c->text;
            TConversion guess = Guess(bytes);
            return guess.faults < c->faults ? guess.text : c->text;
        }
    }
    return Guess(bytes).text;
}

// Loads nothing: a mail's HTML may name local files (a CSS @import of /dev/zero reads
// until memory runs out), remote images (a read receipt behind the user's back) or
// anything else. The preview wants the text only.
class TInertDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

qsizetype TagCount(const QString& html)
{
    qsizetype tags = 0;
    for (qsizetype i = 0; i + 1 < html.size(); ++i) {
        if (html[i] != u'<') continue;
        const QChar next = html[i + 1];
        tags += next.isLetter() || next == u'/' || next == u'!';
    }
    return tags;
}

bool IsBlockTag(QStringView name)
{
    static const char16_t* const kBlocks[] = {
        u"p",  u"div", u"br", u"li",         u"tr",      u"h1",      u"h2",     u"h3",
        u"h4", u"h5",  u"h6", u"ul",         u"ol",      u"table",   u"hr",     u"pre",
        u"dl", u"dt",  u"dd", u"blockquote", u"section", u"article", u"header", u"footer"};
    for (const char16_t* block : kBlocks)
        if (name == QStringView(block)) return true;
    return false;
}

// The few character references that carry text; others stay as written, as Qt leaves
// unknown ones.
std::optional<QString> EntityText(QStringView entity)
{
    if (entity.startsWith(u'#')) {
        bool ok = false;
        const uint code = entity.size() > 1 && (entity[1] == u'x' || entity[1] == u'X')
                              ? entity.mid(2).toUInt(&ok, 16)
                              : entity.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    if (entity == u"nbsp") return QStringLiteral(" ");
    if (entity == u"amp") return QStringLiteral("&");
    if (entity == u"lt") return QStringLiteral("<");
    if (entity == u"gt") return QStringLiteral(">");
    if (entity == u"quot") return QStringLiteral("\"");
    if (entity == u"apos") return QStringLiteral("'");
    return std::nullopt;
}

// Markup to text in one pass: tags dropped, script, style and title skipped, block
// elements and <br> as line breaks, runs of white space as one blank.
QString StripTags(const QString& html)
{
    QString out;
    out.reserve(html.size() / 2);
    bool blank = false;
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html[i];
        if (c == u'<') {
            if (QStringView(html).mid(i, 4) == u"<!--") {
                const qsizetype close = html.indexOf(QLatin1String("-->"), i + 4);
                i = close < 0 ? n : close + 3;
                continue;
            }
            const qsizetype end = html.indexOf(u'>', i + 1);
            if (end < 0) break;  // an unclosed tag at the cut
            QStringView tag = QStringView(html).mid(i + 1, end - i - 1);
            const bool closing = tag.startsWith(u'/');
            if (closing) tag = tag.mid(1);
            qsizetype nameLength = 0;
            while (nameLength < tag.size() && tag[nameLength].isLetterOrNumber()) ++nameLength;
            const QString name = tag.left(nameLength).toString().toLower();
            i = end + 1;
            if (!closing && (name == u"script" || name == u"style" || name == u"title")) {
                const qsizetype close =
                    html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
                const qsizetype after = close < 0 ? -1 : html.indexOf(u'>', close);
                i = after < 0 ? n : after + 1;
                continue;
            }
            if (IsBlockTag(name)) {
                while (out.endsWith(u' ')) out.chop(1);
                // Each <br> is a line of its own; a block only starts a new line.
                if (name == u"br" || (!out.isEmpty() && !out.endsWith(u'\n'))) out += u'\n';
                blank = false;
            } else if (name == u"td" || name == u"th") {
                blank = true;
            }
            continue;
        }
        if (c.isSpace()) {
            blank = true;
            ++i;
            continue;
        }
        if (blank && !out.isEmpty() && !out.endsWith(u'\n')) out += u' ';
        blank = false;
        if (c == u'&') {
            const qsizetype semicolon = html.indexOf(u';', i + 1);
            if (semicolon > i + 1 && semicolon - i <= 10) {
                if (std::optional<QString> text =
                        EntityText(QStringView(html).mid(i + 1, semicolon - i - 1))) {
                    out += *text;
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    while (out.endsWith(u'\n') || out.endsWith(u' ')) out.chop(1);
    return out;
}

// The markup without its <style> elements. Qt matches every rule of a style sheet
// against every element (half a megabyte of rules over two thousand elements took ten
// seconds), and style sheets only decide looks, which plain text does not have. Their
// @import lines go with them.
QString WithoutStyleSheets(const QString& html)
{
    static const QString kOpen = QStringLiteral("<style");
    static const QString kClose = QStringLiteral("</style");
    QString out;
    qsizetype from = 0;
    for (;;) {
        qsizetype open = html.indexOf(kOpen, from, Qt::CaseInsensitive);
        // "<styles>" or "<stylex" is no style element.
        while (open >= 0 && open + kOpen.size() < html.size() &&
               html[open + kOpen.size()].isLetterOrNumber())
            open = html.indexOf(kOpen, open + 1, Qt::CaseInsensitive);
        if (open < 0) break;
        out += QStringView(html).mid(from, open - from);
        const qsizetype close = html.indexOf(kClose, open + kOpen.size(), Qt::CaseInsensitive);
        const qsizetype end = close < 0 ? -1 : html.indexOf(u'>', close);
        if (end < 0) return out;  // unclosed: it would swallow the rest anyway
        from = end + 1;
    }
    if (from == 0) return html;
    out += QStringView(html).mid(from);
    return out;
}

QString HtmlToPlainText(const QString& markup)
{
    const QString html = WithoutStyleSheets(markup);
    if (TagCount(html) > kMaxHtmlTagsForQt) return StripTags(html);
    TInertDocument document;
    document.setHtml(html);
    QString text = document.toPlainText();
    text.remove(QChar(kObjectReplacement));
    return text;
}

// The transfer-decoded content of a part, at most `limit` bytes; `cut` tells whether
// more was there.
QByteArray PartContent(GMimePart* part, qsizetype limit, bool& cut)
{
    cut = false;
    QByteArray content;
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return content;
    GMimeStream* source = g_mime_data_wrapper_get_stream(wrapper);
    if (!source) return content;
    TGObject<GMimeStream> filtered(g_mime_stream_filter_new(source));
    switch (g_mime_data_wrapper_get_encoding(wrapper)) {
        case GMIME_CONTENT_ENCODING_BASE64:
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        case GMIME_CONTENT_ENCODING_UUENCODE: {
            GMimeFilter* decoder =
                g_mime_filter_basic_new(g_mime_data_wrapper_get_encoding(wrapper), FALSE);
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder);
            g_object_unref(decoder);
            break;
        }
        default:
            break;
    }
    g_mime_stream_reset(filtered.get());
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = g_mime_stream_read(filtered.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        const qsizetype room = limit - content.size();
        if (n > room) {
            content.append(buffer, room);
            cut = true;
            break;
        }
        content.append(buffer, n);
    }
    return content;
}

QString AddressText(InternetAddressList* list)
{
    if (!list) return {};
    TGString text(internet_address_list_to_string(list, nullptr, FALSE));
    return FromGString(text.get());
}

QString LocalText(GDateTime* date)
{
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date))
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString ContentTypeText(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type) return {};
    TGString mimeType(g_mime_content_type_get_mime_type(type));
    return FromGString(mimeType.get());
}

struct TWalk {
    TMessagePreview* preview;
    GMimePart* plain = nullptr;
    GMimePart* html = nullptr;
};

// A name is one line of the list: a file name may carry line breaks and other control
// characters (RFC 2231 lets it spell any byte), and no file system takes more than
// 255 bytes of it.
QString ListableName(QString name)
{
    constexpr qsizetype kMaxName = 255;
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    if (name.size() > kMaxName) {
        const qsizetype keep = name[kMaxName - 1].isHighSurrogate() ? kMaxName - 1 : kMaxName;
        name = name.left(keep) + QStringLiteral("…");
    }
    return name;
}

void AddAttachment(TWalk& walk, const QString& name)
{
    TMessagePreview& p = *walk.preview;
    if (p.Attachments.size() < kMaxAttachmentNames)
        p.Attachments.append(ListableName(name));
    else
        ++p.HiddenAttachments;
}

void VisitPart(GMimeObject*, GMimeObject* object, gpointer data)
{
    TWalk& walk = *static_cast<TWalk*>(data);
    if (GMIME_IS_MESSAGE_PART(object)) {
        // A forwarded message is one attachment; its insides are not this message's.
        QString name =
            FromGString(g_mime_object_get_content_disposition_parameter(object, "filename"));
        if (name.isEmpty())
            name = FromGString(g_mime_object_get_content_type_parameter(object, "name"));
        if (name.isEmpty()) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner) name = FromGString(g_mime_message_get_subject(inner));
        }
        if (name.isEmpty()) name = ContentTypeText(object);
        AddAttachment(walk, name);
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    GMimePart* part = GMIME_PART(object);
    const QString filename = FromGString(g_mime_part_get_filename(part));
    const bool attachment = g_mime_part_is_attachment(part);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (filename.isEmpty() && !attachment && GMIME_IS_TEXT_PART(object) && type) {
        if (g_mime_content_type_is_type(type, "text", "plain")) {
            if (!walk.plain) walk.plain = part;
            return;
        }
        if (g_mime_content_type_is_type(type, "text", "html")) {
            if (!walk.html) walk.html = part;
            return;
        }
    }
    if (!filename.isEmpty()) {
        AddAttachment(walk, filename);
    } else if (attachment || !type || !g_mime_content_type_is_type(type, "text", "*")) {
        // A part without a name still tells what kind of thing came along.
        AddAttachment(walk, ContentTypeText(object));
    }
}

// Decoded body bytes to the preview text: LF line ends, no NULs, within the cap.
QString FinishText(QString text, bool& cut)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    text.remove(QChar(u'\0'));
    if (text.size() > kMaxPreviewText) {
        text.truncate(kMaxPreviewText);
        cut = true;
    }
    return text;
}

QString BodyText(GMimePart* part, bool html, bool& cut)
{
    const QByteArray bytes = PartContent(part, html ? kMaxHtmlBytes : kMaxPreviewText, cut);
    QString text =
        DecodeBody(bytes, g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"));
    if (html) text = HtmlToPlainText(text);
    return FinishText(std::move(text), cut);
}

// A multipart whose boundary is missing or never comes has no parts; all its content
// is then its prologue, which is still the sender's text.
QString UnsplitMultipartText(GMimeMessage* m, bool& cut)
{
    GMimeObject* top = g_mime_message_get_mime_part(m);
    if (!top || !GMIME_IS_MULTIPART(top)) return {};
    GMimeMultipart* multipart = GMIME_MULTIPART(top);
    if (g_mime_multipart_get_count(multipart) > 0) return {};
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    if (!prologue) return {};
    QByteArray bytes(prologue);
    if (bytes.size() > kMaxPreviewText) {
        bytes.truncate(kMaxPreviewText);
        cut = true;
    }
    return FinishText(Guess(bytes).text, cut);
}

}  // namespace

TMessagePreview ReadMessagePreview(const QByteArray& message)
{
    TMessagePreview preview;
    if (message.isEmpty()) {
        preview.Readable = false;
        return preview;
    }
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_fallback_charsets(options, kParserFallbackCharsets);
    TGObject<GMimeMessage> parsed;
    {
        TGObject<GMimeStream> stream(
            g_mime_stream_mem_new_with_buffer(message.constData(), message.size()));
        TGObject<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        parsed.reset(g_mime_parser_construct_message(parser.get(), options));
    }
    // The message keeps its own copy of the options.
    g_mime_parser_options_free(options);
    if (!parsed) {
        preview.Readable = false;
        return preview;
    }
    GMimeMessage* m = parsed.get();

    preview.From = AddressText(g_mime_message_get_from(m));
    preview.To = AddressText(g_mime_message_get_to(m));
    preview.Cc = AddressText(g_mime_message_get_cc(m));
    preview.Subject = FromGString(g_mime_message_get_subject(m));
    if (GDateTime* date = g_mime_message_get_date(m))
        preview.Date = LocalText(date);
    else
        preview.Date = FromGString(g_mime_object_get_header(GMIME_OBJECT(m), "Date")).trimmed();

    TWalk walk{&preview};
    g_mime_message_foreach(m, VisitPart, &walk);
    if (GMimePart* body = walk.plain ? walk.plain : walk.html)
        preview.Text = BodyText(body, body == walk.html, preview.TextCut);
    else
        preview.Text = UnsplitMultipartText(m, preview.TextCut);
    if (preview.TextCut) preview.Text += QStringLiteral("\n\n……（內容過長，以下未顯示）");
    if (preview.HiddenAttachments > 0)
        preview.Attachments.append(
            QStringLiteral("……（另有 %1 個附件）").arg(preview.HiddenAttachments));
    return preview;
}

QString HumanSize(qint64 bytes)
{
    if (bytes < 0) return {};
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    static const char* const kUnits[] = {"KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // Moves up a unit before the rounded figure would read 1024.0.
    while (unit < 2 && value >= 1023.95) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

QString LocalDateText(const QByteArray& dateValue)
{
    const QByteArray value = dateValue.trimmed();
    if (value.isEmpty()) return {};
    // constData() ends at the first NUL, which is where a C parser would stop anyway.
    if (GDateTime* date = g_mime_utils_header_decode_date(value.constData())) {
        QString text = LocalText(date);
        g_date_time_unref(date);
        return text;
    }
    return DecodeUnlabelled(value).simplified();
}

QString DecodeUnlabelled(const QByteArray& bytes)
{
    return Guess(bytes).text;
}

TMimeLibrary::TMimeLibrary()
{
    g_mime_init();
}

TMimeLibrary::~TMimeLibrary()
{
    g_mime_shutdown();
}
