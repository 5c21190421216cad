#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the demo mailbox: about 30 messages whose headers show what Ovrilo decodes
(raw Big5 bytes, raw UTF-8, Base64 and Q encoded words in Big5, UTF-8, GB2312 and
Korean, a subject cut in the middle of a character across two words, a folded subject,
a very long one, none at all) into the maildir folder given, as a mail server delivers
them."""
import os
import sys
import time

from encoded_words import b_word as b, b_words_cut, q_word as q

if len(sys.argv) != 2:
    sys.exit("usage: demo-mail.py MAILDIR")
maildir = sys.argv[1]
for sub in ("new", "cur", "tmp"):
    os.makedirs(os.path.join(maildir, sub), exist_ok=True)


RAW = object()  # marks a header value written as raw Big5 bytes
RAW_UTF8 = object()  # marks a header value written as raw UTF-8 (RFC 6532)

# (subject, from); a subject of None leaves the header out.
MESSAGES = [
    ((RAW, "本週部門會議改到星期五下午三點"), (RAW, "王小明 <ming@example.com.tw>")),
    ((RAW_UTF8, "系統維護通知：本週六凌晨兩點至四點暫停服務"), (RAW_UTF8, "資訊服務台 <it@corp.example>")),
    # "年" is three bytes in UTF-8; the first word ends after two of them.
    (b_words_cut("utf-8", "年終獎金發放說明與注意事項", 2), b("utf-8", "人事室") + " <hr@corp.example>"),
    (b("utf-8", "首爾分公司參訪行程確認"), b("ks_c_5601-1987", "김민수 (金敏洙)") + " <minsu@example.co.kr>"),
    (b("big5", "【限時優惠】全館商品一律五折！"), b("big5", "好康商城") + " <promo@shop.example>"),
    ("Your invoice #2026-1187 is ready", "Billing <billing@hosting.example>"),
    (q("big5", "請確認 12 月份出差報帳單"), q("big5", "陳美玲") + " <meiling@example.com.tw>"),
    (b("utf-8", "您的包裹已送達便利商店"), b("utf-8", "宅配通知") + " <noreply@delivery.example>"),
    ("Re: " + b("big5", "年終聚餐地點投票"), (RAW, "林志明 <lin@example.com.tw>")),
    (b("utf-8", "恭喜您中獎了！請立即點擊領取獎金") , "Lucky Draw <winner@prize.example>"),
    (None, "no-subject@example.org"),
    ("Weekly build report: 3 failures", "ci@build.example"),
    (b("big5", "這是一封主旨非常非常長的郵件，用來看看清單在欄位不夠寬時") + "\r\n " +
     b("big5", "會怎麼顯示，以及折行的編碼字是否能完整接起來"), b("big5", "張大千") + " <chang@example.com.tw>"),
    ("", "Empty Subject <empty@example.org>"),
    (q("utf-8", "Fwd: 會議紀錄 (12/10)"), q("utf-8", "黃秀英") + " <huang@example.com.tw>"),
    ("Security alert: new sign-in on Linux", "Accounts <no-reply@accounts.example>"),
    ((RAW, "【重要】您的帳號即將停用，請立即驗證"), "Support Team <support@phish.example>"),
    (b("big5", "家長會通知單") , b("big5", "仁愛國小") + " <school@example.edu.tw>"),
    ("Lunch on Thursday?", "Tom Baker <tom@example.co.uk>"),
    (b("UTF-8", "本月電子帳單") + " " + b("UTF-8", "（2026 年 12 月）"), b("utf-8", "台灣電力公司") + " <bill@power.example>"),
    ("Meeting notes\r\n\tfolded onto a second line", "Alice <alice@example.com>"),
    (b("big5", "減肥秘方大公開，一個月瘦十公斤"), "Health Tips <tips@spam.example>"),
    ("[ovrilo-users] Release 0.1 is out", "Mailing list <users@lists.example>"),
    (q("big5", "週末登山活動報名"), (RAW, "登山社 <hiking@club.example.tw>")),
    (b("gb2312", "简体中文主旨也会转成繁体字码"), b("gb2312", "李雷") + " <lilei@example.cn>"),
    ("Your password expires in 3 days", "IT Helpdesk <helpdesk@corp.example>"),
    (b("big5", "信用卡刷卡通知"), b("big5", "銀行客服") + " <service@bank.example>"),
    ("Invitation: Project kickoff @ Mon Dec 21", "calendar@corp.example"),
    ((RAW, "賀年卡：祝您新年快樂"), (RAW, "老同學 <friend@example.com.tw>")),
    (b("utf-8", "免費試用！最新遊戲搶先玩"), "Game Store <games@spam.example>"),
    ("Re: Re: Re: quarterly numbers", "Bob <bob@example.com>"),
    (q("UTF-8", "訂單編號 88213 已出貨"), q("utf-8", "網路書店") + " <orders@books.example>"),
    ("Last one: plain ASCII, nothing to decode", "Demo <demo@example.org>"),
]

body = ("This is a demo message for Ovrilo.\r\n"
        "Only its header is fetched; the body stays on the server.\r\n")
base_t = 1765800000
for n, (subject, sender) in enumerate(MESSAGES, start=1):
    def value(v):
        if isinstance(v, tuple) and v[0] is RAW:
            return v[1].encode("big5")
        if isinstance(v, tuple) and v[0] is RAW_UTF8:
            return v[1].encode("utf-8")
        return v.encode("ascii")
    head = [b"Return-Path: <sender@example.org>",
            b"Message-ID: <demo.%d@ovrilo.example>" % n,
            time.strftime("Date: %a, %d %b %Y %H:%M:%S +0800",
                          time.gmtime(base_t + n * 3600)).encode(),
            b"From: " + value(sender),
            b"To: demo@ovrilo.example"]
    if subject is not None:
        head.append(b"Subject: " + value(subject) if subject != "" else b"Subject:")
    head += [b"MIME-Version: 1.0", b"Content-Type: text/plain; charset=utf-8"]
    data = b"\r\n".join(head).replace(b"\r\n", b"\n") + b"\n\n" + body.replace("\r\n", "\n").encode()
    vsize = len(data) + data.count(b"\n")
    name = "%d.M%dP%d.ovrilo-demo,S=%d,W=%d" % (base_t + n, n, os.getpid(), len(data), vsize)
    path = os.path.join(maildir, "new", name)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (base_t + n, base_t + n))
print(len(MESSAGES))
