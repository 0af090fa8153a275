/*
 * Builds the whole placeholder once, in the constructor, and keeps no pointers to its parts.
 * Stretches above and below centre a column vertically, and a row with stretches at both sides
 * centres it horizontally.
 */
#include "widgets/empty_state.h"

#include "theme/tokens.h"
#include "widgets/icon_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavlo {

EmptyState::EmptyState(const QString &title, const QString &message, QWidget *action, const QString &icon,
                       QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    auto *col = new QWidget;
    col->setObjectName(QStringLiteral("emptyStateColumn"));
    col->setMaximumWidth(460);
    col->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Each optional part brings its own spacing, so leaving it out leaves no gap.
    if (!icon.isEmpty()) {
        v->addWidget(new IconTile(icon, KavloTone::blue, 60, 20), 0, Qt::AlignHCenter);
        v->addSpacing(14);
    }
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("emptyStateTitle"));
    const TextStyle ts = textStyle(TextRole::TitleLarge);
    t->setFont(ts.font());
    t->setStyleSheet(QStringLiteral("color: %1;").arg(ts.color.name()));
    // Pages pass names users typed: never read as markup.
    t->setTextFormat(Qt::PlainText);
    t->setAlignment(Qt::AlignCenter);
    t->setWordWrap(true);
    v->addWidget(t);
    if (!message.isEmpty()) {
        v->addSpacing(8);
        auto *m = new QLabel(message);
        m->setObjectName(QStringLiteral("emptyStateMessage"));
        m->setFont(textStyle(TextRole::BodyMedium).font());
        m->setStyleSheet(QStringLiteral("color: #4A5679;"));
        m->setTextFormat(Qt::PlainText);
        m->setAlignment(Qt::AlignCenter);
        m->setWordWrap(true);
        v->addWidget(m);
    }
    if (action) {
        v->addSpacing(16);
        // The layout makes the action a child of the column, which then deletes it along with
        // itself.
        v->addWidget(action, 0, Qt::AlignHCenter);
    }
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    // The large factor gives the column nearly all the width until its maximum stops it; the side
    // stretches share the rest. With 736 px inside the margins the column takes 460 and each side
    // about 138.
    centre->addWidget(col, 100);
    centre->addStretch(1);
    // The column has no parent until this call, which makes it a child of this widget.
    outer->addLayout(centre);
    outer->addStretch(1);
}

} // namespace kavlo
