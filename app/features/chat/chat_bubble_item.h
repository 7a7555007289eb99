#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace selu {

// A chat bubble's outline: a rounded rectangle whose corner nearest the
// sender is sharper. One closed path, so its border is drawn once all round
// and the sharp corner has no seam or notch.
[[nodiscard]] QPainterPath chatBubbleOutline(const QRectF &rect, qreal radius, qreal sharpRadius, Qt::Corner sharpCorner);

// The bubble behind a chat message: filled, with an optional border, drawn
// antialiased along chatBubbleOutline().
class ChatBubbleItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatBubble)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal sharpRadius READ sharpRadius WRITE setSharpRadius NOTIFY shapeChanged)
    Q_PROPERTY(Qt::Corner sharpCorner READ sharpCorner WRITE setSharpCorner NOTIFY shapeChanged)
public:
    explicit ChatBubbleItem(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    [[nodiscard]] qreal borderWidth() const noexcept { return m_borderWidth; }
    void setBorderWidth(qreal width);
    [[nodiscard]] qreal radius() const noexcept { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] qreal sharpRadius() const noexcept { return m_sharpRadius; }
    void setSharpRadius(qreal radius);
    [[nodiscard]] Qt::Corner sharpCorner() const noexcept { return m_sharpCorner; }
    void setSharpCorner(Qt::Corner corner);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shapeChanged();

private:
    template<typename T>
    void change(T &field, const T &value);

    QColor m_color;
    QColor m_borderColor;
    qreal m_borderWidth = 0;
    qreal m_radius = 18;
    qreal m_sharpRadius = 4;
    Qt::Corner m_sharpCorner = Qt::TopLeftCorner;
};

} // namespace selu
