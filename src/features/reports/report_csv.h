#pragma once

#include "core/reports.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

class QWidget;

namespace kavlo {

class KavloStore;

// What the reports page computed for its period, handed to the export as it stood.
struct ReportExport {
    QString company;  // the settings' legal name
    QString currency; // the settings' currency symbol
    ReportResult report;
    ClientReport clients;
    QString periodLabel;
    QList<RepMonth> months; // twelve, January first
    int shownYear = 0;
    QList<RepYear> years;
};

// One field of the file. Numbers: cents rounded half away from zero, the shortest form
// with at least one decimal, "," for the point, never an exponent ("3,0", "1234,57").
QString csvCell(double number);
// Texts: a leading "'" where a spreadsheet would run the text as a formula; quoted when
// holding ";", a double quote, a line feed or a carriage return.
QString csvCell(const QString &text);
// The whole file: byte-order mark, lines joined by CR LF, none after the last.
QByteArray reportCsv(const ReportExport &data);
// "Raport-kavlo-" + the label with every run of other than ASCII letters, digits and "_"
// as one "-", + ".csv".
QString reportFileName(const QString &periodLabel);

// Asks where to save the file and writes it whole; the outcome is a toast on `page`
// while it exists. The text is built before the dialog opens.
QCoro::Task<> exportReportCsv(QWidget *page, ReportExport data);

} // namespace kavlo
