/*
 * Turns an update offer into a banner with a text and two buttons, and hands it to the messenger
 * of the window. Both buttons close the banner; the download button first opens the link that
 * updateLink chose when the banner was built. The banner's box moves its buttons between two grid
 * positions as its width changes.
 */
#include "features/shell/update_banner.h"

#include "core/url_launcher.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/messenger.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>

namespace kavlo {

QString updateText(const UpdateOffer &offer)
{
    QString text = QStringLiteral("Doli Kavlo ") + offer.version;
    if (!offer.notes.isEmpty())
        text += QStringLiteral(" — ") + offer.notes;
    return text + QStringLiteral(" Shkarkoni instaluesin dhe hapeni; të dhënat mbeten.");
}

QUrl updateLink(const UpdateOffer &offer)
{
    // The manifest comes from outside: never hand the system a file: or custom-scheme link.
    const QString scheme = offer.installer.scheme().toLower();
    if (offer.installer.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !offer.installer.host().isEmpty())
        return offer.installer;
    return offer.downloadPage;
}

namespace {
// The banner's actions stand beside the text on a wide window and under it, at the end,
// on a narrow one, where beside it they would leave the text a few words a line.
class UpdateBannerBox : public QWidget {
public:
    // The grid makes the three widgets children of the box. The actions get their cell from
    // arrange, as their place depends on the width.
    UpdateBannerBox(QLabel *icon, QLabel *text, QWidget *actions) : m_icon(icon), m_text(text), m_actions(actions)
    {
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(16, 10, 12, 10);
        m_grid->setHorizontalSpacing(12);
        m_grid->setVerticalSpacing(6);
        m_grid->addWidget(icon, 0, 0, Qt::AlignVCenter);
        m_grid->addWidget(text, 0, 1);
        m_grid->setColumnStretch(1, 1);
        arrange(width());
    }
    // A parent layout may ask about a width the box does not have yet. The grid is arranged for
    // that width first, or the height would belong to the other arrangement; resizeEvent later
    // settles it for the real width.
    int heightForWidth(int width) const override
    {
        const_cast<UpdateBannerBox *>(this)->arrange(width);
        return QWidget::heightForWidth(width);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        arrange(width());
        QWidget::resizeEvent(event);
    }

private:
    void arrange(int width)
    {
        const bool narrow = !isWide(double(width));
        // m_placed lets the first call through. A box that starts wide matches the initial
        // m_narrow, and without the flag its actions would never enter the grid.
        if (m_placed && narrow == m_narrow)
            return;
        m_placed = true;
        m_narrow = narrow;
        // This takes the actions out of the grid but leaves them children of the box, so they can
        // be added to another cell without holding two.
        m_grid->removeWidget(m_actions);
        // Row 1, column 1 lies under the text and not under the icon.
        if (narrow)
            m_grid->addWidget(m_actions, 1, 1, Qt::AlignRight);
        else
            m_grid->addWidget(m_actions, 0, 2, Qt::AlignVCenter);
        m_grid->setAlignment(m_icon, narrow ? Qt::AlignTop : Qt::AlignVCenter);
        m_grid->invalidate();
    }

    QGridLayout *m_grid;
    QLabel *m_icon;
    QLabel *m_text;
    QWidget *m_actions;
    bool m_placed = false;
    bool m_narrow = false;
};
} // namespace

// The messenger is looked up before any widget is made, so a false return leaves nothing behind.
// The download button keeps a reference to the launcher, which therefore has to outlive the
// banner.
bool showUpdateBanner(QWidget *context, const UpdateOffer &offer, UrlLauncher &launcher)
{
    Messenger *messenger = Messenger::of(context);
    if (!messenger)
        return false;
    auto *icon = new QLabel;
    icon->setPixmap(
        kavloIcon(QStringLiteral("system_update"), QColor(KavloColors::primary), 22).pixmap(22, 22));
    auto *text = new QLabel(updateText(offer));
    text->setObjectName(QStringLiteral("updateText"));
    // The notes come with the offer; as plain text, any markup in them is shown literally and not
    // rendered.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kavloFont(family::text, 14, 500));
    text->setStyleSheet(QStringLiteral("color: #0E1838;"));
    auto *actions = new QWidget;
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *later = new QPushButton(QStringLiteral("Më vonë"));
    later->setProperty("kavloRole", "text");
    later->setFlat(true);
    later->setCursor(Qt::PointingHandCursor);
    // A plain filled button: the gradient belongs to the page's main call to action.
    auto *download = new QPushButton(QStringLiteral("Shkarko"));
    download->setCursor(Qt::PointingHandCursor);
    row->addWidget(later);
    row->addWidget(download);
    auto *banner = new UpdateBannerBox(icon, text, actions);
    banner->setObjectName(QStringLiteral("updateBanner"));
    banner->setAutoFillBackground(true);
    QPalette pal = banner->palette();
    pal.setColor(QPalette::Window, QColor(KavloColors::lightBlue));
    banner->setPalette(pal);
    // The messenger may be gone by the time a button is clicked; the guarded pointer is then null
    // and the click skips it.
    QPointer<Messenger> m(messenger);
    QObject::connect(later, &QPushButton::clicked, banner, [m] {
        if (m)
            m->hideBanner();
    });
    const QUrl link = updateLink(offer);
    // An invalid link opens nothing, but the banner still closes.
    QObject::connect(download, &QPushButton::clicked, banner, [m, link, &launcher] {
        if (link.isValid())
            launcher.open(link);
        if (m)
            m->hideBanner();
    });
    messenger->showBanner(banner);
    return true;
}

} // namespace kavlo
