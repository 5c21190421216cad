// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The deletion record: one line for every message a session deleted, so that nothing
// goes from a mailbox without a trace the user can read and grep. A line is the fields
// below in this order, separated by tabs, ended by LF, UTF-8:
//
//   time  status  verdict  account  host  user  number  size  date  from  subject  message-id
//   [copy]
//
// time is local time with its offset (2026-05-04T10:15:30+02:00); status is kConfirmed
// or kNotConfirmed; verdict says what decided the message's fate. A tab, CR, LF or
// backslash inside a value is written \t, \r, \n or \\, any other control byte \xHH, so
// one message always stays one line. A reader takes the first twelve fields and ignores
// any after them (room for later fields). Pure functions only: the file is in
// DeletionRecordFile.h.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrilo {

// The server confirmed the QUIT: it carried the deletion out (RFC 1939, 6).
inline constexpr std::string_view kConfirmed = "deleted";
// The session ended without a confirmed QUIT: the server deletes nothing of it.
inline constexpr std::string_view kNotConfirmed = "not confirmed by the server";
// The copy field of a message larger than keep-copies=SIZE: deleted without a copy.
inline constexpr std::string_view kNotCopiedLarger = "not copied: larger than keep-copies";
// The user left the row unticked and chose delete-unchecked.
inline constexpr std::string_view kUntickedByHand = "unticked by hand";

struct DeletionEntry {
    std::time_t when = 0;   // seconds since the epoch
    int offsetSeconds = 0;  // the local offset from UTC the line was written with
    std::string status;     // kConfirmed or kNotConfirmed
    std::string verdict;    // kUntickedByHand, or a later automatic verdict
    std::string account;    // the account's name
    std::string host;       // host:port, pop3s://host:port over TLS from the first byte
    std::string user;       // the login name (never a password)
    int64_t number = 0;     // the message's number in that session
    int64_t size = 0;       // its size from LIST, bytes
    std::string date;       // its Date header as the row had it
    std::string from;       // the sender as the row showed it
    std::string subject;    // the subject as the row showed it
    std::string messageId;  // its Message-ID; empty when it had none
    // The copy kept before the deletion (its path), kNotCopiedLarger, or empty when the
    // account keeps no copies (the line then ends after the twelfth field).
    std::string copy;
};

inline constexpr int kDeletionFields = 12;

// A value with \, tab, CR, LF and the other control bytes escaped, and the way back.
// An unknown or cut escape is kept as it stands.
std::string EscapeRecordValue(std::string_view value);
std::string UnescapeRecordValue(std::string_view escaped);

// "2026-05-04T10:15:30+02:00" for `when` at `offsetSeconds` east of UTC, and back to the
// moment and offset; nothing for a text that is no such time.
std::string RecordTime(std::time_t when, int offsetSeconds);
std::optional<std::pair<std::time_t, int>> ParseRecordTime(std::string_view text);
// The local offset of `when` (the process's time zone).
int LocalOffsetSeconds(std::time_t when);

// One line of the record, LF included.
std::string FormatDeletionLine(const DeletionEntry& entry);
// A line (without its LF; a CR before it is dropped) back into its entry; nothing for a
// line that is not one (a line cut short by a crash, fewer fields, no time).
std::optional<DeletionEntry> ParseDeletionLine(std::string_view line);

// Every entry of a record's bytes, oldest first (as written); lines that are no entry,
// and a last line without its LF (cut short by a crash), are skipped and counted in `skipped` when
// given.
std::vector<DeletionEntry> ParseDeletionRecord(std::string_view bytes, size_t* skipped = nullptr);

// How much of the record is kept.
struct RecordLimits {
    int maxAgeDays = 365;
    uint64_t maxBytes = 32ull << 20;
};
inline constexpr uint64_t kDefaultRecordMegabytes = 32;

// Whether a record of `size` bytes that begins with `firstLine` is beyond `limits` at `now`.
bool RecordNeedsTrim(uint64_t size, std::string_view firstLine, std::time_t now,
                     const RecordLimits& limits);
// The record's bytes with the entries older than maxAgeDays dropped, then the oldest
// lines dropped until the rest fits maxBytes. Whole lines only; a line that is no entry
// stays unless the size needs its room. A last line without LF is ended with one.
std::string TrimDeletionRecord(std::string_view bytes, std::time_t now, const RecordLimits& limits);

}  // namespace ovrilo
