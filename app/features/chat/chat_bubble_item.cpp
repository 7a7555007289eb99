#include "chat_bubble_item.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace selu {

QPainterPath chatBubbleOutline(const QRectF &rect, qreal radius, qreal sharpRadius, Qt::Corner sharpCorner)
{
    const qreal limit = std::min(rect.width(), rect.height()) / 2;
    const auto cornerRadius = [&](Qt::Corner corner) {
        return std::clamp(corner == sharpCorner ? sharpRadius : radius, qreal(0), limit);
    };
    const qreal tl = cornerRadius(Qt::TopLeftCorner);
    const qreal tr = cornerRadius(Qt::TopRightCorner);
    const qreal br = cornerRadius(Qt::BottomRightCorner);
    const qreal bl = cornerRadius(Qt::BottomLeftCorner);

    // Clockwise from the top edge; each corner is a quarter circle.
    QPainterPath path;
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

ChatBubbleItem::ChatBubbleItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template<typename T>
void ChatBubbleItem::change(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT shapeChanged();
    update();
}

void ChatBubbleItem::setColor(const QColor &color)
{
    change(m_color, color);
}

void ChatBubbleItem::setBorderColor(const QColor &color)
{
    change(m_borderColor, color);
}

void ChatBubbleItem::setBorderWidth(qreal width)
{
    change(m_borderWidth, std::max(qreal(0), width));
}

void ChatBubbleItem::setRadius(qreal radius)
{
    change(m_radius, radius);
}

void ChatBubbleItem::setSharpRadius(qreal radius)
{
    change(m_sharpRadius, radius);
}

void ChatBubbleItem::setSharpCorner(Qt::Corner corner)
{
    change(m_sharpCorner, corner);
}

void ChatBubbleItem::paint(QPainter *painter)
{
    // The border runs along the outline inset by half its width, so it stays
    // inside the item as a rectangle's border does.
    const qreal half = m_borderWidth / 2;
    const QRectF box = QRectF(0, 0, width(), height()).adjusted(half, half, -half, -half);
    if (box.isEmpty())
        return;
    const QPainterPath path = chatBubbleOutline(box, m_radius - half, m_sharpRadius - half, m_sharpCorner);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, m_color);
    if (m_borderWidth > 0)
        painter->strokePath(path, QPen(m_borderColor, m_borderWidth));
}

} // namespace selu
