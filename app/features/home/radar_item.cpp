#include "radar_item.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace selu {

namespace {

constexpr qreal kTwoPi = 2 * std::numbers::pi;
constexpr qreal kSweepPeak = 0.35;

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

qreal degrees(qreal radians)
{
    return radians * 180.0 / std::numbers::pi;
}

} // namespace

RadarGeometry RadarGeometry::forSize(const QSizeF &size)
{
    RadarGeometry g;
    const qreal w = size.width();
    const qreal h = size.height();
    g.center = QPointF(w / 2, h / 2);
    g.radius = w / 2;
    const qreal r = g.radius;
    g.ringRadii = {0.55 * r, 0.78 * r, r};
    g.horizontal = QLineF(0, g.center.y(), 2 * r, g.center.y());
    g.vertical = QLineF(g.center.x(), g.center.y() - r, g.center.x(), g.center.y() + r);
    for (int k = 0; k < 24; ++k) {
        const qreal a = k / 24.0 * kTwoPi;
        const QPointF dir(std::cos(a), std::sin(a));
        g.ticks << QLineF(g.center + 0.93 * r * dir, g.center + r * dir);
    }
    return g;
}

qreal radarSweepOpacity(qreal angle, qreal sweepAngle)
{
    qreal offset = std::fmod(angle - sweepAngle, kTwoPi);
    if (offset < 0)
        offset += kTwoPi;
    const qreal quarter = std::numbers::pi / 2;
    return offset >= quarter ? kSweepPeak : kSweepPeak * offset / quarter;
}

RadarItem::RadarItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RadarItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void RadarItem::setSweepAngle(qreal angle)
{
    if (qFuzzyCompare(angle, m_sweepAngle))
        return;
    m_sweepAngle = angle;
    Q_EMIT sweepAngleChanged();
    update();
}

void RadarItem::paint(QPainter *painter)
{
    const RadarGeometry g = RadarGeometry::forSize(QSizeF(width(), height()));
    if (g.radius <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);

    // The sweep first, so the lines sit on top of it. QConicalGradient runs
    // counter-clockwise on screen from its start angle, so the ramp is laid
    // out backwards: full at the start of the gradient (a whole turn behind
    // the sweep line), fading to nothing at the sweep line itself.
    QConicalGradient sweep(g.center, -degrees(m_sweepAngle));
    sweep.setColorAt(0.0, withAlpha(m_color, kSweepPeak));
    sweep.setColorAt(0.75, withAlpha(m_color, kSweepPeak));
    sweep.setColorAt(1.0, withAlpha(m_color, 0.0));
    painter->setPen(Qt::NoPen);
    painter->setBrush(sweep);
    painter->drawEllipse(g.center, g.radius, g.radius);

    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(withAlpha(m_color, 0.18), 1));
    for (qreal ring : g.ringRadii)
        painter->drawEllipse(g.center, ring, ring);
    painter->setPen(QPen(withAlpha(m_color, 0.12), 1));
    painter->drawLine(g.horizontal);
    painter->drawLine(g.vertical);
    painter->setPen(QPen(withAlpha(m_color, 0.25), 1.5));
    painter->drawLines(g.ticks);
}

ArcGeometry ArcGeometry::forSize(const QSizeF &size)
{
    ArcGeometry g;
    const qreal inset = g.strokeWidth / 2;
    g.ellipse = QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
    g.startAngles = {-std::numbers::pi / 4, 3 * std::numbers::pi / 4};
    g.sweep = 0.6 * std::numbers::pi;
    return g;
}

ArcsItem::ArcsItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ArcsItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void ArcsItem::paint(QPainter *painter)
{
    const ArcGeometry g = ArcGeometry::forSize(QSizeF(width(), height()));
    if (!g.ellipse.isValid())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, g.strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // QPainter counts angles counter-clockwise in sixteenths of a degree.
    for (qreal start : g.startAngles)
        painter->drawArc(g.ellipse, qRound(-degrees(start) * 16), qRound(-degrees(g.sweep) * 16));
}

} // namespace selu
