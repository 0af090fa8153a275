#pragma once
#include <QStackedWidget>

namespace kavlo {

// The window's full pages: the home at the bottom, pages pushed above it (the
// registration page) on top of it.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *home, QWidget *parent = nullptr);
    // The stack `context` is shown in, or null.
    static PageStack *of(const QWidget *context);
    void push(QWidget *page);
    // Closes `page` when it was pushed (the home cannot be closed).
    bool pop(QWidget *page);
    // Closes every pushed page, so that the home shows.
    void popAll();
    QWidget *home() const { return widget(0); }
    QWidget *top() const { return widget(count() - 1); }
};

// Shows `text` in a plain snack bar of the window `context` is in, if it has one.
void sayInSnackBar(const QWidget *context, const QString &text);

} // namespace kavlo

namespace supa {
class Client;
}

namespace kavlo {
// Signs out without letting a refusal escape: the session ends here either way and the
// gate follows the signed-out event.
void signOutInBackground(supa::Client *client);
} // namespace kavlo
