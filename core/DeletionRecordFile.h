// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The deletion record on disk (the lines are DeletionRecord.h's): where it lives, how a
// session's lines are appended so that a crash never spoils what is there, and how it is
// read back.

#include <ctime>
#include <string>
#include <string_view>

#include "core/DeletionRecord.h"

namespace ovrilo {

// $XDG_DATA_HOME/ovrilo, else ~/.local/share/ovrilo (an XDG_DATA_HOME that is not an
// absolute path is ignored, as the XDG base directory rules say). Empty when neither
// that nor HOME is set.
std::string DeletionRecordFolder();
inline constexpr const char* kDeletionRecordName = "deleted.log";
// The folder's deleted.log.
std::string DeletionRecordPath();

// Appends `lines` (whole lines, each ended by LF) to the record in `folder`, creating the
// folder (0700) and the file (0600) when they are missing and narrowing their modes to
// those when they are wider. A record beyond `limits` at `now` is trimmed first, into a
// temporary file in the folder that is renamed over it. A file whose last line was cut
// short (a process killed while writing) gets an LF first, so the new lines start whole.
// The lines go out in one write() on a file opened for appending, and are flushed to
// disk before this returns. Two programs appending at once take turns (a lock on the
// folder). Throws EFCreateError "Cannot create file <path>: <reason>" or EWriteError
// "Cannot write the deletion record <path>: <reason>".
void AppendDeletionLines(const std::string& folder, std::string_view lines, std::time_t now,
                         const RecordLimits& limits);

// The record's bytes; empty when there is no record yet. Throws EFOpenError when it
// exists and cannot be read.
std::string ReadDeletionRecord(const std::string& path);

}  // namespace ovrilo
