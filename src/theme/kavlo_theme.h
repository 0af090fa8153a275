#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace kavlo {

// The application's look: palette, default font and the style sheet that draws the
// component styles Qt can draw from a sheet. The rest (switch, navigation bar, badge,
// segmented button, snack bar, bottom sheet, cards) are painted by their own classes.
struct KavloTheme {
    QPalette palette;
    QFont font;
    QString styleSheet;
};

// Pure: builds the theme for the current text scale.
KavloTheme buildKavloTheme();
// Installs the theme on the application; call again after the text scale changed.
void applyKavloTheme(QApplication &app);

// Dynamic properties the style sheet keys on, e.g. `button->setProperty("kavloRole", "outlined")`.
// Buttons: "outlined", "text", "chip" (checkable). Frames: "card", "dialog", "appBar", "divider".
// Labels: "fieldLabel", "floatingLabel", "raisedLabel", "raisedLabelError", "assist", "error",
// "schemeError", "dialogTitle", "dialogContent",
// "appBarTitle", "subtitle", "tooltip". Fields with `kavloError` true draw the error border.
inline constexpr const char *roleProperty = "kavloRole";
inline constexpr const char *errorProperty = "kavloError";

} // namespace kavlo
