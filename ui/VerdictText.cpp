// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/VerdictText.h"

#include "toolkit/ToolkitText.h"

using ovrilo::TriageCause;
using ovrilo::TriageFate;

// Turns a triage verdict into text for the user. VerdictText drops undecided rows first, then
// picks a sentence by cause and fills in the verdict's details; a verdict without a cause falls
// back to the bare fate from FateText. Neither switch has a default, so the return after it also
// covers values outside the enumeration.
QString FateText(TriageFate fate)
{
    switch (fate) {
        case TriageFate::Undecided:
            return {};
        case TriageFate::Keep:
            return tk::T("保留");
        case TriageFate::Junk:
            return tk::T("垃圾郵件");
        case TriageFate::Unsure:
            return tk::T("無法判斷");
    }
    return {};
}

QString VerdictText(const ovrilo::TriageVerdict& verdict)
{
    if (verdict.fate == TriageFate::Undecided) return {};
    const QString what = QString::fromUtf8(verdict.what);
    // Two decimals, rounded: 0.987 reads "0.99", and 0.996 reads "1.00".
    const QString score = QString::number(static_cast<double>(verdict.score), 'f', 2);
    const bool kept = verdict.fate == TriageFate::Keep;
    switch (verdict.cause) {
        case TriageCause::None:
            break;
        case TriageCause::Friend:
            return tk::T("好友：%1").arg(what);
        case TriageCause::Blocked:
            return tk::T("封鎖的寄件人：%1").arg(what);
        case TriageCause::Rule:
            return (kept ? tk::T("保留：規則 %1，%2") : tk::T("垃圾郵件：規則 %1，%2"))
                .arg(QString::number(verdict.ruleLine), what);
        case TriageCause::ServerSpamFlag:
            return tk::T("垃圾郵件：伺服器標為垃圾郵件（%1）").arg(what);
        case TriageCause::ServerCheck: {
            // "dmarc=fail" as the server wrote it: the method in capitals, as people write it.
            const qsizetype eq = what.indexOf(QLatin1Char('='));
            // For "dmarc=fail" eq is 5, giving "DMARC" and "fail". Without '=' eq is -1, left(-1)
            // returns the whole text and the result stays empty.
            const QString method = what.left(eq).toUpper();
            const QString result = eq < 0 ? QString() : what.mid(eq + 1);
            const QString by = QString::fromUtf8(verdict.authserv);
            const QString domain = QString::fromUtf8(verdict.domain);
            // One arg() call with all four strings fills the places in a single pass, so a "%1"
            // inside the server's text is not replaced in turn.
            if (kept)
                return tk::T("保留：%3 的 %1 結果為 %2（%4）").arg(method, result, domain, by);
            return tk::T("垃圾郵件：%3 的 %1 結果為 %2（%4）").arg(method, result, domain, by);
        }
        case TriageCause::Filter:
            // Unsure is handled first because kept only tells Keep from the rest, and would word
            // it as junk.
            if (verdict.fate == TriageFate::Unsure) return tk::T("無法判斷：過濾器 %1").arg(score);
            return (kept ? tk::T("保留：過濾器 %1") : tk::T("垃圾郵件：過濾器 %1")).arg(score);
        case TriageCause::User:
            return kept ? tk::T("您標為非垃圾郵件") : tk::T("您標為垃圾郵件");
    }
    return FateText(verdict.fate);
}
