#pragma once
// Reads a PDF back with poppler's tools, as a reader of the file would see it.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kavlo::test {

struct PdfProbe {
    bool ok = false;
    QString error;
    int pages = 0;
    QStringList pageTexts; // pdftotext -layout, one per page
    QString info;          // pdfinfo
    QString fonts;         // pdffonts
    QString text() const { return pageTexts.join(QLatin1Char('\n')); }
    // The text of page n (from 1) with runs of blanks made single, for row checks.
    QString flat(int page) const;
    QString flatAll() const;
};

PdfProbe probePdf(const QByteArray &pdf);

} // namespace kavlo::test
