/*
 * Lays out a small window with a heading, the reason of a failure and one button. It starts
 * nothing itself: a click goes out as retryRequested, and the receiver reports back through
 * setTrying and setFailure.
 */
#include "app/startup_error_window.h"

#include "theme/kavlo_theme.h"
#include "theme/tokens.h"
#include "widgets/icon_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavlo {

StartupErrorWindow::StartupErrorWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startupError"));
    setWindowTitle(QStringLiteral("Kavlo"));
    // A QWidget subclass paints a style sheet's background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this object, so the labels and the button do not inherit the background.
    setStyleSheet(QStringLiteral("#startupError { background: #F2F5FC; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(28, 28, 28, 24);
    v->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new IconTile(QStringLiteral("cloud_off"), KavloTone::red, 44, 14), 0, Qt::AlignTop);
    auto *title = new QLabel(QStringLiteral("Kavlo nuk u nis"));
    title->setFont(textStyle(TextRole::TitleLarge).font());
    head->addWidget(title, 1);
    v->addLayout(head);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("startupErrorText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(m_text);
    // Takes up the spare height, which keeps the button at the bottom.
    v->addStretch(1);
    m_retry = new QPushButton(QStringLiteral("Provo përsëri"));
    m_retry->setObjectName(QStringLiteral("startupRetry"));
    m_retry->setMinimumHeight(40);
    v->addWidget(m_retry, 0, Qt::AlignRight);
    connect(m_retry, &QPushButton::clicked, this, &StartupErrorWindow::retryRequested);
    resize(480, 220);
}

void StartupErrorWindow::setFailure(const QString &text)
{
    m_text->setText(QStringLiteral("Lidhja me shërbimin nuk u krijua: ") + text);
}

QString StartupErrorWindow::failureText() const
{
    // Includes the fixed prefix: after setFailure("x") this ends in ": x" and is not just "x".
    return m_text->text();
}

void StartupErrorWindow::setTrying(bool trying)
{
    // A disabled button sends no clicks, so no second attempt can be asked for here while one
    // runs.
    m_retry->setEnabled(!trying);
}

} // namespace kavlo
