#include "ui/MessageRow.h"

#include <QByteArray>

#include "core/HeaderText.h"
#include "net/Nmpop3.h"
#include "preview/MessagePreview.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool StartsWithNoCase(const std::string& line, const char* tag)
{
    size_t i = 0;
    for (; tag[i] != '\0'; ++i) {
        if (i >= line.size()) return false;
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tag[i]) return false;
    }
    return true;
}

// The unfolded value of the last header field named `tag` ("date:"), blanks around it
// removed; the header ends at its first empty line.
std::string FieldValue(const std::vector<std::string>& header, const char* tag)
{
    std::string value;
    bool inField = false;
    for (const std::string& line : header) {
        if (line.empty() || line == ".") break;
        if (IsBlank(line[0])) {
            if (inField) value += line;
            continue;
        }
        inField = StartsWithNoCase(line, tag);
        if (inField) value = line.substr(std::char_traits<char>::length(tag));
    }
    const size_t b = value.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return value.substr(b, value.find_last_not_of(" \t") - b + 1);
}

}  // namespace

TMessageRow MessageRowOf(int number, const TSummary& summary)
{
    TMessageRow row;
    row.Number = number;
    row.Size = summary.Bytes;
    row.Date = FieldValue(summary.Header, "date:");
    row.From = FieldValue(summary.Header, "from:");
    row.MessageId = summary.MessageId;
    for (const std::string& line : summary.Header) {
        if (line == ".") break;
        row.Header.append(line).append("\r\n");
    }
    return row;
}

QString MessageToolTip(const TMessageRow& row)
{
    QString date = LocalDateText(QByteArray::fromStdString(row.Date));
    if (date.isEmpty()) date = QStringLiteral("(無)");
    QString from = QString::fromStdString(DecodeHeaderText(row.From)).trimmed();
    if (from.isEmpty()) from = QStringLiteral("(無)");
    return QStringLiteral("大小: %1\n日期: %2\n寄件人: %3").arg(HumanSize(row.Size), date, from);
}

std::string MessageKey(const TMessageRow& row)
{
    const std::string size = std::to_string(row.Size);
    if (!row.MessageId.empty()) return "id " + size + " " + row.MessageId;
    return "header " + size + " " + row.Header;
}

const TTickMemory::Ticks& TTickMemory::For(const std::string& account) const
{
    static const Ticks none;
    const auto it = accounts_.find(account);
    return it == accounts_.end() ? none : it->second;
}

void TTickMemory::Remember(const std::string& account,
                           const std::vector<std::pair<std::string, bool>>& rows)
{
    Ticks session;
    for (const auto& [key, ticked] : rows) session[key] = session[key] || ticked;
    Ticks& kept = accounts_[account];
    for (const auto& [key, ticked] : session) kept[key] = ticked;
}

void TTickMemory::Forget(const std::string& account)
{
    accounts_.erase(account);
}
