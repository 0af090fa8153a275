#include "widgets/search_field.h"

#include "theme/icons.h"
#include "theme/kavlo_theme.h"
#include "theme/tokens.h"

#include <QPainter>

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
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (onChanged)
        connect(this, &QLineEdit::textChanged, this, [onChanged](const QString &t) { onChanged(t); });
}

// The glyph is painted rather than added as an action: line-edit actions are drawn at the
// style's small icon size, and the search symbol is 20.
void SearchField::paintEvent(QPaintEvent *e)
{
    QLineEdit::paintEvent(e);
    QPainter p(this);
    const QRectF box(14, (height() - 20) / 2.0, 20, 20);
    paintIcon(p, box, QStringLiteral("search"), QColor(KavloColors::faint), 20);
}

} // namespace kavlo
