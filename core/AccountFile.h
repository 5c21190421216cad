// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The account file: one account a line, "name;host;account;password".

#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

// The bare name, resolved against the current directory at each access.
inline constexpr const char* kAccountFileName = "ovrilo.txt";
// The pre-sorting rules, beside the accounts (one rule a line; see triage/TriageRules.h).
inline constexpr const char* kRulesFileName = "ovrilo-rules.txt";

// How the file's text is encoded. The file has no header that says so: a text editor of
// today writes UTF-8, the program's own code page is Big5, and the two are told apart
// by the bytes (Big5 text with any non-ASCII character is practically never valid UTF-8).
enum class AccountFileEncoding {
    Ascii,  // nothing above 0x7F and no byte-order mark: reads the same either way
    Utf8,   // a UTF-8 byte-order mark, or valid UTF-8 with some non-ASCII character
    Big5,   // everything else, as the file always was read
};

// The UTF-8 byte-order mark; a file that starts with it is UTF-8, and the mark is no
// part of the first account's name.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The encoding of a file's bytes (the whole file, mark included).
AccountFileEncoding DetectAccountFileEncoding(std::string_view fileBytes);

// The file's text without its byte-order mark, if it has one.
std::string_view WithoutByteOrderMark(std::string_view fileBytes);

// Lines longer than this are outside the format of the file.
inline constexpr size_t kMaxAccountLineBytes = 4095;

// Cuts bytes into lines: a line ends at CR, LF or CR LF; a NUL ends the text; a line end
// at the very end starts no further line.
std::vector<std::string> SplitLines(std::string_view text);

// The comma-text rule: items separated by "," or runs of blanks (bytes 1..32), double
// quotes around an item that holds them, "" inside quotes for one quote.
std::vector<std::string> SplitCommaText(std::string_view text);

// The items of one account line: ";" counts as ",", then the comma-text rule.
std::vector<std::string> AccountItems(std::string_view line);

// Field `fieldIndex` of one account line (";" counts as ","); field 3 of a line with
// fewer than four items is empty. Throws EListError(fieldIndex) otherwise.
std::string AccountFieldOfLine(std::string_view line, int fieldIndex);

// What the account manager shows for a file's bytes: every lone CR or LF becomes CR LF.
// NUL bytes stay: the editor shows them, so that saving what it shows loses nothing.
std::string ToMemoText(std::string_view fileBytes);

// True when a regular file (not a directory) of this name exists.
bool AccountFileExists(const std::string& path);

// The whole file. Throws EFOpenError "Cannot open file <path>" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Replaces the file by `bytes` all at once: a temporary file in the same folder is
// written, flushed and renamed over the old one, so a failed save leaves the old file
// whole. An existing file keeps its permissions; a new one is readable by its owner
// only. Throws EFCreateError "Cannot create file <path>" or EWriteError
// "Stream write error"; the old file is then untouched and no temporary file is left.
void SaveWholeFile(const std::string& path, std::string_view bytes);

}  // namespace ovrilo
