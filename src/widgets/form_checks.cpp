/*
 * Checks form fields and words the message for unreadable numbers. validateFields() remembers the
 * first failing field and passes it to reveal(), which scrolls to it and focuses its editor.
 */
#include "widgets/form_checks.h"

#include "widgets/f_field.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>

namespace kavlo {

namespace {

void reveal(FField *field)
{
    // The error lines just shown move the fields: lay the form out before measuring.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Goes from the innermost scroll area outwards, as each may hide the field.
    for (QWidget *p = field->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->ensureWidgetVisible(field, 24, 24);
    }
    field->editor()->setFocus(Qt::OtherFocusReason);
}

} // namespace

bool validateFields(std::initializer_list<FField *> fields)
{
    FField *first = nullptr;
    for (FField *f : fields) {
        // validate() stands before the test of first, so later fields still run and show their
        // errors.
        if (!f->validate() && !first)
            first = f;
    }
    if (first)
        reveal(first);
    return !first;
}

QString kmFieldError(const QString &text, AmountMiss miss)
{
    if (text.trimmed().isEmpty() || readWholeNumber(text))
        return {};
    return miss == AmountMiss::storedAsZero ? QStringLiteral("Nuk është numër: ruhet si 0.")
                                            : QStringLiteral("Nuk është numër: nuk ruhet.");
}

} // namespace kavlo
