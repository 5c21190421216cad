// SPDX-License-Identifier: GPL-3.0-or-later
// A message as a server may send it in a TOP reply, any bytes at all: the preview must
// read what it can without crashing, hanging or growing without bound.
//
// Properties: no crash and no undefined behaviour (the sanitizers), the text stays
// within its cap, the attachment list within its cap, and an unreadable message
// carries nothing.

#include "FuzzCheck.h"
#include "preview/MessagePreview.h"

#include <QByteArray>
#include <QGuiApplication>

namespace {

// The cut note added after kMaxPreviewText is far shorter than this.
constexpr qsizetype kNoteRoom = 100;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // HTML bodies are read through Qt's text document, which needs an application
    // object; neither lives past the run, like the process itself.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static TMimeLibrary mime;
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TMessagePreview preview = ReadMessagePreview(message);

    fuzz::Require(preview.Text.size() <= kMaxPreviewText + kNoteRoom, "text within its cap");
    fuzz::Require(preview.Attachments.size() <= kMaxAttachmentNames + 1,
                  "attachment names within their cap");
    if (!preview.Readable)
        fuzz::Require(
            preview.Text.isEmpty() && preview.Subject.isEmpty() && preview.Attachments.isEmpty(),
            "an unreadable message carries nothing");
    // Every size has a text; the date reader takes any bytes.
    fuzz::Require(!HumanSize(static_cast<qint64>(size)).isEmpty(), "a size text");
    LocalDateText(message.left(256));
    return 0;
}
