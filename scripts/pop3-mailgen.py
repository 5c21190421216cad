#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes COUNT fixture messages into a maildir's new/ folder and a manifest of what a
client must see for each of them.

Usage: pop3-mailgen.py MAILDIR COUNT USER MANIFEST [SEED]

Message n (1-based) carries "X-Fixture-Seq: n". File names sort by their time prefix,
so on a fresh maildir the POP3 number of message n is n. The manifest holds one JSON
object a line: n, message_id, subject (RFC 5322-unfolded and RFC 2047-decoded; null
when there is no Subject header), subject_raw, from, from_raw and vsize (the size
LIST reports: the file with every LF counted as CR LF).

The header mix cycles over n mod 8 so that every run has the cases a header scan gets
wrong most often: plain ASCII, Big5 and UTF-8 encoded words, a Subject folded over two
encoded words with a folded From, lower-case header names with a tab-folded Subject,
an empty Subject and no Subject at all. Every message has a folded Received line.
"""
import email.header
import json
import os
import random
import sys
import time

from encoded_words import b_word, q_word

# Fixed epoch for file names and Date headers: the output depends only on the seed.
BASE_TIME = 1700000000
# Message sizes in bytes, header included: like ordinary short mails.
MIN_SIZE, MAX_SIZE = 2000, 4000

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua ut enim ad minim veniam quis").split()


def decoded(raw):
    # RFC 5322 unfolding drops the line break and keeps the blank that follows it.
    raw = raw.replace("\n", "")
    return str(email.header.make_header(email.header.decode_header(raw)))


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    maildir, count, user, manifest_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) == 6 else 1)
    new = os.path.join(maildir, "new")
    tmp = os.path.join(maildir, "tmp")
    with open(manifest_path, "w", encoding="utf-8") as manifest:
        for n in range(1, count + 1):
            v = n % 8
            mid = "<fixture.%d.%d@pop3.test>" % (n, rng.randrange(10**9))
            subj_name, from_name = "Subject", "From"
            if v == 0:
                subj = "Weekly report #%d" % n
                frm = "alice@example.com"
            elif v == 1:
                subj = b_word("big5", "測試郵件 第%d封" % n)
                frm = "%s <bob@example.com.tw>" % b_word("big5", "王小明")
            elif v == 2:
                subj = q_word("utf-8", "Café menü %d" % n)
                frm = '"Carol O\'Neil" <carol@example.org>'
            elif v == 3:
                subj = b_word("utf-8", "長い件名のテスト %d " % n) + "\n " + b_word("utf-8", "— continued ✓")
                frm = "Dave Example\n <dave@example.net>"
            elif v == 4:
                subj = "Re: " + q_word("UTF-8", "日本") + " meeting %d" % n
                frm = "%s <jose@example.es>" % q_word("utf-8", "José")
            elif v == 5:
                subj_name, from_name = "subject", "from"
                subj = "A rather long plain ASCII subject line number %d that\n\tis folded with a tab" % n
                frm = "<eve@example.com>"
            elif v == 6:
                subj = ""
                frm = "Frank <frank@example.com>"
            else:
                subj = None
                frm = "grace@example.com (Grace Hopper)"
            hdr = [
                "Return-Path: <sender%d@example.com>" % n,
                "Received: from mx%d.example.com (mx%d.example.com [127.0.0.%d])\n\tby pop3.test with ESMTP id %08X\n\tfor <%s@pop3.test>; Tue, 14 Nov 2023 22:13:20 +0000"
                % (n % 5, n % 5, 1 + n % 250, rng.randrange(2**32), user),
                "Message-ID: " + mid,
                "Date: " + time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(BASE_TIME + n * 60)),
                "%s: %s" % (from_name, frm),
                "To: %s@pop3.test" % user,
            ]
            if subj is not None:
                hdr.append("%s: %s" % (subj_name, subj) if subj else "%s:" % subj_name)
            hdr += ["MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8",
                    "Content-Transfer-Encoding: 8bit", "X-Fixture-Seq: %d" % n]
            if n % 3 == 0:
                hdr.append("References: <a%d@pop3.test>\n <b%d@pop3.test>\n <c%d@pop3.test>" % (n, n, n))
            head = "\n".join(hdr) + "\n\n"
            target = rng.randrange(MIN_SIZE, MAX_SIZE)
            body, blen = [], len(head.encode())
            while blen < target:
                line = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(6, 12))) + "\n"
                body.append(line)
                blen += len(line.encode())
            data = (head + "".join(body)).encode("utf-8")
            vsize = len(data) + data.count(b"\n")
            # Sizes in the name spare Dovecot reading every file at login.
            name = "%d.M%06dP0Q%d.pop3fixture,S=%d,W=%d" % (BASE_TIME + n, n, n, len(data), vsize)
            # Written in tmp/ and renamed, as maildir requires, so a reader never sees half a file.
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
            os.utime(os.path.join(tmp, name), (BASE_TIME + n, BASE_TIME + n))
            os.rename(os.path.join(tmp, name), os.path.join(new, name))
            manifest.write(json.dumps({"n": n, "message_id": mid,
                                       "subject": None if subj is None else decoded(subj),
                                       "subject_raw": subj, "from": decoded(frm), "from_raw": frm,
                                       "vsize": vsize}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
