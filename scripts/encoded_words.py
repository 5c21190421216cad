# SPDX-License-Identifier: GPL-3.0-or-later
"""RFC 2047 encoded words as mail programs write them, for the sample mail generators."""
import base64


def b_word(charset, text):
    """An encoded word, B (Base64) encoding."""
    return "=?%s?B?%s?=" % (charset, base64.b64encode(text.encode(charset)).decode())


def q_word(charset, text):
    """An encoded word, Q encoding: "_" for a blank, =XX for every byte not safe as is."""
    out = []
    for ch in text.encode(charset):
        c = chr(ch)
        if c == " ":
            out.append("_")
        elif ch < 128 and (c.isalnum() or c in "!*+-/"):
            out.append(c)
        else:
            out.append("=%02X" % ch)
    return "=?%s?Q?%s?=" % (charset, "".join(out))


def b_words_cut(charset, text, at):
    """Two B words folded onto two lines, the text's bytes cut after byte `at`, as some
    mailers cut a long subject: in the middle of a character when `at` falls there."""
    data = text.encode(charset)
    return "\r\n ".join("=?%s?B?%s?=" % (charset, base64.b64encode(part).decode())
                         for part in (data[:at], data[at:]))
