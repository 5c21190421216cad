// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Date header values in the user's local time.

#include <QByteArray>
#include <QString>
#include <string_view>

#include "core/FallbackCharset.h"

// A Date header value (raw bytes) in local time ("2026-12-16 13:05"), "" when absent or
// blank; the value's own text when it is no date that RFC 5322 or its common variants
// describe, read as DecodeUnlabelled reads it with `fallback`. A 12-hour time
// ("10:50:00 PM") counts as such a variant.
QString LocalDateText(const QByteArray& dateValue,
                      std::string_view fallback = ovrilo::kLocalFallbackCharset);
