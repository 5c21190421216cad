// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/MessagePreview.h"

#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "core/HeaderText.h"
#include "core/MessageHead.h"
#include "core/UiLanguage.h"
#include "preview/MimeWalk.h"

using ovrilo::DecodeHeaderText;

namespace {

// The program's own notes in the user's language, from the same translation as its
// windows' texts.
QString T(const char* utf8)
{
    return QCoreApplication::translate(ovrilo::kTranslationContext, utf8);
}

// A header as one line of the window, decoded.
QString HeaderLine(const ovrilo::MessageHead& head, std::string_view name,
                   std::string_view fallback)
{
    const std::optional<std::string> raw = ovrilo::FieldValue(head, name);
    if (!raw) return {};
    return OneLine(QString::fromStdString(DecodeHeaderText(*raw, fallback)));
}

bool IsContentType(std::string_view name)
{
    constexpr std::string_view kName = "content-type";
    if (name.size() != kName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))) != kName[i])
            return false;
    return true;
}

// The header lines without every Content-Type field after the first, continuation lines
// and all. The MIME reader builds the message from the last such field; mail programs
// that read the header as RFC 5322 does (one Content-Type) take the first, which is also
// the one a mailer that adds a field of its own further down did not write.
QByteArray WithFirstContentTypeOnly(const QByteArray& header)
{
    QByteArray kept;
    kept.reserve(header.size());
    bool seen = false;
    bool dropping = false;
    for (qsizetype at = 0; at < header.size();) {
        qsizetype next = header.indexOf('\n', at);
        next = next < 0 ? header.size() : next + 1;
        const QByteArray line = header.mid(at, next - at);
        at = next;
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (!continuation) {
            QByteArray name = line.left(std::max<qsizetype>(line.indexOf(':'), 0));
            while (name.endsWith(' ') || name.endsWith('\t')) name.chop(1);
            const bool contentType = IsContentType(std::string_view(name.constData(), name.size()));
            dropping = contentType && seen;
            seen = seen || contentType;
        }
        if (!dropping) kept += line;
    }
    return kept;
}

// The message with its header in order for the MIME reader: without what stands in front
// of the first field, with the empty line before the body that some mailers leave out
// (without it the first paragraph was read as more header, and a part's own header
// could take the message's place), and with one Content-Type field (the first).
QByteArray MendedMessage(const QByteArray& message, const ovrilo::MessageHead& head)
{
    const auto start = static_cast<qsizetype>(head.headStart);
    const auto end = static_cast<qsizetype>(head.headEnd);
    qsizetype contentTypes = 0;
    for (const ovrilo::MessageHeadField& field : head.fields)
        contentTypes += IsContentType(field.name);
    if (start == 0 && head.emptyLineSeen && contentTypes < 2) return message;
    QByteArray mended = message.mid(start, end - start);
    if (contentTypes > 1) mended = WithFirstContentTypeOnly(mended);
    if (!mended.isEmpty() && !mended.endsWith('\n')) mended += "\r\n";
    mended += "\r\n";
    const auto body = static_cast<qsizetype>(head.bodyStart);
    mended.append(message.constData() + body, message.size() - body);
    return mended;
}

}  // namespace

TMessagePreview ReadMessagePreview(const QByteArray& message, std::string_view fallback)
{
    TMessagePreview preview;
    if (message.isEmpty()) {
        preview.Readable = false;
        return preview;
    }
    const ovrilo::MessageHead head =
        ovrilo::ReadMessageHead(std::string_view(message.constData(), message.size()));
    preview.From = HeaderLine(head, "From", fallback);
    preview.To = HeaderLine(head, "To", fallback);
    preview.Cc = HeaderLine(head, "Cc", fallback);
    preview.Subject = HeaderLine(head, "Subject", fallback);
    if (const std::optional<std::string> date = ovrilo::FieldValue(head, "Date"))
        preview.Date = LocalDateText(QByteArray::fromStdString(*date), fallback);

    if (!ReadMessageParts(MendedMessage(message, head), preview, fallback)) {
        preview.Readable = false;
        return preview;
    }
    if (preview.TextCut) preview.Text += T("\n\n……（內容過長，以下未顯示）");
    if (preview.HiddenAttachments > 0)
        preview.Attachments.append(T("……（另有 %1 個附件）").arg(preview.HiddenAttachments));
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
