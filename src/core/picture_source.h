#pragma once
#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace kavlo {

// Lets the user choose pictures from disk (no camera on the desktop). Gives the chosen
// files in order, empty when cancelled; throws when the chooser cannot open.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    virtual QCoro::Task<QStringList> choosePictures(QObject *context) = 0;
};

// How a core service tells the user something on a page: the page's toast.
class Feedback {
public:
    virtual ~Feedback() = default;
    virtual void errorToast(QObject *page, const QString &text) = 0;
};

} // namespace kavlo
