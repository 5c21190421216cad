// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An HTML part as plain text for the preview, without loading anything the markup names.

#include <QString>

// The text of an HTML document: no image, style sheet, file or network address is ever
// opened. Markup with few tags goes through Qt's HTML import; markup with very many is
// read by a plain linear pass, which knows less HTML but always ends at once.
QString HtmlToPlainText(const QString& markup);
