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
#include "preview/MimeWalk.h"
#include "preview/OneLine.h"
#include "preview/PreviewRecord.h"

// message: the bytes of a TOP n L reply body (dot-unstuffed, CRLF line ends, without the
// final "." line). A message cut anywhere, even inside a header or a Base64 line, gives
// what stands before the cut. Needs a TMimeLibrary alive, and a QGuiApplication for
// messages whose only text is HTML. `fallback`: the session's charset for raw 8-bit
// header text and for text that declares none (FallbackCharset.h), as the rows use it.
TMessagePreview ReadMessagePreview(const QByteArray& message,
                                   std::string_view fallback = ovrilo::kLocalFallbackCharset);

// "12.3 KB" style sizes (bytes, KB, MB, GB with one decimal; 1 KB = 1024 bytes); "" for a
// negative size, which stands for one not known.
QString HumanSize(qint64 bytes);
