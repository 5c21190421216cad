// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FailureReason.h"

#include "core/Errors.h"
#include "core/Pop3Text.h"
#include "net/Nmpop3.h"
#include "toolkit/ToolkitText.h"

namespace {

// The line connection's error texts begin with the socket error's number ("10054:"),
// which tells a user nothing: the words after it are what is shown.
std::string WithoutErrorNumber(const std::string& message)
{
    size_t digits = 0;
    while (digits < message.size() && message[digits] >= '0' && message[digits] <= '9') ++digits;
    // Only digits directly followed by a colon count as an error number: "10054:reset" becomes
    // "reset", while "10054 reset" and a bare "10054" stay whole.
    if (digits == 0 || digits >= message.size() || message[digits] != ':') return message;
    return message.substr(digits + 1);
}

}  // namespace

std::string FailureReason(std::exception_ptr failure)
{
    std::string reason;
    try {
        // Rethrowing lets the handlers sort the failure by type, tried from top to bottom, so the
        // socket case stands first. The pointer must hold an exception, as rethrowing a null one
        // is undefined. An unknown type leaves the reason empty.
        std::rethrow_exception(failure);
    } catch (const ESockError& e) {
        reason = WithoutErrorNumber(e.Message());
    } catch (const Exception& e) {
        reason = e.Message();
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    return std::string(ovrilo::WithoutTrailingLineEnds(reason));
}

QString RetryClock(const QDateTime& now, long seconds)
{
    QDateTime due = now.addSecs(seconds);
    const QTime time = due.time();
    // The clock shows no seconds, so a part minute is rounded up, or the user would be told to
    // retry too early: 10:00:30 plus 60 seconds is 10:01:30, shown as 10:02. A full minute stays
    // as it is.
    if (time.second() != 0 || time.msec() != 0)
        due = due.addMSecs(60000 - (time.second() * 1000 + time.msec()));
    return due.toString(QStringLiteral("HH:mm"));
}

std::string RefusalAdvice(ovrilo::ResponseCode code, std::optional<long> loginDelaySeconds,
                          const QDateTime& now)
{
    using ovrilo::ResponseCode;
    switch (code) {
        case ResponseCode::None:
            break;
        case ResponseCode::LoginDelay: {
            // Without a usable delay no time can be named, so the advice stays general.
            if (!loginDelaySeconds || *loginDelaySeconds <= 0)
                return tk::B5("此伺服器每隔幾分鐘才允許登入一次，請稍後再試。");
            // Rounds up to whole minutes: 60 seconds give 1, 61 give 2. The retry time below is
            // worked out from the exact seconds instead.
            const long minutes = (*loginDelaySeconds + 59) / 60;
            const QString at = RetryClock(now, *loginDelaySeconds);
            if (minutes == 1)
                return tk::Bytes(tk::T("此伺服器每分鐘只允許登入一次，請於%1後再試。").arg(at));
            return tk::Bytes(tk::T("此伺服器每%1分鐘只允許登入一次，請於%2後再試。")
                                 .arg(QString::number(minutes), at));
        }
        case ResponseCode::InUse:
            return tk::B5("另一個程式正在使用這個信箱，請關閉它，或稍候再試。");
        case ResponseCode::SysTemp:
            return tk::B5("伺服器暫時發生問題，請稍後再試。");
        case ResponseCode::SysPerm:
            return tk::B5("伺服器發生持續的問題，請洽詢伺服器的管理員。");
        case ResponseCode::Auth:
            return tk::B5("伺服器拒絕了使用者名稱或密碼，請檢查是否正確。");
    }
    return {};
}

std::string FailureDetails(std::exception_ptr failure, std::optional<long> loginDelaySeconds,
                           const QDateTime& now)
{
    std::string details = FailureReason(failure);
    const std::optional<EPop3Refusal> refusal = FailureAs<EPop3Refusal>(failure);
    // A failure that is no server refusal counts as None, for which RefusalAdvice returns an empty
    // text, so the reason stands alone.
    const ovrilo::ResponseCode code = refusal ? refusal->Code() : ovrilo::ResponseCode::None;
    const std::string advice = RefusalAdvice(code, loginDelaySeconds, now);
    if (!advice.empty()) details += "\n" + advice;
    return details;
}
