/*
 * Shows one picture large in a dialog over the whole window, where it can be zoomed and panned.
 * openLightbox builds the dialog with its view and close button, opens it through the DialogHost
 * and returns without waiting for the picture. A coroutine loads that through the shared
 * ImageCache and hands it to the view if the view still exists. showLightbox does the same, then
 * waits for the dialog to close.
 */
#include "widgets/lightbox.h"

#include "theme/icons.h"
#include "widgets/dialog_host.h"
#include "widgets/hosted_dialog.h"
#include "widgets/image_cache.h"
#include "widgets/system_texts.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kavlo {

namespace {

// Fitted whole at scale 1; the wheel zooms between 0.8 and 2.5 times that, dragging pans.
class ZoomView : public QGraphicsView {
public:
    ZoomView()
    {
        setObjectName(QStringLiteral("lightboxView"));
        setScene(new QGraphicsScene(this));
        setBackgroundBrush(Qt::black);
        setFrameShape(QFrame::NoFrame);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setRenderHint(QPainter::SmoothPixmapTransform);
    }
    void setImage(const QImage &image)
    {
        // Clearing the scene deletes the old item, so m_item must be set again before fit() reads
        // it.
        scene()->clear();
        m_item = scene()->addPixmap(QPixmap::fromImage(image));
        m_item->setTransformationMode(Qt::SmoothTransformation);
        scene()->setSceneRect(m_item->boundingRect());
        fit();
    }
    double zoom() const { return m_zoom; }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QGraphicsView::resizeEvent(e);
        fit();
    }
    void wheelEvent(QWheelEvent *e) override
    {
        const double factor = e->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
        // The limits apply to the zoom over the fitted size, and the view is scaled by the ratio
        // of new to old. From 2.3 a step up gives 2.645, cut to 2.5, so the view scales by 2.5 /
        // 2.3; at a limit the ratio is 1.
        const double next = qBound(0.8, m_zoom * factor, 2.5);
        scale(next / m_zoom, next / m_zoom);
        m_zoom = next;
    }

private:
    // Starts from an untransformed view and then puts the user's zoom back, so a resize keeps it.
    // Before a picture arrives there is no item to fit.
    void fit()
    {
        if (!m_item)
            return;
        resetTransform();
        fitInView(m_item, Qt::KeepAspectRatio);
        scale(m_zoom, m_zoom);
    }
    QGraphicsPixmapItem *m_item = nullptr;
    double m_zoom = 1;
};

// The view may be deleted during the wait, hence the QPointer; the URL comes by value so that it
// outlasts the caller's reference.
QCoro::Task<void> fill(QPointer<ZoomView> view, PhotoStorage *storage, QUrl url)
{
    try {
        auto loading = ImageCache::shared().load(*storage, url);
        const QImage image = co_await loading;
        if (view)
            view->setImage(image);
    } catch (...) {
        // The black box stays empty: the thumbnail already showed the picture could load.
    }
}

} // namespace

HostedDialog *openLightbox(QWidget *context, PhotoStorage &storage, const QUrl &url)
{
    auto *dialog = new HostedDialog;
    dialog->setObjectName(QStringLiteral("lightbox"));
    dialog->setPlacement(HostedDialog::Placement::fullWindow);
    auto *v = new QVBoxLayout(dialog);
    v->setContentsMargins(12, 12, 12, 12);
    auto *view = new ZoomView;
    v->addWidget(view);
    // A child of the view but in no layout, so it floats over the picture and Placer has to move
    // it.
    auto *close = new QToolButton(view);
    close->setObjectName(QStringLiteral("lightboxClose"));
    close->setToolTip(systemTexts().close);
    close->setIcon(kavloIcon(QStringLiteral("close"), Qt::white, 24));
    close->setIconSize(QSize(24, 24));
    close->setFixedSize(44, 44);
    close->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 30); border-radius: 22px; }"));
    QObject::connect(close, &QToolButton::clicked, dialog,
                     [dialog] { dialog->requestClose(CloseReason::closeButton); });
    // Keep the close button 4 from the top and right edges of the view.
    struct Placer : QObject {
        QToolButton *button;
        Placer(QToolButton *b, QObject *parent) : QObject(parent), button(b) {}
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Resize) {
                auto *w = static_cast<QWidget *>(o);
                button->move(w->width() - button->width() - 4, 4);
            }
            return false;
        }
    };
    // Installed before the dialog opens, to catch the first resize. In a view 800 wide the button
    // goes to x = 800 - 44 - 4 = 752.
    view->installEventFilter(new Placer(close, view));
    DialogHost::of(context)->open(dialog);
    // The task is not kept: a QCoro task starts at once and runs on without its handle.
    fill(QPointer<ZoomView>(view), &storage, url);
    return dialog;
}

QCoro::Task<void> showLightbox(QWidget *context, PhotoStorage &storage, QUrl url)
{
    HostedDialog *dialog = openLightbox(context, storage, url);
    auto closing = dialog->closed();
    co_await closing;
}

} // namespace kavlo
