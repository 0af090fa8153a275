/*
 * Builds a centred column with the user's name, the company if it has one, and a sign-out button,
 * and returns it without a parent, so the caller has to take ownership. The session is read just
 * while the page is built, so later changes do not reach the labels.
 */
#include "features/auth/shell_hand_over.h"

#include "features/auth/page_stack.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"

#include <supa/client.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavlo {

QWidget *makeShell(supa::Client *client, const AppSession &session)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("shellStandIn"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(10);
    v->addStretch(1);
    auto *who = new QLabel(session.fullName());
    who->setObjectName(QStringLiteral("shellUser"));
    who->setFont(textStyle(TextRole::HeadlineSmall).font());
    v->addWidget(who, 0, Qt::AlignHCenter);
    // No company and a company without a name both end as an empty string, and then no label is
    // added.
    const QString company =
        session.company() ? session.company()->value(QLatin1String("name")).toString() : QString();
    if (!company.isEmpty()) {
        auto *where = new QLabel(company);
        where->setObjectName(QStringLiteral("shellCompany"));
        where->setStyleSheet(QStringLiteral("color: #4A5679;"));
        v->addWidget(where, 0, Qt::AlignHCenter);
    }
    v->addSpacing(6);
    auto *out = new QPushButton(QStringLiteral("Dil"));
    out->setObjectName(QStringLiteral("signOutButton"));
    out->setProperty(roleProperty, "outlined");
    out->setMinimumHeight(40);
    v->addWidget(out, 0, Qt::AlignHCenter);
    v->addStretch(1);
    // With the client as context the connection ends when the client is destroyed, so the captured
    // pointer is not used after that.
    QObject::connect(out, &QPushButton::clicked, client, [client] { signOutInBackground(client); });
    return page;
}

} // namespace kavlo
