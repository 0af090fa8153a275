#pragma once
#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace kavlo {

struct SidebarItem {
    QString label;
    QString icon;       // Material name; drawn outlined while not selected, filled when selected
    qint64 count = 0;   // no badge at 0
    bool admin = false; // set apart and tagged "ADMIN"
};

// One entry of the sidebar: icon, label, optional count pill or admin tag.
class NavTile : public QAbstractButton {
    Q_OBJECT
public:
    NavTile(const SidebarItem &item, QWidget *parent = nullptr);
    const SidebarItem &item() const { return m_item; }
    void setItem(const SidebarItem &item);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    SidebarItem m_item;
    bool m_selected = false;
    bool m_hover = false;
};

// The wide layout's navy column: logo, one tile per view, the footer.
class KavloSidebar : public QWidget {
    Q_OBJECT
public:
    KavloSidebar(QWidget *footer, QWidget *parent = nullptr);
    // Rebuilds the tiles when the list of views changes; otherwise updates them in place.
    void setItems(const QList<SidebarItem> &items);
    void setSelected(int index);
    int selected() const { return m_selected; }
    void setSidebarWidth(int width);
    QList<NavTile *> tiles() const { return m_tiles; }

signals:
    void selectedRequested(int index);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *m_list;
    QList<NavTile *> m_tiles;
    QList<QWidget *> m_gaps;
    int m_selected = 0;
};

} // namespace kavlo
