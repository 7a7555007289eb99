/*
 * Paints the shadow from a cached alpha mask that is filled with the current colour at each paint.
 * Geometry changes (size, blur, corner radius) go through invalidate(), which drops the mask, and
 * the next paint() builds it again. The mask does not depend on the colour, so setColor() only
 * asks for a repaint and skips the costly blur.
 */
#include "soft_shadow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace selu {

namespace {

// One box blur pass over an 8-bit alpha plane, along rows or columns.
void boxBlur(std::vector<int> &plane, int w, int h, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // The sums read from this copy because results are written back into the plane; reading the
    // plane itself would mix blurred values into later sums.
    std::vector<int> line(length);
    const int window = radius * 2 + 1;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> int & { return horizontal ? plane[l * w + i] : plane[i * w + l]; };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = sum / window;
            const int out = i - radius;
            const int in = i + radius + 1;
            sum -= (out >= 0 && out < length) ? line[out] : 0;
            sum += (in >= 0 && in < length) ? line[in] : 0;
        }
    }
}

} // namespace

SoftShadow::SoftShadow(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, &SoftShadow::invalidate);
    connect(this, &QQuickItem::heightChanged, this, &SoftShadow::invalidate);
}

void SoftShadow::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT changed();
    update();
}

void SoftShadow::setBlur(qreal blur)
{
    if (qFuzzyCompare(blur, m_blur))
        return;
    m_blur = blur;
    Q_EMIT changed();
    invalidate();
}

void SoftShadow::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    Q_EMIT changed();
    invalidate();
}

void SoftShadow::invalidate()
{
    m_cache = QImage();
    update();
}

QImage SoftShadow::mask(QSize size, qreal blur, qreal cornerRadius)
{
    if (size.isEmpty())
        return {};
    QImage shape(size, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the fade. A 100x60 box with blur 16 gives a 68x28 body at (16,
        // 16), and a corner radius of 16 is cut to 14, half the height. A box no larger than twice
        // the blur has no valid body, and the mask stays fully transparent.
        const QRectF body = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(blur, blur, -blur, -blur);
        if (body.isValid()) {
            QPainterPath path;
            const qreal r = std::min({cornerRadius, body.width() / 2, body.height() / 2});
            path.addRoundedRect(body, r, r);
            p.fillPath(path, QColor(0, 0, 0, 255));
        }
    }
    const int w = size.width();
    const int h = size.height();
    std::vector<int> plane(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Image rows may be padded to a 4-byte boundary, so pixels are copied row by row into the
        // tightly packed plane.
        const uchar *row = shape.constScanLine(y);
        for (int x = 0; x < w; ++x)
            plane[y * w + x] = row[x];
    }
    // Three box passes each way approximate a Gaussian whose reach is `blur`.
    const int radius = std::max(0, static_cast<int>(std::lround(blur / 3.0)));
    // With blur 16 the radius is 5, so three passes spread the shape by 15 pixels, inside the 16
    // left around it. A blur of 1 rounds to radius 0 and leaves the shape sharp.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(plane, w, h, radius, true);
        boxBlur(plane, w, h, radius, false);
    }
    QImage out(size, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar *row = out.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = static_cast<uchar>(std::clamp(plane[y * w + x], 0, 255));
    }
    return out;
}

void SoftShadow::paint(QPainter *painter)
{
    const QSize size(static_cast<int>(std::ceil(width())), static_cast<int>(std::ceil(height())));
    if (size.isEmpty() || m_color.alpha() == 0)
        return;
    // A dropped cache has size 0x0, which never equals the non-empty size here, so one comparison
    // covers both invalidation and resizing.
    if (m_cache.size() != size)
        m_cache = mask(size, m_blur, m_cornerRadius);
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(m_color);
    {
        QPainter p(&tinted);
        // DestinationIn scales the fill by the mask's alpha: a colour alpha of 64 stays 64 where
        // the mask is 255 and becomes 0 where it is 0.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, m_cache);
    }
    painter->drawImage(0, 0, tinted);
}

} // namespace selu
