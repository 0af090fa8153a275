#pragma once
// Qt's QTRY_* give up after 5 s. The ui and integration tests wait on real backend round trips and
// realtime reloads, which take longer than that on a loaded two-core CI machine; a longer ceiling
// costs nothing when a test passes.
#include <QtTest>

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 20000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 20000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 20000)
