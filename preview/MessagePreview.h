// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a message for the preview window: headers decoded to Unicode, the first
// readable text, the attachment names. Everything here reads bytes that come straight
// from a server, so nothing in a message can make it fail, hang or grow without bound.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string_view>

#include "core/FallbackCharset.h"

#include "preview/CharsetDecision.h"
#include "preview/MailDate.h"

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

// message: the bytes of a TOP n L reply body (dot-unstuffed, CRLF line ends, without the
// final "." line). A message cut anywhere, even inside a header or a Base64 line, gives
// what stands before the cut. Needs a TMimeLibrary alive, and a QGuiApplication for
// messages whose only text is HTML. `fallback`: the session's charset for raw 8-bit
// header text and for text that declares none (FallbackCharset.h), as the rows use it.
TMessagePreview ReadMessagePreview(const QByteArray& message,
                                   std::string_view fallback = ovrilo::kLocalFallbackCharset);

// A header value decoded for one line of a window: a run of line breaks (U+2028 and
// U+2029 too), TABs, other control characters and blanks that unfolding or decoding left
// in it shows as one blank, and none stands at either end. Every other character stays, the
// ideographic space (U+3000) and the no-break space among them.
QString OneLine(QString text);

// "12.3 KB" style sizes (bytes, KB, MB, GB with one decimal; 1 KB = 1024 bytes); "" for a
// negative size, which stands for one not known.
QString HumanSize(qint64 bytes);

// The MIME library's process-wide state: one instance, made in main() before any other
// call above and before any second thread starts (the library's set-up is not
// thread-safe); torn down when the instance ends.
class TMimeLibrary {
public:
    TMimeLibrary();
    ~TMimeLibrary();
    TMimeLibrary(const TMimeLibrary&) = delete;
    TMimeLibrary& operator=(const TMimeLibrary&) = delete;
};
