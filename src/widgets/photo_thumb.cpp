/*
 * Loads a stored picture asynchronously and paints it cropped to a square. The constructor starts
 * load(), which first gets a signed link and then the image, and reports the outcome through
 * setState(). That state decides whether the spinner, the picture or the broken icon shows, and
 * whether a click opens the lightbox. The widget may be destroyed during either wait, so load()
 * reaches it only through a guarded pointer.
 */
#include "widgets/photo_thumb.h"

#include "core/store.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/image_cache.h"
#include "widgets/lightbox.h"
#include "widgets/spinner.h"
#include "widgets/system_texts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace kavlo {

PhotoThumb::PhotoThumb(PhotoStorage &storage, const QString &path, int size, std::function<void()> onRemove,
                       QWidget *parent)
    : QWidget(parent), m_storage(storage), m_path(path), m_size(size), m_onRemove(std::move(onRemove)),
      m_spinner(new Spinner(18, 2, QColor(KavloColors::primary), this))
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    // Without a callback there is no badge, and removeButton() stays null.
    if (m_onRemove) {
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("removeBadge"));
        m_remove->setToolTip(systemTexts().close);
        m_remove->setIcon(kavloIcon(QStringLiteral("close"), Qt::white, 14));
        m_remove->setIconSize(QSize(14, 14));
        m_remove->setFixedSize(20, 20);
        m_remove->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0, 0, 0, 138); border: none;"
                                               " border-radius: 10px; padding: 3px; }"));
        connect(m_remove, &QToolButton::clicked, this, [this] {
            if (m_onRemove)
                m_onRemove();
        });
    }
    // Comes last because load() may run up to its first wait, or fail, before returning here.
    load(QPointer<PhotoThumb>(this), &storage, path);
}

void PhotoThumb::resizeEvent(QResizeEvent *)
{
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    if (m_remove)
        m_remove->move(width() - m_remove->width() - 2, 2);
}

// Static and with its arguments by value, so the coroutine's own copies survive the widget. The
// storage is a plain pointer and must outlive the loading.
QCoro::Task<void> PhotoThumb::load(QPointer<PhotoThumb> self, PhotoStorage *storage, QString path)
{
    QUrl url;
    try {
        auto signing = storage->signedUrl(path);
        url = co_await signing;
    } catch (...) {
        if (self)
            self->setState(State::broken);
        co_return;
    }
    // Each wait can outlast the widget, so the pointer is tested again before every use.
    if (!self)
        co_return;
    // Stored before the image arrives, so url() is filled even if the download then fails.
    self->m_url = url;
    try {
        auto loading = ImageCache::shared().load(*storage, url);
        const QImage image = co_await loading;
        if (!self)
            co_return;
        // The image must be in place before setState(), whose signal lets listeners look at the
        // widget at once.
        self->m_image = image;
        self->setState(State::loaded);
    } catch (...) {
        // Why it did not load (a server that stopped answering, a file too large) on hover.
        if (self) {
            // current_exception() has a value only inside the handler. The tooltip is set first so
            // that listeners to the state find it.
            self->setToolTip(friendlyError(std::current_exception()));
            self->setState(State::broken);
        }
    }
}

void PhotoThumb::setState(State s)
{
    m_state = s;
    m_spinner->setVisible(s == State::pending);
    update();
    emit stateChanged(s);
}

void PhotoThumb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    if (m_state == State::loaded && !m_image.isNull()) {
        // Cover the square, cropping what sticks out.
        const QSizeF img = m_image.size();
        // The larger ratio fills both sides. A 400 by 300 image in a 100 px square gives 1/3, so
        // 300 by 300 source pixels are shown, starting at x = 50.
        const double scale = qMax(width() / img.width(), height() / img.height());
        const QSizeF shown(width() / scale, height() / scale);
        const QRectF source(QPointF((img.width() - shown.width()) / 2, (img.height() - shown.height()) / 2),
                            shown);
        p.drawImage(QRectF(rect()), m_image, source);
        return;
    }
    p.fillRect(rect(), QColor(KavloColors::greyFill));
    if (m_state == State::broken)
        paintIcon(p, QRectF(rect()), QStringLiteral("broken_image"), QColor(KavloColors::faint),
                  qMin(24.0, m_size * 0.5));
}

void PhotoThumb::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the thumbnail before releasing cancels the click, and nothing opens until the
    // picture is loaded.
    if (event->button() == Qt::LeftButton && m_state == State::loaded &&
        rect().contains(event->position().toPoint())) {
        openLightbox(this, m_storage, m_url);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace kavlo
