// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A message's header, as TOP n 0 brought it, as one entry of an mbox: the form in which
// the learning filter reads many messages from one pipe.

#include <string>
#include <vector>

namespace ovrilo::triage {

// Appends to `mbox` a "From -" separator line, the header lines (the server's dot-stuffing
// undone, the closing "." line left out, a line beginning "From " written ">From " so that
// it cannot split the mbox), and the blank line that ends the entry. LF line ends.
void AppendMboxEntry(std::string& mbox, const std::vector<std::string>& headerLines);

}  // namespace ovrilo::triage
