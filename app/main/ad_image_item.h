#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace selu {

// Draws an ad's decoded image, scaled to fit and centred. The picture is
// already in memory: nothing is loaded from a link here.
class AdImageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AdImage)
    Q_DISABLE_COPY_MOVE(AdImageItem)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
public:
    explicit AdImageItem(QQuickItem *parent = nullptr);
    [[nodiscard]] const QImage &image() const noexcept { return m_image; }
    void setImage(const QImage &image);
    void paint(QPainter *painter) override;

    // Where an image of `size` goes in a box of `box`, kept in proportion and centred.
    [[nodiscard]] static QRectF fitted(const QSizeF &size, const QSizeF &box);

Q_SIGNALS:
    void imageChanged();

private:
    QImage m_image;
};

} // namespace selu
