/*
 * Emits aborted() once, at the first abort() or at destruction.
 */
#include "supa/abort_signal.h"

namespace supa {

AbortSignal::~AbortSignal()
{
    abort();
}

void AbortSignal::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    emit aborted();
}

} // namespace supa
