// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one boundary where the program's byte strings (Big5) meet Qt's UTF-16 text.

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "core/AccountFile.h"

namespace tk {

// Big5 bytes for display: bytes that are not Big5 show as U+FFFD.
QString Q(std::string_view big5);

// Big5 bytes for an editor whose text is saved again: undecodable bytes survive as
// lone surrogates and come back unchanged through Bytes().
QString QLossless(std::string_view big5);

// UTF-16 back to Big5. Characters Big5 cannot hold become "?"; use EncodeStrict where
// that would lose data.
std::string Bytes(const QString& text);

// UTF-16 to Big5, or a failure Exception that names the first character Big5 cannot
// hold and its line.
std::string EncodeStrict(const QString& text);

// Text of the account file as an editor or a list shows it: UTF-8 as it is, Big5 (and
// ASCII) as QLossless reads it.
QString QFromFile(std::string_view bytes, ovrilo::AccountFileEncoding encoding);

// The editor's text as file bytes in `encoding`, or a failure Exception (as
// EncodeStrict) naming the first character that encoding cannot hold. A file of ASCII
// alone is written in Big5, as ever, where the locale reads old text as Big5, else in
// UTF-8; `encoding` then says which.
std::string FileBytesStrict(const QString& text, ovrilo::AccountFileEncoding& encoding);

// UTF-8 of text that must come through exactly (a typed password); nothing when it holds
// an unpaired surrogate (a byte of the file that was no character), which UTF-8 cannot.
std::optional<std::string> Utf8Exact(const QString& text);

// A UTF-8 literal of the source code (the program's own texts) as Big5 bytes, in the
// language of the installed translation (see ToolkitTranslation.h).
std::string B5(const char* utf8);
// The same with "%1" in the text replaced by `arg1`, Big5 bytes that are not translated
// (an account's name, a number): word order differs between languages.
std::string B5(const char* utf8, std::string_view arg1);

// The same for a text that goes to the widgets as it is: the translation, or the
// literal itself where none is installed.
QString T(const char* utf8);

}  // namespace tk
