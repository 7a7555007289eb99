#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace selu {

// A blurred rounded rectangle: card shadows and the connection button's
// glow. The item is as large as the shadow's reach; the shape sits `blur`
// inside its edges and fades out over `blur` pixels.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
public:
    explicit SoftShadow(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    void paint(QPainter *painter) override;

    // The shadow's alpha mask for a box of `size` (exposed for tests).
    [[nodiscard]] static QImage mask(QSize size, qreal blur, qreal cornerRadius);

Q_SIGNALS:
    void changed();

private:
    void invalidate();

    QColor m_color = QColor(0, 0, 0, 64);
    qreal m_blur = 16;
    qreal m_cornerRadius = 16;
    QImage m_cache;
};

} // namespace selu
