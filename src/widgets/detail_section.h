#pragma once

#include <QWidget>

namespace kavlo {

class TextLine;

// A tinted block inside a detail view: optional small title, then the content.
class DetailSection : public QWidget {
    Q_OBJECT
public:
    DetailSection(const QString &title, QWidget *content, QWidget *parent = nullptr);
    TextLine *titleLine() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextLine *m_title = nullptr;
};

} // namespace kavlo
