#pragma once
#include "core/session.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace supa {
class Client;
}

namespace kavlo {

struct BlockedTexts {
    QString title;
    QString message;
};
// The title and message for an account state that is not "ok".
BlockedTexts blockedTexts(const AppSession &session);

// Refuses a user whose account or company cannot be used; only signing out is offered.
class BlockedPage : public QWidget {
    Q_OBJECT
public:
    BlockedPage(supa::Client *client, const AppSession &session, QWidget *parent = nullptr);
    QString title() const;
    QString message() const;
    QPushButton *signOutButton() const { return m_signOut; }

private:
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_signOut;
};

} // namespace kavlo
