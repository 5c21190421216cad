// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which mark the user's last "mark as junk" / "mark as not junk" registered for each
// message, across sessions: re-marking a message moves its registration in the wordlist
// (-Sn, -Ns) instead of counting it a second time. Kept in
// $XDG_DATA_HOME/ovrilo/trained (folder 0700, file 0600), replaced whole on each change
// so that a crash leaves the old ledger or the new one.

#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "triage/Mark.h"

namespace ovrilo::triage {

class TTrainingLedger {
public:
    // Reads the ledger at `path` (missing: empty; lines it cannot read are skipped).
    explicit TTrainingLedger(QString path);

    // $XDG_DATA_HOME/ovrilo/trained, else ~/.local/share/ovrilo/trained; empty when
    // neither that nor HOME is set.
    static QString DefaultPath();
    // The ledger keeps the most recently marked messages, up to this many.
    static constexpr size_t kMaxKeys = 100000;

    // `key`: whatever names the message for good (the window gives the Message-ID and
    // the size, or a hash of the header). None when it was never registered.
    Mark MarkOf(const std::string& key) const;
    // Records `mark` (None forgets the key) and saves. False when the ledger could not be
    // written: the file and this object stay as they were.
    bool Set(const std::string& key, Mark mark);
    // The same for many messages, with one save.
    bool Set(const std::vector<std::pair<std::string, Mark>>& marks);

    const QString& Path() const { return path_; }
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        Mark mark = Mark::None;
        std::uint64_t order = 0;  // when it was set: the oldest go first beyond kMaxKeys
    };
    bool Save(const std::unordered_map<std::string, Entry>& entries) const;

    QString path_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace ovrilo::triage
