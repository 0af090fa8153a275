#pragma once
// File dialogs that answer what the test set, at once or when released.
#include "core/file_dialogs.h"

#include <QObject>

#include <QCoro/QCoroSignal>

namespace kavlo::test {

class FakeFileDialogs : public QObject, public kavlo::FileDialogs {
    Q_OBJECT
public:
    std::optional<QString> nextFile; // none: cancelled
    QStringList nextPictures;
    std::optional<QString> nextSavePath;
    QList<kavlo::FileTypeGroup> askedTypes;
    QStringList suggestedNames;
    bool hold = false;

    void release() { emit released(); }

    QCoro::Task<std::optional<QString>> openFile(QObject *, kavlo::FileTypeGroup types) override
    {
        askedTypes.append(types);
        if (hold) {
            auto waiting = qCoro(this, &FakeFileDialogs::released);
            co_await waiting;
        }
        // A copy: the task's return takes its value by move.
        co_return std::optional<QString>(nextFile);
    }
    QCoro::Task<QStringList> openPictures(QObject *) override { co_return nextPictures; }
    QCoro::Task<std::optional<QString>> savePath(QObject *, QString suggestedName,
                                                 kavlo::FileTypeGroup types) override
    {
        askedTypes.append(types);
        suggestedNames.append(suggestedName);
        if (hold) {
            auto waiting = qCoro(this, &FakeFileDialogs::released);
            co_await waiting;
        }
        co_return std::optional<QString>(nextSavePath);
    }

signals:
    void released();
};

} // namespace kavlo::test
