#pragma once
#include <QObject>

namespace supa {

// Ends the requests that were given it, as fetch's AbortSignal does: a request still
// open when abort() is called, or when the signal is destroyed, fails with AbortError,
// and one started after that fails before it is sent. The requests end on the next
// turn of the event loop, never inside abort() itself.
class AbortSignal : public QObject {
    Q_OBJECT
public:
    explicit AbortSignal(QObject *parent = nullptr) : QObject(parent) {}
    ~AbortSignal() override;

    void abort();
    bool isAborted() const { return m_aborted; }

signals:
    void aborted();

private:
    bool m_aborted = false;
};

} // namespace supa
