// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which charset a text is read in: the one it declares while the bytes fit it, else what
// a charset detector finds in the bytes themselves. Undecodable bytes show as U+FFFD,
// never as other letters.

#include <QByteArray>
#include <QString>
#include <string_view>

#include "core/FallbackCharset.h"

// Text whose charset nobody declared (a server's reply line, an undeclared body): UTF-8
// when it is valid UTF-8; else what the charset detector finds, the `fallback` charset
// (the session's, FallbackCharset.h; Big5 by default) winning where the detector can
// only tell a single-byte charset and the fallback reads the bytes without a fault
// (short texts, where no detector can be sure, are mostly the users' own). A single-byte
// fallback (windows-1252, windows-1251, ...) is weighed against the detector by script:
// text that is plainly Western (more ASCII letters than 8-bit bytes, and windows-1252
// reads it whole) is read in the fallback when that is a Latin charset, else in
// windows-1252; other text is read in a single-byte charset of another script than
// Latin when the detector finds one that reads it whole (KOI8-R, ISO-8859-7, ...), else
// in the fallback. A guess among the Latin charsets, which a detector cannot tell apart
// on a few words, thus never turns letters into others ("Klein's®" read as ISO-8859-10).
// When nothing reads the text whole, the reading with the fewest faults, GB18030 (which
// reads almost anything) last.
QString DecodeUnlabelled(const QByteArray& bytes,
                         std::string_view fallback = ovrilo::kLocalFallbackCharset);

// A body's bytes (transfer encoding already undone) to Unicode. `declared` is the
// charset parameter of its type ("" when none). A declared charset is kept when the
// bytes decode under it with at most a stray fault (about one in a hundred 8-bit bytes)
// and whenever guessing does no better (a guess of a single-byte charset, which reads
// any byte, only when the label fails on a quarter of the 8-bit bytes); "us-ascii" on
// 8-bit text declares nothing. An
// HTML part without a declared charset is read in the charset its <meta> names. A
// character cut off at the very end (a line limit cuts anywhere) is left out. Guesses
// are made as DecodeUnlabelled makes them, with `fallback`.
QString DecodeBody(const QByteArray& bytes, const QByteArray& declared, bool html,
                   std::string_view fallback = ovrilo::kLocalFallbackCharset);

// The charset an HTML document names in a <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=...">, "" when none; only the
// start of the document is searched.
QByteArray HtmlMetaCharset(const QByteArray& html);
