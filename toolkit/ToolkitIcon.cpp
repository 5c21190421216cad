// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ToolkitIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tk {

namespace {

// The 64 x 64 drawing of data/ovrilo.svg, scaled to `size`.
QPixmap DrawIcon(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap starts with undefined contents; the corners outside the rounded tile would show
    // them.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are in the 64-unit drawing, pen widths included. At size 16 the
    // factor is 0.25, so the 60-unit tile covers 15 pixels.
    p.scale(size / 64.0, size / 64.0);

    const QColor blue(0x2f, 0x6d, 0xb5), green(0x2e, 0x9e, 0x4f);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10, 17, 44, 30), 3, 3);

    QPen flap(blue, 3);
    flap.setJoinStyle(Qt::RoundJoin);
    p.setPen(flap);
    p.setBrush(Qt::NoBrush);
    QPainterPath envelope;
    envelope.moveTo(10, 19);
    envelope.lineTo(32, 35);
    envelope.lineTo(54, 19);
    p.drawPath(envelope);

    // The badge is painted after the envelope so that it covers the lower right corner, and its
    // white outline sets it off from the blue tile.
    p.setPen(QPen(Qt::white, 2.5));
    p.setBrush(green);
    p.drawEllipse(QPointF(47, 45), 11, 11);
    QPen tick(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    QPainterPath check;
    check.moveTo(41.5, 45);
    check.lineTo(45.5, 49);
    check.lineTo(52.5, 41);
    p.drawPath(check);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size is drawn afresh from the shapes, not resampled from one bitmap, which keeps small
    // icons sharper.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawIcon(size));
    return icon;
}

}  // namespace tk
