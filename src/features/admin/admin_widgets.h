#pragma once
// Small pieces the console's tabs share.
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLayout;
class QMenu;
class QScrollArea;

namespace kavlo::admin {

// A vertical scroll area around `inner`, on the page's colour.
QScrollArea *scrolling(QWidget *inner);
// A muted line of size 12 (0xFF4A5679), wrapping.
QLabel *mutedLine(const QString &text);
// A flat white card (no shadow) around the layout's widget.
QWidget *flatCard(QWidget *content, const char *name);
// Deletes every widget of the layout at once (what a search refill drops).
void clearLayout(QLayout *layout);
// A popup menu item 48 high; the menu closes before `onChosen` runs.
void addMenuItem(QMenu *menu, const QString &icon, const QString &label, const char *name, QRgb color,
                 std::function<void()> onChosen);
// The menu's divider, 16 high.
void addMenuDivider(QMenu *menu);
// The three-dot button that pops `makeMenu()` up under itself.
QWidget *menuButton(const char *name, std::function<QMenu *()> makeMenu);

// Heights of a list's rows without their widgets: one probe row, given each row's texts in
// turn (`fill`: texts set, absent parts hidden) and asked its height at the list's width. Each
// row's height is kept by its key until the width changes or clear().
class ProbeHeights {
public:
    using Make = std::function<QWidget *()>;
    using Fill = std::function<void(QWidget *probe, const QJsonObject &row)>;
    ProbeHeights(Make make, Fill fill) : m_make(std::move(make)), m_fill(std::move(fill)) {}

    // `host`: where the probe lies, hidden: not among the list's rows (it keeps their name and look).
    int height(QWidget *host, const QString &key, const QJsonObject &row, int width);
    void clear() { m_known.clear(); }

private:
    Make m_make;
    Fill m_fill;
    QPointer<QWidget> m_probe;
    int m_width = -1;
    QHash<QString, int> m_known;
};

} // namespace kavlo::admin
