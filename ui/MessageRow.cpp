// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MessageRow.h"

#include <QByteArray>
#include <QCryptographicHash>

#include "net/Nmpop3.h"
#include "preview/MessagePreview.h"
#include "toolkit/ToolkitText.h"

namespace {

// Strips spaces and tabs at both ends and keeps those inside.
std::string WithoutBlanksAround(const std::string& value)
{
    const size_t b = value.find_first_not_of(" \t");
    // For a value of nothing but blanks `b` is npos, and substr would throw.
    if (b == std::string::npos) return {};
    return value.substr(b, value.find_last_not_of(" \t") - b + 1);
}

// Only ASCII blanks and controls: an ideographic space is a character of the name.
QString WithoutBlanksAround(const QString& value)
{
    auto blank = [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; };
    qsizetype b = 0, e = value.size();
    while (b < e && blank(value[b])) ++b;
    while (e > b && blank(value[e - 1])) --e;
    return value.mid(b, e - b);
}

}  // namespace

TMessageRow MessageRowOf(int number, const TSummary& summary)
{
    TMessageRow row;
    row.Number = number;
    row.Size = summary.Bytes;
    row.Date = WithoutBlanksAround(summary.Date);
    const std::string size = std::to_string(row.Size);
    // The size is part of the key, so messages that share a Message-ID but differ in size stay
    // apart.
    if (!summary.MessageId.empty()) {
        row.Key = "id " + size + " " + summary.MessageId;
        return row;
    }
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const std::string& line : summary.Header) {
        if (line == ".") break;
        digest.addData(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
        // The line end keeps line boundaries in the digest: "ab", "c" and "a", "bc" give different
        // keys.
        digest.addData(QByteArrayView("\r\n", 2));
    }
    // The digest goes in as 32 raw bytes, not hex, so a key may hold any byte, NUL included.
    row.Key = "header " + size + " " + digest.result().toStdString();
    return row;
}

std::string_view MessageIdOfKey(std::string_view key)
{
    // "id SIZE MESSAGE-ID", as MessageRowOf makes it.
    if (!key.starts_with("id ")) return {};
    // The search starts behind "id ": in "id 1200 <a@b>" it finds the blank at 7 and the rest,
    // "<a@b>", is returned. The result points into `key`, whose bytes must outlive it.
    const size_t blank = key.find(' ', 3);
    return blank == std::string_view::npos ? std::string_view() : key.substr(blank + 1);
}

QString MessageToolTip(qint64 size, std::string_view date, const QString& sender,
                       std::string_view fallback)
{
    QString shownDate =
        LocalDateText(QByteArray(date.data(), static_cast<qsizetype>(date.size())), fallback);
    if (shownDate.isEmpty()) shownDate = tk::T("(無)");
    QString from = WithoutBlanksAround(sender);
    if (from.isEmpty()) from = tk::T("(無)");
    // One arg call fills all three places in a single pass, so a "%1" in the sender's text stays
    // as it is.
    return tk::T("大小: %1\n日期: %2\n寄件人: %3").arg(HumanSize(size), shownDate, from);
}

const TTickMemory::Ticks& TTickMemory::For(const std::string& account) const
{
    // Static, because a reference to it is returned for an unknown account.
    static const Ticks none;
    const auto it = accounts_.find(account);
    return it == accounts_.end() ? none : it->second;
}

void TTickMemory::Remember(const std::string& account,
                           const std::vector<std::pair<std::string, bool>>& rows)
{
    Ticks session;
    // A key's first row starts from false, so the rows (k, true), (k, false) leave k ticked.
    for (const auto& [key, ticked] : rows) session[key] = session[key] || ticked;
    Ticks& kept = accounts_[account];
    // Assigned, not or-ed: a tick remembered earlier goes when this session lists the message
    // unticked.
    for (const auto& [key, ticked] : session) kept[key] = ticked;
}

void TTickMemory::Forget(const std::string& account)
{
    accounts_.erase(account);
}
