#pragma once
#include <QString>

class QLabel;

namespace kavlo {

// A wrapped paragraph drawn with the given line height (a multiple of the font size).
QLabel *paragraphLabel(const QString &text, double lineHeight);
// The plain text of a label made by paragraphLabel.
QString paragraphText(const QLabel *label);

} // namespace kavlo
