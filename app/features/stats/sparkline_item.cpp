#include "sparkline_item.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace selu {

SparklineGeometry SparklineGeometry::forSamples(const QList<double> &samples, const QSizeF &size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    SparklineGeometry g;
    const auto n = samples.size();
    if (n < 2) {
        g.faint = true;
        g.points = {QPointF(0, h / 2), QPointF(w, h / 2)};
        return g;
    }
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const double min = *lo;
    double range = *hi - min;
    if (range < 1e-9)
        range = 1;
    const qreal step = w / qreal(n - 1);
    g.points.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        g.points.append(QPointF(step * qreal(i), h - (samples.at(i) - min) / range * h));
    return g;
}

SparklineItem::SparklineItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SparklineItem::setSamples(const QList<double> &samples)
{
    if (samples == m_samples)
        return;
    m_samples = samples;
    Q_EMIT samplesChanged();
    update();
}

void SparklineItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SparklineItem::paint(QPainter *painter)
{
    // The line is laid out in the box inset by half its width, so the strokes
    // along the top and bottom edges and the round caps are not cut off.
    const qreal inset = SparklineGeometry::kStrokeWidth / 2;
    const QSizeF box(std::max<qreal>(0, width() - 2 * inset), std::max<qreal>(0, height() - 2 * inset));
    const SparklineGeometry g = SparklineGeometry::forSamples(m_samples, box);
    painter->translate(inset, inset);
    QColor stroke = m_color;
    if (g.faint)
        stroke.setAlphaF(stroke.alphaF() * SparklineGeometry::kFaintOpacity);
    QPen pen(stroke, SparklineGeometry::kStrokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    QPainterPath path(g.points.constFirst());
    for (qsizetype i = 1; i < g.points.size(); ++i)
        path.lineTo(g.points.at(i));
    painter->drawPath(path);
}

} // namespace selu
