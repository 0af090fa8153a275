#pragma once

#include "core/format.h"

#include <QString>

#include <initializer_list>

namespace kavlo {

class FField;

// A form's own checks before a save: runs every field's validator and shows each error; the
// first field in error is scrolled into view in every scroll area around it and gets the
// focus, so that a refused save never seems to do nothing. True when every field passes.
bool validateFields(std::initializer_list<FField *> fields);

// What a km field says under a text it cannot read as a whole number, as an amount field
// does: stored as 0, or not stored. Empty for a readable or empty text.
QString kmFieldError(const QString &text, AmountMiss miss);

} // namespace kavlo
