#pragma once

#include <initializer_list>

namespace kavlo {

class FField;

// A form's own checks before a save: runs every field's validator and shows each error; the
// first field in error is scrolled into view in every scroll area around it and gets the
// focus, so that a refused save never seems to do nothing. True when every field passes.
bool validateFields(std::initializer_list<FField *> fields);

} // namespace kavlo
