#pragma once
// Registers a QtTest class with the label's test runner. Write it at the start
// of a line, after the class: CMake reads these lines to list the CTest tests.
//   class StoreLoad : public QObject { Q_OBJECT ... };
//   KAVLO_TEST(StoreLoad)
#include <QObject>

namespace kavlo::test {
using Factory = QObject *(*)();
bool registerTest(const char *name, Factory factory);
} // namespace kavlo::test

#define KAVLO_TEST(Class)                                                                          \
    static const bool kavloTestRegistered_##Class =                                                \
        ::kavlo::test::registerTest(#Class, []() -> QObject * { return new Class; });
