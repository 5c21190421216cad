// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a row's pre-sorting verdict says in the user's language: the line its tooltip
// ends with and what a screen reader says of it.

#include <QString>

#include "core/TriageVerdict.h"

// "Friend: carol@example.org", "Junk: filter 0.99", "Junk: DMARC fail for paypal.com
// (mx.example.net)", "Kept: rule 3, size above 5M"; empty for an undecided row.
QString VerdictText(const ovrilo::TriageVerdict& verdict);

// The fate alone, a word or two: "Kept", "Junk", "Unsure"; empty for an undecided row.
QString FateText(ovrilo::TriageFate fate);
