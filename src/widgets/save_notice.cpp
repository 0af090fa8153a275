/*
 * Follows a save whose outcome is unknown: a warning first, then a success message once
 * `storeHoldsWrite` finds the row. `unsure` keeps the write and connects the store's changes to
 * `check`; the first match drops both, so `saved` fires at most once per doubt.
 */
#include "widgets/save_notice.h"

#include "theme/tokens.h"

namespace kavlo {

SaveNotice::SaveNotice(QWidget *parent)
    : NoticeBox(QStringLiteral("help"), QString(), QColor(KavloColors::warning),
                QColor(KavloColors::warningFill), nullptr, parent)
{
    setObjectName(QStringLiteral("saveNotice"));
    hide();
}

void SaveNotice::unsure(KavloStore *store, const UnknownWrite &write)
{
    // Drops the earlier watch before `m_watch` is overwritten; otherwise the old connection would
    // stay with no handle to end it.
    clear();
    m_store = store;
    m_write = write;
    setNotice(QStringLiteral("help"), friendlyError(write), QColor(KavloColors::warning),
              QColor(KavloColors::warningFill));
    show();
    m_watch = connect(store, &KavloStore::changed, this, &SaveNotice::check);
    // The row may be here already: a change notice can beat the read that found no answer.
    check();
}

void SaveNotice::clear()
{
    disconnect(m_watch);
    m_write.reset();
    m_saved = false;
    hide();
}

void SaveNotice::check()
{
    if (!m_write || !m_store || !storeHoldsWrite(*m_store, *m_write))
        return;
    // The watch and the write go before the signal, so a `saved` handler already sees `isSaved()`
    // true and `isUnsure()` false.
    disconnect(m_watch);
    m_write.reset();
    m_saved = true;
    setNotice(QStringLiteral("check_circle"), QStringLiteral("U ruajt."), QColor(KavloColors::success),
              QColor(KavloColors::successFill));
    emit saved();
}

} // namespace kavlo
