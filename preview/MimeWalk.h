// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIME structure of a message: which part is its text, and what else came along.

#include <QByteArray>

#include <string_view>

#include "preview/PreviewRecord.h"

// Fills Text, TextCut, Attachments and HiddenAttachments of `preview` from a message
// whose header ends in an empty line (ReadMessagePreview mends those that do not). The
// text is the first plain part, else the first HTML part, else a text part that carries
// a file name (which is listed as an attachment as well). False when the MIME library
// reads nothing at all from the bytes. `fallback`: as for ReadMessagePreview.
bool ReadMessageParts(const QByteArray& message, TMessagePreview& preview,
                      std::string_view fallback);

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
