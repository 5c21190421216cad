// SPDX-License-Identifier: GPL-3.0-or-later
// GMime before any Qt header, and Qt's "signals" keyword out of its way: a GIO header
// that GMime pulls in has a field of that name.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "preview/MimeWalk.h"

#include <memory>
#include <optional>
#include <string>

#include "core/HeaderParameter.h"
#include "core/HeaderText.h"
#include "preview/CharsetDecision.h"
#include "preview/HtmlText.h"
#include "preview/OneLine.h"

using ovrilo::DecodeHeaderText;

namespace {

// HTML is parsed into a document tree whose nodes are far larger than the markup, so it
// gets a tighter cap than the text; a TOP reply of the largest line limit brings a few
// hundred KB.
constexpr qsizetype kMaxHtmlBytes = 1024 * 1024;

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

QString FromUtf8(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// A header of a part as it was written, unfolded; nothing when the part has none. The
// library's own decoding of such values drops the second of two adjacent encoded words
// when the first ends in Base64 pad, so names are read from the raw value here.
// Content-Type is read from the last such field: the library builds the part from that
// one, and the type, charset and name must be those of the part it built (the message's
// own header keeps only its first, see ReadMessagePreview).
std::optional<std::string> RawHeader(GMimeObject* object, const char* name)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    GMimeHeader* header = nullptr;
    const bool last = g_ascii_strcasecmp(name, "Content-Type") == 0;
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count && (last || !header); ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        if (h && g_ascii_strcasecmp(g_mime_header_get_name(h), name) == 0) header = h;
    }
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw) return std::nullopt;
    std::string value;
    for (const char* p = raw; *p; ++p)
        if (*p != '\r' && *p != '\n') value.push_back(*p);
    return value;
}

// The name a part gives itself: the disposition's file name, else the type's name.
QString PartName(GMimeObject* object, std::string_view fallback)
{
    std::optional<std::string> name;
    if (std::optional<std::string> disposition = RawHeader(object, "Content-Disposition"))
        name = ovrilo::ParameterText(*disposition, "filename", fallback);
    if (!name || name->empty())
        if (std::optional<std::string> type = RawHeader(object, "Content-Type"))
            name = ovrilo::ParameterText(*type, "name", fallback);
    return name ? FromUtf8(*name).trimmed() : QString();
}

// "text/plain", "text/html", or another type in lower case. No Content-Type is
// text/plain (RFC 2045, 5.2), and so is one that cannot be read as type/subtype ("text",
// "<html>", "application-x-gzip"): RFC 2045, 5.2 takes a syntactically invalid type for
// the default. Such a part that carries a name is listed under it as well.
std::string PartType(GMimeObject* object)
{
    const std::optional<std::string> raw = RawHeader(object, "Content-Type");
    if (!raw) return "text/plain";
    std::string type = ovrilo::MediaType(*raw);
    return type.empty() ? "text/plain" : type;
}

QByteArray PartCharset(GMimeObject* object)
{
    const std::optional<std::string> raw = RawHeader(object, "Content-Type");
    if (!raw) return {};
    const std::optional<std::string> charset = ovrilo::ParameterText(*raw, "charset");
    return charset ? QByteArray::fromStdString(*charset) : QByteArray();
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

QString ContentTypeText(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type) return {};
    TGString mimeType(g_mime_content_type_get_mime_type(type));
    return FromGString(mimeType.get());
}

struct TWalk {
    TMessagePreview* preview;
    std::string_view fallback;
    GMimePart* plain = nullptr;
    GMimePart* html = nullptr;
    // Text parts that carry a file name: the text when the message has no other.
    GMimePart* namedPlain = nullptr;
    GMimePart* namedHtml = nullptr;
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
        QString name = PartName(object, walk.fallback);
        if (name.isEmpty()) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner)
                if (std::optional<std::string> subject = RawHeader(GMIME_OBJECT(inner), "Subject"))
                    name = OneLine(FromUtf8(DecodeHeaderText(*subject, walk.fallback)));
        }
        if (name.isEmpty()) name = ContentTypeText(object);
        AddAttachment(walk, name);
        return;
    }
    if (!GMIME_IS_PART(object)) return;
    GMimePart* part = GMIME_PART(object);
    const QString filename = PartName(object, walk.fallback);
    const bool attachment = g_mime_part_is_attachment(part);
    const std::string type = PartType(object);
    const bool plain = type == "text/plain";
    const bool html = type == "text/html";
    if (!attachment && (plain || html)) {
        if (filename.isEmpty()) {
            GMimePart*& slot = plain ? walk.plain : walk.html;
            if (!slot) slot = part;
            return;
        }
        GMimePart*& slot = plain ? walk.namedPlain : walk.namedHtml;
        if (!slot) slot = part;
    }
    if (!filename.isEmpty()) {
        AddAttachment(walk, filename);
    } else if (attachment || !type.starts_with("text/")) {
        // A part without a name still tells what kind of thing came along.
        const QString written = ContentTypeText(object);
        AddAttachment(walk, written.isEmpty() ? FromUtf8(type) : written);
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

QString BodyText(GMimePart* part, bool html, std::string_view fallback, bool& cut)
{
    const QByteArray bytes = PartContent(part, html ? kMaxHtmlBytes : kMaxPreviewText, cut);
    QString text = DecodeBody(bytes, PartCharset(GMIME_OBJECT(part)), html, fallback);
    if (html) text = HtmlToPlainText(text);
    return FinishText(std::move(text), cut);
}

// A multipart whose boundary is missing or never comes has no parts; all its content
// is then its prologue, which is still the sender's text.
QString UnsplitMultipartText(GMimeMessage* m, std::string_view fallback, bool& cut)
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
    return FinishText(DecodeUnlabelled(bytes, fallback), cut);
}

}  // namespace

bool ReadMessageParts(const QByteArray& message, TMessagePreview& preview,
                      std::string_view fallback)
{
    TGObject<GMimeMessage> parsed;
    {
        TGObject<GMimeStream> stream(
            g_mime_stream_mem_new_with_buffer(message.constData(), message.size()));
        TGObject<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        parsed.reset(g_mime_parser_construct_message(parser.get(), nullptr));
    }
    if (!parsed) return false;
    GMimeMessage* m = parsed.get();
    TWalk walk{&preview, fallback};
    g_mime_message_foreach(m, VisitPart, &walk);
    GMimePart* body = walk.plain        ? walk.plain
                      : walk.html       ? walk.html
                      : walk.namedPlain ? walk.namedPlain
                                        : walk.namedHtml;
    if (body)
        preview.Text =
            BodyText(body, body == walk.html || body == walk.namedHtml, fallback, preview.TextCut);
    else
        preview.Text = UnsplitMultipartText(m, fallback, preview.TextCut);
    return true;
}

TMimeLibrary::TMimeLibrary()
{
    g_mime_init();
}

TMimeLibrary::~TMimeLibrary()
{
    g_mime_shutdown();
}
