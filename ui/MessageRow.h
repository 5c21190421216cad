// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window keeps of each listed message besides its three cells: enough for
// the row's tooltip, a preview, putting a deleted row back, and knowing the message again
// in a later session. All of it comes from the summary already fetched; the list holds it
// as the row's payload (see TForm1::AddMessageRow), a few dozen bytes.

#include <QString>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/FallbackCharset.h"

class TSummary;

struct TMessageRow {
    int Number = 0;
    qint64 Size = 0;   // from LIST
    std::string Date;  // the Date header's value, unfolded, raw bytes
    // What knows the message again in a later session without asking the server anything
    // new: its Message-ID and size, or, without a Message-ID, the SHA-256 of every header
    // line (CR LF after each, as the server sent them) and size. The header itself would
    // cost a row hundreds of bytes more, and a mailbox of 100,000 rows tens of megabytes.
    std::string Key;
};

TMessageRow MessageRowOf(int number, const TSummary& summary);

// The Message-ID a row's key holds (the bytes of the header's value); empty for a key of
// a message without one.
std::string_view MessageIdOfKey(std::string_view key);

// Size, Date in local time and the whole sender (the sender column's text). A Date that is
// no date shows as its own text, read with `fallback` as the row's texts are.
QString MessageToolTip(qint64 size, std::string_view date, const QString& sender,
                       std::string_view fallback = ovrilo::kLocalFallbackCharset);

// The ticks of sessions that ended without the server confirming QUIT, per account, by
// message key; kept for the life of the process only.
class TTickMemory {
public:
    using Ticks = std::map<std::string, bool>;
    // The remembered ticks of `account`; empty when none.
    const Ticks& For(const std::string& account) const;
    // Merges a session's rows in: their state replaces what was remembered for the same
    // key; keys not listed this time (rows a failed fill never reached) keep theirs. Two
    // rows with one key count as ticked when either is.
    void Remember(const std::string& account,
                  const std::vector<std::pair<std::string, bool>>& rows);
    void Forget(const std::string& account);

private:
    std::map<std::string, Ticks> accounts_;
};
