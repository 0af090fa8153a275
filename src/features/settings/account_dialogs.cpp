#include "features/settings/account_dialogs.h"

#include "widgets/dialogs.h"
#include "widgets/password_field.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace kavlo::accounts {

QCoro::Task<std::optional<QString>> askNewPassword(QWidget *context, QString email, int width)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("newPasswordForm"));
    content->setFixedWidth(360);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    auto *password = new PasswordField(QStringLiteral("Fjalëkalimi i ri (të paktën 8 shenja)"), true);
    password->setObjectName(QStringLiteral("passwordField"));
    v->addWidget(password);
    // Read while typing: the field goes with the dialog.
    auto typed = std::make_shared<QString>();
    QObject::connect(password->lineEdit(), &QLineEdit::textChanged, content,
                     [typed](const QString &t) { *typed = t; });
    auto asking = alertDialog(context, QStringLiteral("Fjalëkalim i ri për ") + email, content,
                              {{QStringLiteral("Anulo"), QVariant()},
                               {QStringLiteral("Ruaj"), true, AlertButton::Look::filled}},
                              width);
    const std::optional<QVariant> answer = co_await std::move(asking);
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return *typed;
}

QCoro::Task<bool> confirmSuspend(QWidget *context, QString email)
{
    auto asking = confirmDialog(context, QStringLiteral("Të pezullohet llogaria?"),
                                email + QStringLiteral(" nuk do të hyjë dot derisa ta riaktivizoni."), true,
                                QStringLiteral("Pezullo"));
    co_return co_await std::move(asking);
}

QCoro::Task<bool> confirmDelete(QWidget *context, QString email)
{
    auto asking = confirmDialog(context, QStringLiteral("Të fshihet llogaria?"),
                                email + QStringLiteral(" hiqet përgjithmonë. Të dhënat e kompanisë mbeten."), true,
                                QStringLiteral("Fshi"));
    co_return co_await std::move(asking);
}

} // namespace kavlo::accounts
