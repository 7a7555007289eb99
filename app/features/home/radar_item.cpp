/*
 * Draws a radar with a turning sweep, and a pair of arcs. RadarItem paints the static grid, while
 * a child item below it shows the sweep, so a tick replaces only the child's texture. Time drives
 * the turn: a timer calls tick(), which converts the accumulated running time to an angle and
 * marks the sweep stale; the scene graph then asks for a new picture. RadarSweepRaster works out
 * each pixel's angle and edge coverage once per size, pixel ratio and inner radius, so a new angle
 * costs only table lookups. Setters that change a picture must mark it stale, as update() alone
 * keeps the old texture.
 */
#include "radar_item.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>

#include <functional>
#include <memory>

#include <cmath>
#include <numbers>

namespace selu {

namespace {

constexpr qreal kTwoPi = 2 * std::numbers::pi;
constexpr qreal kSweepPeak = 0.35;

// Replaces the colour's own alpha instead of scaling it, so the grid has the same strength for a
// translucent colour. The sweep, by contrast, multiplies its opacity by the colour's alpha.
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

// The radius comes from the width alone, so the circle fits only if the height is at least the
// width: 200 by 100 gives a radius of 100 and a vertical line from y = -50 to 150. The 24 ticks
// stand 15 degrees apart and cover the outer 7% of the radius.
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

// Opacity grows from 0 at the sweep line to kSweepPeak a quarter turn clockwise of it and stays
// there for the other three quarters. With the sweep at 0, an angle of pi/4 gives 0.175; an angle
// just before the line wraps to almost 2 pi and gives 0.35, which makes the line a hard edge.
qreal radarSweepOpacity(qreal angle, qreal sweepAngle)
{
    qreal offset = std::fmod(angle - sweepAngle, kTwoPi);
    if (offset < 0)
        offset += kTwoPi;
    const qreal quarter = std::numbers::pi / 2;
    return offset >= quarter ? kSweepPeak : kSweepPeak * offset / quarter;
}

qreal radarSweepAngleAt(qint64 elapsedMs, qint64 periodMs)
{
    if (periodMs <= 0 || elapsedMs <= 0)
        return 0;
    // The remainder is taken in whole milliseconds before the division, so long runs lose no
    // precision: 5000 ms at a period of 4000 leaves 1000, a quarter turn.
    return kTwoPi * qreal(elapsedMs % periodMs) / qreal(periodMs);
}

// Stores the visible pixels as horizontal runs, with their angles and coverages packed in two
// parallel arrays. A run's `first` is the index of its first pixel in those arrays, so pixels must
// be pushed in the order in which render() walks them.
RadarSweepRaster::RadarSweepRaster(const QSizeF &size, qreal devicePixelRatio, qreal innerRadius)
    : m_size(size)
    , m_dpr(devicePixelRatio)
    , m_innerRadius(innerRadius)
    , m_pixels((size * devicePixelRatio).toSize())
{
    if (m_pixels.isEmpty())
        return;
    const RadarGeometry g = RadarGeometry::forSize(size);
    const qreal radius = g.radius * m_dpr;
    const qreal inner = m_innerRadius * m_dpr;
    for (int y = 0; y < m_pixels.height(); ++y) {
        // Distances are measured from pixel centres, in device pixels. The outer edge fades over
        // one pixel: a centre exactly on the radius gets coverage 0.5, stored as 128. The inner
        // edge is a plain cut.
        const qreal dy = y + 0.5 - g.center.y() * m_dpr;
        Run run{y, 0, 0, qsizetype(m_angle.size())};
        for (int x = 0; x <= m_pixels.width(); ++x) {
            const qreal dx = x + 0.5 - g.center.x() * m_dpr;
            const qreal distance = std::hypot(dx, dy);
            // One past the row's end closes its last run.
            const quint8 cover = x == m_pixels.width() || distance < inner
                ? 0
                : quint8(qRound(qBound<qreal>(0, radius - distance + 0.5, 1) * 255));
            if (cover > 0) {
                if (run.begin == run.end)
                    run.begin = run.end = x;
                ++run.end;
                // y grows downwards, so atan2 already runs clockwise on screen.
                qreal angle = std::atan2(dy, dx);
                if (angle < 0)
                    angle += kTwoPi;
                // The modulo catches an angle that rounds up to a full turn, which would otherwise
                // give kAngleSteps, one past the table's last index.
                m_angle.push_back(quint16(int(angle / kTwoPi * kAngleSteps) % kAngleSteps));
                m_coverage.push_back(cover);
            } else if (run.begin != run.end) {
                m_runs.push_back(run);
                run = Run{y, 0, 0, qsizetype(m_angle.size())};
            }
        }
    }
}

bool RadarSweepRaster::fits(const QSizeF &size, qreal devicePixelRatio, qreal innerRadius) const
{
    return size == m_size && qFuzzyCompare(devicePixelRatio, m_dpr) && innerRadius == m_innerRadius;
}

// Although const, this refills the cached colour table when the colour changes, so one raster must
// not be rendered from two threads at once. An empty raster returns a null image.
QImage RadarSweepRaster::render(const QColor &color, qreal sweepAngle) const
{
    QImage image(m_pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(m_dpr);
    image.fill(Qt::transparent);
    // The colour a given number of angle steps past the sweep line, made once
    // per colour; a turn only shifts where each pixel reads it.
    if (color != m_tableColour || m_byOffset.empty()) {
        m_tableColour = color;
        m_byOffset.resize(kAngleSteps);
        for (int k = 0; k < kAngleSteps; ++k) {
            // Sampled at the middle of each step with the sweep at 0. The entries are
            // premultiplied to match the image format, so partial coverage below has to scale all
            // four channels alike.
            const qreal opacity = radarSweepOpacity((k + 0.5) * kTwoPi / kAngleSteps, 0);
            m_byOffset[size_t(k)] = qPremultiply(qRgba(color.red(), color.green(), color.blue(),
                                                       qRound(color.alpha() * opacity)));
        }
    }
    const int sweepStep = qRound(sweepAngle / kTwoPi * kAngleSteps);
    for (const Run &run : m_runs) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(run.y));
        qsizetype i = run.first;
        for (int x = run.begin; x < run.end; ++x, ++i) {
            // The mask wraps negative differences, which works only while kAngleSteps is a power
            // of two: pixel step 3 with the sweep at step 5 gives -2, which becomes kAngleSteps -
            // 2.
            const QRgb c = m_byOffset[size_t((int(m_angle[size_t(i)]) - sweepStep) & (kAngleSteps - 1))];
            const uint cover = m_coverage[size_t(i)];
            line[x] = cover == 255 ? c
                                   : qRgba(qRed(c) * cover / 255, qGreen(c) * cover / 255, qBlue(c) * cover / 255,
                                           qAlpha(c) * cover / 255);
        }
    }
    return image;
}

namespace {

// A picture that the node owns (and frees on the render thread with it).
class PictureNode final : public QSGSimpleTextureNode {
public:
    void setPicture(QSGTexture *texture)
    {
        // The node gets the new texture before reset() frees the old one, so it never points to a
        // deleted texture.
        setTexture(texture);
        m_texture.reset(texture);
    }

private:
    std::unique_ptr<QSGTexture> m_texture;
};

// The node showing `item`'s picture, made again by `makePicture` at the
// item's size and pixel ratio when `stale`; none while the item is empty.
PictureNode *pictureNode(QSGNode *oldNode, QQuickItem *item, bool &stale,
                         const std::function<QImage(const QSizeF &, qreal)> &makePicture)
{
    // The cast holds because the old node of both items using this function was itself made here.
    auto *node = static_cast<PictureNode *>(oldNode);
    const QSizeF size = item->size();
    if (size.isEmpty() || !item->window()) {
        delete node;
        return nullptr;
    }
    // Hidden (the radar shows only while connected or busy): the picture is
    // made when it shows, which keeps it out of the start.
    if (!item->isVisible())
        return node;
    if (!node) {
        // A new node has no texture yet, so it needs a picture even if the item's flag was already
        // cleared for an earlier node.
        node = new PictureNode;
        stale = true;
    }
    if (stale) {
        const QImage image = makePicture(size, item->window()->effectiveDevicePixelRatio());
        node->setPicture(item->window()->createTextureFromImage(image));
        node->setRect(QRectF(QPointF(0, 0), size));
        node->setFiltering(QSGTexture::Linear);
        stale = false;
    }
    return node;
}

// A transparent picture of `size` at `dpr` with `paintPart` painted on it.
QImage paintedPicture(const QSizeF &size, qreal dpr, const std::function<void(QPainter *)> &paintPart)
{
    // The image has device pixels but carries the ratio, so `paintPart` draws in the item's
    // logical coordinates.
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintPart(&painter);
    return image;
}

} // namespace

// The sweep on an item of its own under the radar's grid, so that a step of
// the turn puts down the sweep alone. (Cut into tiles, so that only the tiles
// the ramp passes over would change, it cost a software renderer more: many
// small dirty areas are dearer to it than one square.)
class RadarSweepItem final : public QQuickItem {
public:
    // The radar is both visual parent and QObject owner, so m_radar outlives this item's use of
    // it.
    explicit RadarSweepItem(RadarItem *radar)
        : QQuickItem(radar)
        , m_radar(radar)
    {
        setFlag(ItemHasContents);
        setZ(-1); // under the grid the radar draws itself
    }
    void redraw()
    {
        m_stale = true;
        update();
    }

protected:
    // Qt Quick calls this on the render thread while the GUI thread is blocked, which is why the
    // radar's fields can be read here directly. The raster is rebuilt only when its geometry
    // differs; colour and angle changes reuse it.
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override
    {
        return pictureNode(oldNode, this, m_stale, [this](const QSizeF &size, qreal dpr) {
            if (!m_raster.fits(size, dpr, m_radar->innerRadius()))
                m_raster = RadarSweepRaster(size, dpr, m_radar->innerRadius());
            return m_raster.render(m_radar->color(), m_radar->sweepAngle());
        });
    }

private:
    RadarItem *m_radar;
    RadarSweepRaster m_raster;
    bool m_stale = true;
};

RadarItem::RadarItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    m_sweep = new RadarSweepItem(this);
    m_ticker.setInterval(1000 / m_framesPerSecond);
    connect(&m_ticker, &QTimer::timeout, this, &RadarItem::tick);
}

void RadarItem::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    // Both clocks are cleared before updateTicker(), so a stop adds no leftover time and the next
    // start begins at angle 0.
    m_turnedBeforePauseMs = 0;
    m_sinceResume.invalidate();
    Q_EMIT runningChanged();
    if (!running)
        setSweepAngle(0);
    updateTicker();
}

void RadarItem::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged();
    updateTicker();
}

// Only the sweep is redrawn, since the grid does not use the inner radius.
void RadarItem::setInnerRadius(qreal radius)
{
    radius = qMax<qreal>(0, radius);
    if (radius == m_innerRadius)
        return;
    m_innerRadius = radius;
    Q_EMIT innerRadiusChanged();
    if (m_sweep)
        m_sweep->redraw();
}

// No redraw here: the next tick divides the same turned time by the new period. After 1000 ms,
// going from 4000 to 2000 moves the angle from a quarter to half a turn.
void RadarItem::setPeriod(int ms)
{
    if (ms == m_periodMs || ms <= 0)
        return;
    m_periodMs = ms;
    Q_EMIT periodChanged();
}

void RadarItem::setFramesPerSecond(int frames)
{
    // The lower bound also keeps the division below from dividing by zero. The interval is in
    // whole milliseconds, so 120 frames give 8 ms.
    frames = qBound(1, frames, 120);
    if (frames == m_framesPerSecond)
        return;
    m_framesPerSecond = frames;
    m_ticker.setInterval(1000 / frames);
    Q_EMIT framesPerSecondChanged();
}

// Matches the timer to the running and paused flags and signals only real changes. On a pause the
// elapsed time must be added before the clock is invalidated: 1500 ms before a pause and 700 ms
// after it make 2200 ms turned.
void RadarItem::updateTicker()
{
    const bool wanted = m_running && !m_paused;
    if (wanted == m_ticker.isActive())
        return;
    if (wanted) {
        m_sinceResume.start();
        m_ticker.start();
    } else {
        if (m_sinceResume.isValid())
            m_turnedBeforePauseMs += m_sinceResume.elapsed();
        m_sinceResume.invalidate();
        m_ticker.stop();
    }
    Q_EMIT tickingChanged();
}

// The angle follows from elapsed time, not from the number of ticks, so late or dropped ticks do
// not slow the turn.
void RadarItem::tick()
{
    const qint64 turned = m_turnedBeforePauseMs + (m_sinceResume.isValid() ? m_sinceResume.elapsed() : 0);
    setSweepAngle(radarSweepAngleAt(turned, m_periodMs));
}

void RadarItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    redrawPictures();
}

void RadarItem::setSweepAngle(qreal angle)
{
    // When one side is 0, qFuzzyCompare matches only an exact 0, so the reset to 0 on stopping
    // still takes effect from a tiny angle.
    if (qFuzzyCompare(angle, m_sweepAngle))
        return;
    m_sweepAngle = angle;
    Q_EMIT sweepAngleChanged();
    m_sweep->redraw();
}

void RadarItem::redrawPictures()
{
    m_picturesStale = true;
    update();
    if (m_sweep)
        m_sweep->redraw();
}

void RadarItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the pictures. The sweep item has no size binding of its own and is resized
    // here.
    if (newGeometry.size() != oldGeometry.size()) {
        m_sweep->setSize(newGeometry.size());
        redrawPictures();
    }
}

void RadarItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The pictures are made in device pixels, and another window can have another pixel ratio.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        redrawPictures();
    // Pictures left stale while hidden are made now.
    if (change == ItemVisibleHasChanged && value.boolValue) {
        update();
        m_sweep->update();
    }
}

// Paints both layers through one painter, sweep first, in the same order as the two items are
// stacked. It builds its own raster and leaves the items' textures alone.
void RadarItem::paint(QPainter *painter) const
{
    paintSweep(painter);
    paintGrid(painter);
}

void RadarItem::paintSweep(QPainter *painter) const
{
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawImage(QRectF(QPointF(0, 0), size),
                       RadarSweepRaster(size, dpr, m_innerRadius).render(m_color, m_sweepAngle));
}

void RadarItem::paintGrid(QPainter *painter) const
{
    const RadarGeometry g = RadarGeometry::forSize(QSizeF(width(), height()));
    if (g.radius <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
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


// m_picturesStale covers the grid alone; the sweep item keeps its own flag.
QSGNode *RadarItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    return pictureNode(oldNode, this, m_picturesStale, [this](const QSizeF &size, qreal dpr) {
        return paintedPicture(size, dpr, [this](QPainter *p) { paintGrid(p); });
    });
}

// The inset of half a stroke keeps the line's outer edge inside the item. The arcs start at -45
// and 135 degrees and span 108 each, clockwise, which leaves two gaps of 72 degrees.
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
    // The inset can leave no area in an item no larger than the stroke; nothing is drawn then.
    if (!g.ellipse.isValid())
        return;
    // The geometry's angles run clockwise, so both are negated for drawArc: a start of -45 degrees
    // becomes 720 and the span of 108 becomes -1728.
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
