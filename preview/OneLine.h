// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A header value decoded for one line of a window: a run of line breaks (U+2028 and
// U+2029 too), TABs, other control characters and blanks that unfolding or decoding left
// in it shows as one blank, and none stands at either end. Every other character stays, the
// ideographic space (U+3000) and the no-break space among them.
QString OneLine(QString text);
