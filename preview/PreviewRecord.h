// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the preview window shows of one message, and the bounds that keep it small.

#include <QString>
#include <QStringList>

// The preview text is cut here; a TOP reply of any sensible line limit stays far
// below it, and the window stays responsive with this much text.
inline constexpr qsizetype kMaxPreviewText = 4 * 1024 * 1024;
// Attachment names kept; the rest are only counted. A message with ten thousand
// parts is either generated or hostile, and a list that long helps nobody decide.
inline constexpr qsizetype kMaxAttachmentNames = 1000;

struct TMessagePreview {
    QString From, To, Cc;  // decoded as written (DecodeHeaderText), one line each
    QString Date;          // local time ("2026-12-16 13:05"), or the header's own text
    QString Subject;
    QString Text;             // body text with LF line ends, cut at kMaxPreviewText with a note
    QStringList Attachments;  // names seen, one line each, at most kMaxAttachmentNames plus
                              // one "more" line
    qsizetype HiddenAttachments = 0;  // attachments beyond kMaxAttachmentNames
    bool TextCut = false;             // Text was cut at kMaxPreviewText
    bool Readable = true;             // false: nothing could be read from the bytes
};
