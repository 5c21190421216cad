// SPDX-License-Identifier: GPL-3.0-or-later
// GMime before any Qt header, and Qt's "signals" keyword out of its way: a GIO header
// that GMime pulls in has a field of that name.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include "preview/MailDate.h"

#include <QDateTime>
#include <QRegularExpression>

#include "preview/CharsetDecision.h"
#include "preview/OneLine.h"

namespace {

// "10:50:00 PM" as "22:50:00": some mailers write the clock of their user's locale, and
// the date parser takes the hours as they stand and drops the marker.
QByteArray WithTwentyFourHourClock(const QByteArray& value)
{
    static const QRegularExpression kTwelveHour(
        QStringLiteral("\\b(\\d{1,2})(:\\d{2}(?::\\d{2})?)\\s*([AaPp])\\.?[Mm]\\.?(?=\\s|$)"));
    const QString text = QString::fromLatin1(value);
    const QRegularExpressionMatch m = kTwelveHour.match(text);
    if (!m.hasMatch()) return value;
    int hour = m.captured(1).toInt();
    if (hour < 1 || hour > 12) return value;
    const bool pm = m.captured(3).compare(QLatin1String("p"), Qt::CaseInsensitive) == 0;
    hour = hour % 12 + (pm ? 12 : 0);
    QString mended = text;
    mended.replace(m.capturedStart(), m.capturedLength(),
                   QStringLiteral("%1%2").arg(hour, 2, 10, QLatin1Char('0')).arg(m.captured(2)));
    return mended.toLatin1();
}

}  // namespace

QString LocalDateText(const QByteArray& dateValue, std::string_view fallback)
{
    const QByteArray value = dateValue.trimmed();
    if (value.isEmpty()) return {};
    // constData() ends at the first NUL, which is where a C parser would stop anyway.
    const QByteArray mended = WithTwentyFourHourClock(value);
    if (GDateTime* date = g_mime_utils_header_decode_date(mended.constData())) {
        const QString text = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date))
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        g_date_time_unref(date);
        return text;
    }
    return OneLine(DecodeUnlabelled(value, fallback));
}
