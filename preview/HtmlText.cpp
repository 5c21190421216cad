// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/HtmlText.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <optional>

namespace {

// Qt's HTML import takes time that grows with the square of the nesting of unclosed
// elements (a few ten thousand unclosed <div> or <td> take minutes) and memory of a few
// hundred bytes a node; 3,000 unclosed ones take about 0.4 s. The HTML of a 200-line
// preview has far fewer tags. Markup with more is read by a plain linear pass instead,
// which knows less HTML but always ends at once.
constexpr qsizetype kMaxHtmlTagsForQt = 3000;

constexpr char16_t kObjectReplacement = u'\uFFFC';

// Loads nothing: a mail's HTML may name local files (a CSS @import of /dev/zero reads
// until memory runs out), remote images (a read receipt behind the user's back) or
// anything else. The preview wants the text only.
class TInertDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

qsizetype TagCount(const QString& html)
{
    qsizetype tags = 0;
    for (qsizetype i = 0; i + 1 < html.size(); ++i) {
        if (html[i] != u'<') continue;
        const QChar next = html[i + 1];
        tags += next.isLetter() || next == u'/' || next == u'!';
    }
    return tags;
}

bool IsBlockTag(QStringView name)
{
    static const char16_t* const kBlocks[] = {
        u"p",  u"div", u"br", u"li",         u"tr",      u"h1",      u"h2",     u"h3",
        u"h4", u"h5",  u"h6", u"ul",         u"ol",      u"table",   u"hr",     u"pre",
        u"dl", u"dt",  u"dd", u"blockquote", u"section", u"article", u"header", u"footer"};
    for (const char16_t* block : kBlocks)
        if (name == QStringView(block)) return true;
    return false;
}

// The few character references that carry text; others stay as written, as Qt leaves
// unknown ones.
std::optional<QString> EntityText(QStringView entity)
{
    if (entity.startsWith(u'#')) {
        bool ok = false;
        const uint code = entity.size() > 1 && (entity[1] == u'x' || entity[1] == u'X')
                              ? entity.mid(2).toUInt(&ok, 16)
                              : entity.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    if (entity == u"nbsp") return QStringLiteral(" ");
    if (entity == u"amp") return QStringLiteral("&");
    if (entity == u"lt") return QStringLiteral("<");
    if (entity == u"gt") return QStringLiteral(">");
    if (entity == u"quot") return QStringLiteral("\"");
    if (entity == u"apos") return QStringLiteral("'");
    return std::nullopt;
}

// Markup to text in one pass: tags dropped, script, style and title skipped, block
// elements and <br> as line breaks, runs of white space as one blank.
QString StripTags(const QString& html)
{
    QString out;
    out.reserve(html.size() / 2);
    bool blank = false;
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html[i];
        if (c == u'<') {
            if (QStringView(html).mid(i, 4) == u"<!--") {
                const qsizetype close = html.indexOf(QLatin1String("-->"), i + 4);
                i = close < 0 ? n : close + 3;
                continue;
            }
            const qsizetype end = html.indexOf(u'>', i + 1);
            if (end < 0) break;  // an unclosed tag at the cut
            QStringView tag = QStringView(html).mid(i + 1, end - i - 1);
            const bool closing = tag.startsWith(u'/');
            if (closing) tag = tag.mid(1);
            qsizetype nameLength = 0;
            while (nameLength < tag.size() && tag[nameLength].isLetterOrNumber()) ++nameLength;
            const QString name = tag.left(nameLength).toString().toLower();
            i = end + 1;
            if (!closing && (name == u"script" || name == u"style" || name == u"title")) {
                const qsizetype close =
                    html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
                const qsizetype after = close < 0 ? -1 : html.indexOf(u'>', close);
                i = after < 0 ? n : after + 1;
                continue;
            }
            if (IsBlockTag(name)) {
                while (out.endsWith(u' ')) out.chop(1);
                // Each <br> is a line of its own; a block only starts a new line.
                if (name == u"br" || (!out.isEmpty() && !out.endsWith(u'\n'))) out += u'\n';
                blank = false;
            } else if (name == u"td" || name == u"th") {
                blank = true;
            }
            continue;
        }
        if (c.isSpace()) {
            blank = true;
            ++i;
            continue;
        }
        if (blank && !out.isEmpty() && !out.endsWith(u'\n')) out += u' ';
        blank = false;
        if (c == u'&') {
            const qsizetype semicolon = html.indexOf(u';', i + 1);
            if (semicolon > i + 1 && semicolon - i <= 10) {
                if (std::optional<QString> text =
                        EntityText(QStringView(html).mid(i + 1, semicolon - i - 1))) {
                    out += *text;
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    while (out.endsWith(u'\n') || out.endsWith(u' ')) out.chop(1);
    return out;
}

// The markup without its <style> elements. Qt matches every rule of a style sheet
// against every element (half a megabyte of rules over two thousand elements took ten
// seconds), and style sheets only decide looks, which plain text does not have. Their
// @import lines go with them.
QString WithoutStyleSheets(const QString& html)
{
    static const QString kOpen = QStringLiteral("<style");
    static const QString kClose = QStringLiteral("</style");
    QString out;
    qsizetype from = 0;
    for (;;) {
        qsizetype open = html.indexOf(kOpen, from, Qt::CaseInsensitive);
        // "<styles>" or "<stylex" is no style element.
        while (open >= 0 && open + kOpen.size() < html.size() &&
               html[open + kOpen.size()].isLetterOrNumber())
            open = html.indexOf(kOpen, open + 1, Qt::CaseInsensitive);
        if (open < 0) break;
        out += QStringView(html).mid(from, open - from);
        const qsizetype close = html.indexOf(kClose, open + kOpen.size(), Qt::CaseInsensitive);
        const qsizetype end = close < 0 ? -1 : html.indexOf(u'>', close);
        if (end < 0) return out;  // unclosed: it would swallow the rest anyway
        from = end + 1;
    }
    if (from == 0) return html;
    out += QStringView(html).mid(from);
    return out;
}

// Markup that only matters in a document's head, wherever it stands. Qt's import takes
// everything after a <head> that is never closed, or a <head> that comes after <body>,
// for part of the head, and a <link> without "/>" for a container of what follows: all of
// that text would be lost. None of it carries text. A tag ends at the next "<" at the
// latest, so hostile markup full of unclosed tags is still read in one pass.
QString WithoutHeadMarkup(const QString& html)
{
    static const QRegularExpression kHeadTags(
        QStringLiteral("<\\s*(?:/\\s*)?(?:head|link|meta|base)\\b[^<>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    out.remove(kHeadTags);
    return out;
}

}  // namespace

QString HtmlToPlainText(const QString& markup)
{
    const QString html = WithoutHeadMarkup(WithoutStyleSheets(markup));
    if (TagCount(html) > kMaxHtmlTagsForQt) return StripTags(html);
    TInertDocument document;
    document.setHtml(html);
    QString text = document.toPlainText();
    text.remove(QChar(kObjectReplacement));
    return text;
}
