/*
 * Turns the status of a session into a title and a message and shows them on a card with one
 * button, which signs out. The texts are chosen once, while the page is built, so a session that
 * changes later does not alter a page already on screen. The card sits in the sign-in frame
 * without its side panel.
 */
#include "features/auth/blocked_page.h"

#include "features/auth/auth_scaffold.h"
#include "features/auth/auth_text.h"
#include "features/auth/page_stack.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/icon_tile.h"

#include <supa/client.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavlo {

BlockedTexts blockedTexts(const AppSession &session)
{
    const QString status = session.status();
    if (status == QLatin1String("inactive")) {
        // A session without a company leaves the name empty, and the sentence is still built
        // around the gap.
        const QString name =
            session.company() ? session.company()->value(QLatin1String("name")).toString() : QString();
        return {QStringLiteral("Llogaria e kompanisë është çaktivizuar"),
                QStringLiteral("Aksesi për ") + name +
                    QStringLiteral(" është pezulluar nga administratori.")};
    }
    if (status == QLatin1String("user-inactive"))
        return {QStringLiteral("Llogaria juaj është çaktivizuar"),
                QStringLiteral("Administratori e ka çaktivizuar këtë llogari.")};
    // The fallback for every status not matched above, "ok" included, so the caller must have
    // ruled out a usable session before asking.
    return {QStringLiteral("Llogaria nuk është lidhur me një kompani"),
            QStringLiteral("Llogaria juaj ekziston, por nuk i është caktuar ende një kompani.")};
}

BlockedPage::BlockedPage(supa::Client *client, const AppSession &session, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("blockedPage"));
    const BlockedTexts texts = blockedTexts(session);
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    v->addWidget(new IconTile(QStringLiteral("lock"), KavloTone::red, 48, 16), 0, Qt::AlignLeft);
    m_title = new QLabel(texts.title);
    m_title->setWordWrap(true);
    m_title->setFont(textStyle(TextRole::TitleLarge).font());
    m_title->setStyleSheet(QStringLiteral("color: #B42323;"));
    v->addWidget(m_title);
    m_message = paragraphLabel(texts.message, 1.5);
    v->addWidget(m_message);
    m_signOut = new QPushButton(QStringLiteral("Dil"));
    m_signOut->setProperty(roleProperty, "outlined");
    m_signOut->setMinimumHeight(40);
    v->addWidget(m_signOut, 0, Qt::AlignLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AuthScaffold(content, 520, false));
    // The lambda holds the client and not the page, so a sign-out once started does not need this
    // page to stay alive. With the client as context, the connection also ends when the client is
    // destroyed.
    connect(m_signOut, &QPushButton::clicked, client, [client] { signOutInBackground(client); });
}

QString BlockedPage::title() const
{
    return m_title->text();
}

QString BlockedPage::message() const
{
    return paragraphText(m_message);
}

} // namespace kavlo
