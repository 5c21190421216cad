// SPDX-License-Identifier: GPL-3.0-or-later
#include "triage/HeaderMbox.h"

#include <string_view>

namespace ovrilo::triage {

void AppendMboxEntry(std::string& mbox, const std::vector<std::string>& headerLines)
{
    // bogofilter reads the separator line as part of the header: a sender and a date
    // there would add the same words ("ovrilo", "Thu", "Jan") to every message, and a
    // wordlist trained on real mailboxes gives those words weight. "From -" adds only the
    // word "From", which every mbox-trained message has alike.
    mbox += "From -\n";
    for (const std::string& stored : headerLines) {
        std::string_view line = stored;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line == ".") break;
        // The header ends at its first empty line; TOP n 0 sends nothing after it.
        if (line.empty()) break;
        if (line.size() >= 2 && line[0] == '.' && line[1] == '.') line.remove_prefix(1);
        if (line.substr(0, 5) == "From ") mbox += '>';
        mbox += line;
        mbox += '\n';
    }
    mbox += '\n';
}

}  // namespace ovrilo::triage
