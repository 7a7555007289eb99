#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace selu {

// Where a throughput chart's line goes in a box of a given size. With fewer
// than two samples it is one faint line across the middle; otherwise the
// samples are spread evenly from the left edge to the right edge, the
// largest touching the top and the smallest the bottom (equal samples lie on
// the bottom edge).
struct SparklineGeometry final {
    static constexpr qreal kStrokeWidth = 2.0;
    static constexpr qreal kFaintOpacity = 0.25;

    QList<QPointF> points;
    // Drawn in the colour at 25 % opacity instead of full.
    bool faint = false;

    [[nodiscard]] static SparklineGeometry forSamples(const QList<double> &samples, const QSizeF &size);
    friend bool operator==(const SparklineGeometry &, const SparklineGeometry &) = default;
};

// A small throughput chart: one antialiased, round-capped 2-pixel line, no
// axes, grid or labels. Repaints only when its samples, colour or size change.
class SparklineItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sparkline)
    Q_PROPERTY(QList<double> samples READ samples WRITE setSamples NOTIFY samplesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit SparklineItem(QQuickItem *parent = nullptr);

    [[nodiscard]] const QList<double> &samples() const noexcept { return m_samples; }
    void setSamples(const QList<double> &samples);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void samplesChanged();
    void colorChanged();

private:
    QList<double> m_samples;
    QColor m_color = QColor(0xFF1FD65F);
};

} // namespace selu
