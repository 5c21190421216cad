// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The copies kept of messages before they are deleted on the server (the account option
// keep-copies=SIZE): one Maildir per account under the data folder, which any mail
// program can open. A copy is delivered as Maildir delivers: written under a unique name
// into tmp/, flushed to disk, then renamed into new/, so that a crash never leaves half a
// message where a mail program looks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovrilo {

// The largest keep-copies=SIZE: a copy is held in memory whole before it is written.
inline constexpr uint64_t kMaxKeepCopiesBytes = 256ull << 20;

// "2M", "500K", "1G", "100000": a count of bytes, with K, M or G (either case) for 1024,
// 1024² and 1024³. Nothing for any other text, for 0, and for more than
// kMaxKeepCopiesBytes.
std::optional<uint64_t> ParseByteSize(std::string_view text);

// The account's name as one folder name: every byte below 0x20, 0x7F, "/", "\" and "%",
// and a leading ".", written %HH, so two names never share a folder and none climbs out
// of copies/; an empty name is "%". Other UTF-8 stays as it is.
std::string CopyFolderName(std::string_view accountName);

// <data folder>/copies/<CopyFolderName(accountName)>, the account's Maildir; empty when
// the data folder is unknown (neither XDG_DATA_HOME nor HOME set).
std::string CopiesMaildir(std::string_view accountName);

// Writes `message` into the Maildir `maildir` (creating it and its tmp, new and cur
// folders 0700 when missing; the file 0600) and returns the path of the file in new/.
// Throws EFCreateError or EWriteError naming the file and the system's reason (a full
// disk among them); nothing is left in tmp/ or new/ then.
std::string DeliverToMaildir(const std::string& maildir, std::string_view message);

}  // namespace ovrilo
