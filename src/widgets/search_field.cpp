#include "widgets/search_field.h"

#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"

#include <cmath>

namespace kavlo {

SearchField::SearchField(const QString &hint, std::function<void(const QString &)> onChanged, double maxWidth,
                         QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(hint);
    setProperty(roleProperty, "search");
    setMaximumWidth(int(std::floor(maxWidth)));
    setClearButtonEnabled(false);
    setInputMethodHints(Qt::ImhNoPredictiveText);
    addAction(kavloIcon(QStringLiteral("search"), QColor(KavloColors::faint), 20), QLineEdit::LeadingPosition);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (onChanged)
        connect(this, &QLineEdit::textChanged, this, [onChanged](const QString &t) { onChanged(t); });
}

} // namespace kavlo
