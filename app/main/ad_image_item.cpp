#include "ad_image_item.h"

#include <QPainter>

namespace selu {

AdImageItem::AdImageItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AdImageItem::setImage(const QImage &image)
{
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

QRectF AdImageItem::fitted(const QSizeF &size, const QSizeF &box)
{
    if (size.isEmpty() || box.isEmpty())
        return {};
    const QSizeF scaled = size.scaled(box, Qt::KeepAspectRatio);
    return {(box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(), scaled.height()};
}

void AdImageItem::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(fitted(m_image.size(), size()), m_image);
}

} // namespace selu
