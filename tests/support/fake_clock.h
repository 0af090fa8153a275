#pragma once
#include "core/clock.h"

namespace kavlo::test {

// A clock that shows whatever the test sets.
class FakeClock final : public kavlo::Clock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2024, 6, 15), QTime(10, 0))) : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &now) { m_now = now; }
    void advanceSecs(qint64 secs) { m_now = m_now.addSecs(secs); }

private:
    QDateTime m_now;
};

} // namespace kavlo::test
