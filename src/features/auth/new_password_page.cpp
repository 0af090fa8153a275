/*
 * Lays out a fixed bar above a scrolling card and leaves the password work to the PasswordForm
 * inside that card. Success leaves through onDone, which is handed on to the form, and cancelling
 * starts a background sign-out without closing the page itself.
 */
#include "features/auth/new_password_page.h"

#include "features/auth/page_stack.h"
#include "features/auth/password_form.h"
#include "theme/kavlo_theme.h"

#include <supa/auth.h>
#include <supa/client.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavlo {

NewPasswordPage::NewPasswordPage(supa::Client *client, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("newPasswordPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QFrame;
    bar->setProperty(roleProperty, "appBar");
    bar->setMinimumHeight(56);
    auto *bh = new QHBoxLayout(bar);
    bh->setContentsMargins(16, 0, 8, 0);
    auto *title = new QLabel(QStringLiteral("Fjalëkalim i ri"));
    title->setProperty(roleProperty, "appBarTitle");
    bh->addWidget(title, 1);
    m_cancel = new QPushButton(QStringLiteral("Anulo"));
    m_cancel->setProperty(roleProperty, "text");
    bh->addWidget(m_cancel);
    v->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body grow to the viewport, which the stretches above and below the card need to
    // centre it; a body taller than the viewport scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QWidget;
    auto *bv = new QVBoxLayout(body);
    bv->setContentsMargins(24, 24, 24, 24);
    bv->addStretch(1);
    auto *card = new QFrame;
    card->setProperty(roleProperty, "card");
    card->setMaximumWidth(420);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(24, 24, 24, 24);
    // Read once while the page is built, so the intro keeps naming the account that was signed in
    // at that moment.
    const QString email = client->auth()->currentUser().email;
    m_form = new PasswordForm(
        client, QStringLiteral("Vendosni fjalëkalimin e ri për llogarinë ") + email + ".", std::move(onDone));
    cv->addWidget(m_form);
    // The card takes up to its width; the stretches share what is left.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // With 1000 against 1 and 1 the card gets nearly all the width until its maximum of 420 stops
    // it; in a 600 px row the other 180 px become about 90 on each side.
    row->addWidget(card, 1000);
    row->addStretch(1);
    bv->addLayout(row);
    bv->addStretch(1);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);

    // Signing out is not awaited: the gate follows the signed-out event.
    connect(m_cancel, &QPushButton::clicked, client, [client] { signOutInBackground(client); });
}

void NewPasswordPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The scroll area and its body are transparent, so this fill is the background seen around the
    // card.
    p.fillRect(rect(), QColor::fromRgba(0xFFF2F5FC));
}

} // namespace kavlo
