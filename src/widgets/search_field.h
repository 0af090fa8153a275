#pragma once

#include <QLineEdit>

#include <functional>

namespace kavlo {

// The list pages' search box: a search glyph at its start, the hint, every change reported with
// the whole text. It keeps no text of its own beyond what the user typed.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    SearchField(const QString &hint, std::function<void(const QString &)> onChanged, double maxWidth = 420,
                QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace kavlo
