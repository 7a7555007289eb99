#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace selu {

// Where the radar's parts go in a box of a given size (all in item pixels).
struct RadarGeometry final {
    QPointF center;
    qreal radius = 0;
    // The three rings: 0.55 r, 0.78 r and r.
    QList<qreal> ringRadii;
    // A horizontal and a vertical line through the centre.
    QLineF horizontal;
    QLineF vertical;
    // 24 rim ticks from 0.93 r to r, the first at angle 0 (pointing right).
    QList<QLineF> ticks;

    [[nodiscard]] static RadarGeometry forSize(const QSizeF &size);
};

// The sweep's opacity (0..1 of the colour) at a screen angle, measured
// clockwise from the positive x axis: it rises from 0 at the sweep angle to
// 35 % a quarter turn later and stays there for the rest of the turn.
[[nodiscard]] qreal radarSweepOpacity(qreal angle, qreal sweepAngle);

// The radar behind the connection button: rings, a cross-hair, rim ticks
// and a rotating sweep, all in one colour. The grid and the sweep are each
// drawn once per size and colour; turning the sweep only turns its picture,
// so the animation costs the scene graph a matrix per frame, not a repaint.
class RadarItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Radians, clockwise on screen.
    Q_PROPERTY(qreal sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY sweepAngleChanged)
public:
    explicit RadarItem(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal sweepAngle() const { return m_sweepAngle; }
    void setSweepAngle(qreal angle);

    // The whole radar as the window shows it, in item pixels.
    void paint(QPainter *painter) const;

Q_SIGNALS:
    void colorChanged();
    void sweepAngleChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void paintSweep(QPainter *painter, qreal sweepAngle) const;
    void paintGrid(QPainter *painter) const;
    void redrawPictures();

    QColor m_color = QColor(0xFF10B981);
    qreal m_sweepAngle = 0;
    bool m_picturesStale = true;
};

// Where the two-arc ring goes in a box of a given size.
struct ArcGeometry final {
    // The ellipse both arcs lie on: the box inset by half the stroke.
    QRectF ellipse;
    qreal strokeWidth = 3.5;
    // Start angles (radians, clockwise on screen) and the common sweep.
    QList<qreal> startAngles;
    qreal sweep = 0;

    [[nodiscard]] static ArcGeometry forSize(const QSizeF &size);
};

// The two rotating arcs around the busy connection button.
class ArcsItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit ArcsItem(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = QColor(0xFFF59E0B);
};

} // namespace selu
