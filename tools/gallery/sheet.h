#pragma once

#include <QHBoxLayout>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace gallery {

// One gallery page: a title, a note and rows of captioned samples. Samples may ask for a
// state that only exists on a shown window (focus, hover); the renderer applies it.
class Sheet {
public:
    Sheet(const QString &title, const QString &note, int width = 960);

    QWidget *root() const { return m_root; }
    void section(const QString &title);
    // A new row; samples go into it side by side.
    void row(int spacing = 24);
    QWidget *sample(const QString &caption, QWidget *w, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);
    void addWide(QWidget *w); // a whole-width sample on its own row
    void stretchRow();

    void focus(QWidget *w) { m_focus = w; }
    void hover(QWidget *w, QPoint at = QPoint(-1, -1)) { m_hovers.append({w, at}); }
    void afterShow(std::function<void()> fn) { m_after.append(std::move(fn)); }

    void applyStates();

private:
    QWidget *m_root;
    QVBoxLayout *m_body;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_focus = nullptr;
    QList<std::pair<QWidget *, QPoint>> m_hovers;
    QList<std::function<void()>> m_after;
};

struct SheetDef {
    QString name;
    std::function<void(Sheet &)> build;
    QString title;
    QString note;
    int width = 960;
};

QList<SheetDef> themeSheets();
QList<SheetDef> widgetSheets();
QList<SheetDef> dialogSheets();

// Small builders shared by the sheets.
QWidget *caption(const QString &text);
QWidget *textLabel(const QString &text, const char *role = nullptr);
QWidget *column(const QList<QWidget *> &items, int spacing = 8);
QWidget *rowOf(const QList<QWidget *> &items, int spacing = 8);

} // namespace gallery
