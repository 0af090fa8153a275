#include "features/shell/update_banner.h"

#include "core/url_launcher.h"
#include "theme/icons.h"
#include "theme/kavlo_buttons.h"
#include "theme/tokens.h"
#include "widgets/messenger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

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

bool showUpdateBanner(QWidget *context, const UpdateOffer &offer, UrlLauncher &launcher)
{
    Messenger *messenger = Messenger::of(context);
    if (!messenger)
        return false;
    auto *banner = new QWidget;
    banner->setObjectName(QStringLiteral("updateBanner"));
    banner->setAutoFillBackground(true);
    QPalette pal = banner->palette();
    pal.setColor(QPalette::Window, QColor(KavloColors::lightBlue));
    banner->setPalette(pal);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setPixmap(
        kavloIcon(QStringLiteral("system_update"), QColor(KavloColors::primary), 22).pixmap(22, 22));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto *text = new QLabel(updateText(offer));
    text->setObjectName(QStringLiteral("updateText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kavloFont(family::text, 14, 500));
    text->setStyleSheet(QStringLiteral("color: #0E1838;"));
    row->addWidget(text, 1);
    auto *later = new QPushButton(QStringLiteral("Më vonë"));
    later->setProperty("kavloRole", "text");
    later->setFlat(true);
    later->setCursor(Qt::PointingHandCursor);
    auto *download = new QPushButton(QStringLiteral("Shkarko"));
    KavloButtons::cta(download);
    row->addWidget(later);
    row->addWidget(download);
    QPointer<Messenger> m(messenger);
    QObject::connect(later, &QPushButton::clicked, banner, [m] {
        if (m)
            m->hideBanner();
    });
    const QUrl link = updateLink(offer);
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
