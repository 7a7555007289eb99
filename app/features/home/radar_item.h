#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace selu {

class RadarSweepItem;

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

// The sweep angle (radians, 0 to 2 pi) after `elapsedMs` of turning once
// every `periodMs`.
[[nodiscard]] qreal radarSweepAngleAt(qint64 elapsedMs, qint64 periodMs);

// The sweep's picture at any angle, drawn pixel by pixel from a map made
// once per size: each pixel's angle around the centre and how much of it the
// disc covers (its antialiased rim). A step of the turn then costs a table
// of colours and one pass over the pixels, and the picture keeps its place:
// a turned picture would be resampled on every step, and its bounds (all
// that a software renderer repaints) would grow by up to half.
class RadarSweepRaster final {
public:
    // Angles around the circle the map tells apart (a power of two).
    static constexpr int kAngleSteps = 1024;

    RadarSweepRaster() = default;
    // A picture of `size` item pixels at `devicePixelRatio`, left empty
    // within `innerRadius` (item pixels) of the centre.
    RadarSweepRaster(const QSizeF &size, qreal devicePixelRatio, qreal innerRadius = 0);

    [[nodiscard]] bool fits(const QSizeF &size, qreal devicePixelRatio, qreal innerRadius) const;
    // The sweep in `color` at `sweepAngle` (radians, clockwise on screen),
    // premultiplied, with the map's device pixel ratio.
    [[nodiscard]] QImage render(const QColor &color, qreal sweepAngle) const;

private:
    QSizeF m_size;
    qreal m_dpr = 1;
    qreal m_innerRadius = 0;
    QSize m_pixels;
    // The covered pixels, row by row: runs of them and, per pixel, its
    // angle step (0..kAngleSteps-1) and coverage (255 inside the disc).
    struct Run {
        int y = 0;
        int begin = 0;
        int end = 0;
        qsizetype first = 0; // its first pixel in m_angle and m_coverage
    };
    std::vector<Run> m_runs;
    std::vector<quint16> m_angle;
    std::vector<quint8> m_coverage;
    mutable QColor m_tableColour;
    mutable std::vector<QRgb> m_byOffset;
};

// The radar behind the connection button: rings, a cross-hair, rim ticks
// and a rotating sweep, all in one colour. The grid is drawn once per size
// and colour; the sweep (an item of its own under the grid) is drawn again
// at each step from its RadarSweepRaster.
//
// While `running`, the item turns its own sweep once every `period` ms, at
// `framesPerSecond` steps a second rather than at the display's rate: under
// the software renderer every step composites the radar and what overlaps
// it, and a soft sweep reads as smooth at a fraction of the frames. `paused`
// holds the sweep where it is (a hidden or minimised window draws nothing, so
// nothing should tick); stopping resets it to 0.
class RadarItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Radians, clockwise on screen.
    Q_PROPERTY(qreal sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY sweepAngleChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(int framesPerSecond READ framesPerSecond WRITE setFramesPerSecond NOTIFY framesPerSecondChanged)
    // The sweep leaves out a disc of this radius around the centre, where the
    // button covers it: pixels nobody sees are then never drawn again.
    Q_PROPERTY(qreal innerRadius READ innerRadius WRITE setInnerRadius NOTIFY innerRadiusChanged)
    // Whether the sweep is turning now (running and not paused).
    Q_PROPERTY(bool ticking READ isTicking NOTIFY tickingChanged)
public:
    static constexpr int kDefaultPeriodMs = 4000;
    static constexpr int kDefaultFramesPerSecond = 12;

    explicit RadarItem(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal sweepAngle() const { return m_sweepAngle; }
    void setSweepAngle(qreal angle);
    [[nodiscard]] bool isRunning() const { return m_running; }
    void setRunning(bool running);
    [[nodiscard]] bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    [[nodiscard]] int period() const { return m_periodMs; }
    void setPeriod(int ms);
    [[nodiscard]] int framesPerSecond() const { return m_framesPerSecond; }
    void setFramesPerSecond(int frames);
    [[nodiscard]] bool isTicking() const { return m_ticker.isActive(); }
    [[nodiscard]] qreal innerRadius() const { return m_innerRadius; }
    void setInnerRadius(qreal radius);

    // The whole radar as the window shows it, in item pixels.
    void paint(QPainter *painter) const;

Q_SIGNALS:
    void colorChanged();
    void sweepAngleChanged();
    void runningChanged();
    void pausedChanged();
    void periodChanged();
    void framesPerSecondChanged();
    void tickingChanged();
    void innerRadiusChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void paintSweep(QPainter *painter) const;
    void paintGrid(QPainter *painter) const;
    void redrawPictures();
    void updateTicker();
    void tick();

    RadarSweepItem *m_sweep = nullptr;
    QColor m_color = QColor(0xFF10B981);
    qreal m_sweepAngle = 0;
    qreal m_innerRadius = 0;
    bool m_picturesStale = true;
    bool m_running = false;
    bool m_paused = false;
    int m_periodMs = kDefaultPeriodMs;
    int m_framesPerSecond = kDefaultFramesPerSecond;
    QTimer m_ticker;
    // Time turned since the start, less the time spent paused.
    QElapsedTimer m_sinceResume;
    qint64 m_turnedBeforePauseMs = 0;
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
