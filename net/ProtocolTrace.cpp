// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/ProtocolTrace.h"

#include <QTime>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ovrilo::net {

namespace {

const char* Marker(TraceDirection direction)
{
    switch (direction) {
        case TraceDirection::Sent:
            return "C: ";
        case TraceDirection::Received:
            return "S: ";
        case TraceDirection::Note:
            return "-- ";
    }
    return "";
}

// The server's bytes go to the user's terminal: control bytes (an escape sequence could
// rewrite what the terminal shows) are written as \xNN, as is any byte not ASCII, since
// a line need not be in the terminal's encoding.
void AppendVisible(std::string& entry, std::string_view line)
{
    static const char kHex[] = "0123456789abcdef";
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            entry.push_back(c);
        } else {
            entry += "\\x";
            entry.push_back(kHex[byte >> 4]);
            entry.push_back(kHex[byte & 15]);
        }
    }
}

}  // namespace

bool ProtocolTrace::Requested()
{
    const char* value = std::getenv("OVRILO_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

void ProtocolTrace::Write(TraceDirection direction, std::string_view text)
{
    const std::string time =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string entry = time + " " + Marker(direction);
        AppendVisible(entry, line);
        entry.push_back('\n');
        // One write per entry, flushed: a program that dies mid-session keeps its transcript.
        out_ << entry << std::flush;
    }
}

}  // namespace ovrilo::net
