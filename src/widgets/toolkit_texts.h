#pragma once

#include <QTranslator>

class QCoreApplication;
class QLocale;

namespace kavlo {

// Albanian for the texts of Qt's own file and print dialogs, shown where the platform has no
// native dialog of its own (no desktop portal, a bare X server). Qt ships no Albanian
// catalogue; these few strings need none of its tools either.
class ToolkitTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
};

// Installs the texts on `app` when `locale` is Albanian.
void installToolkitTexts(QCoreApplication &app, const QLocale &locale);

} // namespace kavlo
