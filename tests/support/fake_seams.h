#pragma once
// Test stand-ins for the pickers and the page feedback of the core.
#include "core/picture_source.h"

#include <QStringList>

#include <optional>
#include <stdexcept>

namespace kavlo::test {

// Hands back the files it was given, or fails to open when `failure` is set.
class FakePictureSource final : public kavlo::PictureSource {
public:
    QStringList files;
    std::optional<QString> failure;
    QCoro::Task<QStringList> choosePictures(QObject *) override
    {
        if (failure)
            throw std::runtime_error(failure->toStdString());
        co_return files;
    }
};

class FakeFeedback final : public kavlo::Feedback {
public:
    QStringList errors;
    void errorToast(QObject *, const QString &text) override { errors << text; }
};

} // namespace kavlo::test
