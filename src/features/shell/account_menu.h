#pragma once
#include <QAbstractButton>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QMenu>

namespace kavlo {

// Who is signed in, as the account menu and the account card show it.
struct AccountInfo {
    QString fullName;
    QString email;
    QString role; // "Administrator", "Pronar" or "Staf"
    QString supportPhone;
};

// The account popup: name, e-mail, support line, and "Dil" as its only choice.
// `child` is what opens it (an account-circle button when null); `offset` moves the
// opened menu relative to its anchor.
class AccountMenu : public QWidget {
    Q_OBJECT
public:
    AccountMenu(const AccountInfo &account, std::function<void()> onSignOut, QWidget *child = nullptr,
                QPoint offset = {}, QWidget *parent = nullptr);
    void setAccount(const AccountInfo &account) { m_account = account; }
    QAbstractButton *trigger() const { return m_trigger; }
    // Opens the menu without waiting for a choice.
    void open();
    // The menu open now, or null.
    QMenu *openMenu() const { return m_menu; }

private:
    QMenu *buildMenu();

    AccountInfo m_account;
    std::function<void()> m_onSignOut;
    QAbstractButton *m_trigger = nullptr;
    QWidget *m_child = nullptr;
    QPoint m_offset;
    QPointer<QMenu> m_menu;
};

// A footer button of the sidebar: symbol and label on a faint white fill.
class FooterButton : public QAbstractButton {
    Q_OBJECT
public:
    FooterButton(const QString &icon, const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_icon;
};

// The account card under the sidebar's entries, with "Rifresko" and "Dil" below it.
class SidebarFooter : public QWidget {
    Q_OBJECT
public:
    SidebarFooter(const AccountInfo &account, std::function<void()> onReload, std::function<void()> onSignOut,
                  QWidget *parent = nullptr);
    void setBrandName(const QString &brandName);
    QString brandName() const { return m_brandName; }
    QString initialsText() const;
    QString accountLine() const;
    QString accountName() const { return m_account.fullName; }
    QString accountRole() const { return m_account.role; }
    AccountMenu *accountMenu() const { return m_menu; }
    FooterButton *reloadButton() const { return m_reload; }
    FooterButton *signOutButton() const { return m_signOut; }

private:
    class Card;
    AccountInfo m_account;
    QString m_brandName;
    Card *m_card;
    AccountMenu *m_menu;
    FooterButton *m_reload;
    FooterButton *m_signOut;
};

} // namespace kavlo
