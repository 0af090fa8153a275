#include "widgets/car_catalog_image.h"

#include <QCache>
#include <QImageReader>
#include <QPainter>
#include <QSet>

namespace kavlo {

QImage CarCatalogImage::picture(const QString &asset)
{
    // Pages rebuild their car cards on every store change: keep decoded pictures (cost in KiB)
    // so a refresh does not decode them again. A fleet shows a handful of models.
    static QCache<QString, QImage> decoded(32 * 1024);
    if (const QImage *cached = decoded.object(asset))
        return *cached;
    // The assets are compiled in: one that cannot be read now never can, and asking the image
    // plugins again costs a card more than the rest of it.
    static QSet<QString> unreadable;
    if (unreadable.contains(asset))
        return {};
    QImageReader reader(QStringLiteral(":/") + asset);
    const QImage img = reader.read();
    if (img.isNull()) {
        unreadable.insert(asset);
        return {};
    }
    decoded.insert(asset, new QImage(img), qMax<qsizetype>(1, img.sizeInBytes() / 1024));
    return img;
}

CarCatalogImage::CarCatalogImage(const QString &asset, const QString &label, QWidget *parent)
    : QWidget(parent), m_asset(asset), m_picture(picture(asset))
{
    setAccessibleName(label);
    if (m_picture.isNull()) {
        setFixedHeight(missingHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

QSize CarCatalogImage::sizeHint() const
{
    if (m_picture.isNull())
        return {0, missingHeight};
    // The pictures are drawn at twice their natural size, for sharp high-density screens.
    return m_picture.size() / 2;
}

QSize CarCatalogImage::minimumSizeHint() const
{
    return m_picture.isNull() ? QSize(0, missingHeight) : QSize(0, 0);
}

bool CarCatalogImage::hasHeightForWidth() const
{
    return !m_picture.isNull();
}

int CarCatalogImage::heightForWidth(int width) const
{
    if (m_picture.isNull())
        return missingHeight;
    return qRound(double(width) * m_picture.height() / m_picture.width());
}

QRectF CarCatalogImage::pictureRect() const
{
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

namespace {

// Pictures at the sizes cards paint them, shared by every widget showing the same asset at
// the same size: a fleet scrolls through many cards of a few models, all of one width.
QImage scaledPicture(const QString &asset, const QImage &picture, const QSize &device)
{
    static QCache<QString, QImage> scaled(16 * 1024);
    const QString key = asset + QLatin1Char('@') + QString::number(device.width()) + QLatin1Char('x') +
                        QString::number(device.height());
    if (const QImage *hit = scaled.object(key))
        return *hit;
    const QImage img = picture.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.insert(key, new QImage(img), qMax<qsizetype>(1, img.sizeInBytes() / 1024));
    return img;
}

} // namespace

void CarCatalogImage::paintEvent(QPaintEvent *)
{
    const QRectF target = pictureRect();
    if (target.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize device = (target.size() * dpr).toSize();
    if (m_scaled.size() != device)
        m_scaled = scaledPicture(m_asset, m_picture, device);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_scaled, QRectF(QPointF(0, 0), QSizeF(m_scaled.size())));
}

} // namespace kavlo
