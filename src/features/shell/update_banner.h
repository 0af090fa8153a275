#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

namespace kavlo {

class UrlLauncher;

struct UpdateOffer {
    QString version;
    QString notes;
    QUrl installer;
    // Opened instead of an installer link that is not http or https.
    QUrl downloadPage;
};

// "Doli Kavlo 1.2.0 — notes Shkarkoni instaluesin dhe hapeni; të dhënat mbeten."
QString updateText(const UpdateOffer &offer);
// The installer link when it is http or https, else the download page.
QUrl updateLink(const UpdateOffer &offer);

// Shows the offer in the banner slot of `context`'s window. False when the window has no
// messenger.
bool showUpdateBanner(QWidget *context, const UpdateOffer &offer, UrlLauncher &launcher);

} // namespace kavlo
