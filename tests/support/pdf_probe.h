#pragma once
// Reads a PDF back with poppler's tools, as a reader of the file would see it.
#include <QByteArray>
#include <QImage>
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
// Page n (from 1) as pdftoppm paints it, `width` pixels wide; null when it cannot.
QImage renderPdfPage(const QByteArray &pdf, int page, int width);
// How far apart two pictures of one page are: the mean difference of their grey levels
// (0..255) after both are shrunk to `cell`-pixel squares, so that edge smoothing counts little.
double pageDistance(const QImage &a, const QImage &b, int cell = 4);

} // namespace kavlo::test
