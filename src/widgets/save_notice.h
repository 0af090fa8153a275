#pragma once
#include "core/write_outcome.h"
#include "widgets/notice_box.h"

#include <QPointer>

#include <optional>

namespace kavlo {

// What became of a save that got no answer, kept beside the form's button until the next
// save or the close: the doubt first, then "U ruajt." once the store holds the row the
// write named, as it sent it (a change notice or a later read brought it).
class SaveNotice : public NoticeBox {
    Q_OBJECT
public:
    explicit SaveNotice(QWidget *parent = nullptr);

    // Shows the doubt about `write` and watches `store` for its row.
    void unsure(KavloStore *store, const UnknownWrite &write);
    // Hides the notice and stops watching (a new save began).
    void clear();
    bool isUnsure() const { return m_write.has_value(); }
    bool isSaved() const { return m_saved; }

signals:
    // The row arrived: the save is known to be stored.
    void saved();

private:
    void check();

    QPointer<KavloStore> m_store;
    std::optional<UnknownWrite> m_write;
    QMetaObject::Connection m_watch;
    bool m_saved = false;
};

} // namespace kavlo
