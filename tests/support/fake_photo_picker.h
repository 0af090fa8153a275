#pragma once
// A picture picker that "chooses" preset bytes and stores them through the storage given.
#include "core/photo_picker.h"

namespace kavlo::test {

class FakePhotoPicker final : public kavlo::PhotoPicker {
public:
    QList<QByteArray> next; // the pictures of the next choice; empty: cancelled
    int calls = 0;
    bool lastCamera = false;

    QCoro::Task<QStringList> pickAndUpload(QObject *, kavlo::PhotoStorage &storage, bool camera,
                                           QString folder) override
    {
        ++calls;
        lastCamera = camera;
        const QList<QByteArray> chosen = std::exchange(next, {});
        QStringList paths;
        for (const QByteArray &bytes : chosen) {
            auto uploading =
                storage.upload(bytes, folder, QStringLiteral("jpg"), QStringLiteral("image/jpeg"));
            paths.append(co_await uploading);
        }
        co_return paths;
    }
};

} // namespace kavlo::test
