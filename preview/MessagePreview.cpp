// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/MessagePreview.h"

#include <QCoreApplication>
#include <optional>
#include <string>
#include <string_view>

#include "core/HeaderText.h"
#include "core/MessageHead.h"
#include "core/UiLanguage.h"
#include "preview/MimeWalk.h"

namespace {

// The program's own notes in the user's language, from the same translation as its
// windows' texts.
QString T(const char* utf8)
{
    return QCoreApplication::translate(ovrilo::kTranslationContext, utf8);
}

// A header as one line of the window: decoded, and every line break, TAB or other
// control character that unfolding or decoding left in it shown as one blank.
QString HeaderLine(const ovrilo::MessageHead& head, std::string_view name)
{
    const std::optional<std::string> raw = ovrilo::FieldValue(head, name);
    if (!raw) return {};
    QString text = QString::fromStdString(DecodeHeaderText(*raw));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    return text.simplified();
}

// The message with its header in order for the MIME reader: without what stands in front
// of the first field, and with the empty line before the body that some mailers leave out
// (without it the first paragraph was read as more header, and a part's own header
// could take the message's place).
QByteArray MendedMessage(const QByteArray& message, const ovrilo::MessageHead& head)
{
    const auto start = static_cast<qsizetype>(head.headStart);
    const auto end = static_cast<qsizetype>(head.headEnd);
    if (start == 0 && head.emptyLineSeen) return message;
    QByteArray mended = message.mid(start, end - start);
    if (!mended.isEmpty() && !mended.endsWith('\n')) mended += "\r\n";
    mended += "\r\n";
    const auto body = static_cast<qsizetype>(head.bodyStart);
    mended.append(message.constData() + body, message.size() - body);
    return mended;
}

}  // namespace

TMessagePreview ReadMessagePreview(const QByteArray& message)
{
    TMessagePreview preview;
    if (message.isEmpty()) {
        preview.Readable = false;
        return preview;
    }
    const ovrilo::MessageHead head =
        ovrilo::ReadMessageHead(std::string_view(message.constData(), message.size()));
    preview.From = HeaderLine(head, "From");
    preview.To = HeaderLine(head, "To");
    preview.Cc = HeaderLine(head, "Cc");
    preview.Subject = HeaderLine(head, "Subject");
    if (const std::optional<std::string> date = ovrilo::FieldValue(head, "Date"))
        preview.Date = LocalDateText(QByteArray::fromStdString(*date));

    if (!ReadMessageParts(MendedMessage(message, head), preview)) {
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
