/*
 * Checks how one column value from a change event is converted, given the column's type name and
 * the JSON value. Each row passes through convertColumn() once, and the comparison covers the JSON
 * type as well as the content, so the text 7 and the number 7 differ.
 */
#include "support/kavlo_test.h"

#include <supa/realtime_channel.h>

#include <QJsonArray>
#include <QtTest>

// Row values in change events arrive as text; they are typed by their column.
class SupaRealtimeValues : public QObject {
    Q_OBJECT
private slots:
    void column_conversion_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonValue>("in");
        QTest::addColumn<QJsonValue>("out");
        QTest::newRow("bool t") << "bool" << QJsonValue("t") << QJsonValue(true);
        QTest::newRow("bool f") << "bool" << QJsonValue("f") << QJsonValue(false);
        QTest::newRow("int4 text") << "int4" << QJsonValue("12500") << QJsonValue(12500);
        QTest::newRow("numeric text") << "numeric" << QJsonValue("45.5") << QJsonValue(45.5);
        // Text that does not parse as its column's type is handed on unchanged, so no value is
        // lost or turned into 0.
        QTest::newRow("not a number stays text") << "int8" << QJsonValue("abc") << QJsonValue("abc");
        // Conversion applies to text only; a value that is already a number is left as it is.
        QTest::newRow("already typed passes") << "int4" << QJsonValue(7) << QJsonValue(7);
        QTest::newRow("null passes") << "text" << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null);
        QTest::newRow("jsonb text parsed")
            << "jsonb" << QJsonValue(R"({"name":"Ana"})") << QJsonValue(QJsonObject{{"name", "Ana"}});
        QTest::newRow("broken json stays text") << "json" << QJsonValue("{x") << QJsonValue("{x");
        // Only the blank between date and time is replaced. The row below shows that a type with a
        // zone keeps its blank.
        QTest::newRow("timestamp gets a T")
            << "timestamp" << QJsonValue("2025-02-01 09:00:00") << QJsonValue("2025-02-01T09:00:00");
        QTest::newRow("timestamptz unchanged")
            << "timestamptz" << QJsonValue("2025-02-01 09:00:00+00") << QJsonValue("2025-02-01 09:00:00+00");
        // The comma inside quotes does not split the element. Bare NULL becomes a JSON null, while
        // the quoted one stays a four-letter text.
        QTest::newRow("text array with quotes and NULL")
            << "_text" << QJsonValue(R"({a,"b, c",NULL,"NULL"})")
            << QJsonValue(QJsonArray{"a", "b, c", QJsonValue::Null, "NULL"});
        // The leading underscore marks an array, and the elements are converted by the type after
        // it, here to numbers.
        QTest::newRow("int array") << "_int4" << QJsonValue("{1,2,3}") << QJsonValue(QJsonArray{1, 2, 3});
        // Empty braces give a list of no elements, not a list with one empty text.
        QTest::newRow("empty array") << "_text" << QJsonValue("{}") << QJsonValue(QJsonArray{});
        QTest::newRow("uuid unchanged") << "uuid" << QJsonValue("c0000000-0000-4000-8000-00000000000a")
                                        << QJsonValue("c0000000-0000-4000-8000-00000000000a");
    }
    void column_conversion()
    {
        QFETCH(QString, type);
        QFETCH(QJsonValue, in);
        QFETCH(QJsonValue, out);
        QCOMPARE(supa::convertColumn(type, in), out);
    }
};
KAVLO_TEST(SupaRealtimeValues)

#include "supa_realtime_values_test.moc"
