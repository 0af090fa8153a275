/*
 * Builds the small widgets the console's tabs are put together from, and measures list rows
 * without creating a widget for each. The functions that return a widget give it no parent, so the
 * caller has to place it; the containers are styled by object name to keep their rules off the
 * widgets inside. The measuring refills a single hidden probe for each row it does not know yet
 * and remembers heights for one width at a time.
 */
#include "features/admin/admin_widgets.h"

#include "theme/icons.h"
#include "theme/tokens.h"
#include "widgets/lazy_column.h"
#include "widgets/menu_divider.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace kavlo::admin {

// `inner` needs its object name before the call, because the style rule is built from it; a name
// set later would leave the rule without a match. The scroll area takes ownership of `inner`.
QScrollArea *scrolling(QWidget *inner)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inner->setAttribute(Qt::WA_StyledBackground);
    inner->setStyleSheet(QStringLiteral("QWidget#%1 { background: #F2F5FC; }").arg(inner->objectName()));
    scroll->setWidget(inner);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #F2F5FC; }"));
    return scroll;
}

QLabel *mutedLine(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(kavloFont(QString::fromLatin1(family::text), 12));
    l->setStyleSheet(QStringLiteral("color: #4A5679;"));
    return l;
}

QWidget *flatCard(QWidget *content, const char *name)
{
    auto *card = new QFrame;
    card->setObjectName(QString::fromLatin1(name));
    // QLabel is a QFrame too: without the name in the selector, the labels inside the card would
    // get the border and the rounded corners as well.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E3E8F4;"
                                       " border-radius: 14px; }")
                            .arg(card->objectName()));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(content);
    return card;
}

void clearLayout(QLayout *layout)
{
    // The widgets are deleted on the spot, so this must not run from a signal of a widget that
    // lies in the layout.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void addMenuItem(QMenu *menu, const QString &icon, const QString &label, const char *name, QRgb color,
                 std::function<void()> onChosen)
{
    auto *action = new QWidgetAction(menu);
    auto *b = new QPushButton(label);
    b->setObjectName(QString::fromLatin1(name));
    if (!icon.isEmpty()) {
        b->setIcon(kavloIcon(icon, QColor(color), 20));
        b->setIconSize(QSize(20, 20));
    }
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; text-align: left;"
                                    " border: none; border-radius: 0; min-height: 48px; padding: 0 16px;"
                                    " font-weight: 400; }"
                                    "QPushButton:hover { background: #F3F5FB; }")
                         .arg(QColor(color).name()));
    QPointer<QMenu> guard(menu);
    // The button's click does not trigger the QWidgetAction around it, so the menu would stay open
    // without this close().
    QObject::connect(b, &QPushButton::clicked, menu, [guard, onChosen] {
        if (guard)
            guard->close();
        onChosen();
    });
    action->setDefaultWidget(b);
    menu->addAction(action);
}

void addMenuDivider(QMenu *menu)
{
    menu->addAction(menuDivider(menu));
}

QWidget *menuButton(const char *name, std::function<QMenu *()> makeMenu)
{
    auto *more = new QToolButton;
    more->setObjectName(QString::fromLatin1(name));
    more->setAutoRaise(true);
    more->setCursor(Qt::PointingHandCursor);
    more->setIcon(kavloIcon(QStringLiteral("more_vert"), QColor(KavloColors::muted), 20));
    more->setIconSize(QSize(20, 20));
    QObject::connect(more, &QToolButton::clicked, more, [more, makeMenu] {
        QMenu *menu = makeMenu();
        // popup() returns at once, so the menu outlives this call and has to see to its own
        // deletion.
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    return more;
}

int ProbeHeights::height(QWidget *host, const QString &key, const QJsonObject &row, int width)
{
    if (width != m_width) {
        m_width = width;
        m_known.clear();
    }
    // A known key is answered without a look at the row, so a row whose texts changed needs
    // clear() first.
    if (const auto known = m_known.constFind(key); known != m_known.cend())
        return *known;
    if (!m_probe || m_probe->parentWidget() != host) {
        delete m_probe;
        m_probe = m_make();
        m_probe->setParent(host);
        // Shown, so that its parts count in its layouts, but outside the host, where nothing of it paints.
        m_probe->move(-10000, 0);
        m_probe->show();
        layOutNow(m_probe);
        m_probe->hide();
    }
    m_fill(m_probe, row);
    // Every size the layouts kept is asked again with the new texts.
    for (QWidget *w : m_probe->findChildren<QWidget *>())
        w->updateGeometry();
    for (QLayout *l : m_probe->findChildren<QLayout *>())
        l->invalidate();
    if (QLayout *l = m_probe->layout())
        l->invalidate();
    // The row must have a layout whose height depends on its width, as wrapping labels give it;
    // for a widget without one Qt answers -1.
    const int h = m_probe->heightForWidth(width);
    m_known.insert(key, h);
    return h;
}

} // namespace kavlo::admin
