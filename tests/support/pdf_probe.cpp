/*
 * Writes PDF bytes to a temporary directory and runs poppler's command line tools on them, which
 * must be on the PATH. One path collects page count, fonts and the text of each page; the other
 * paints a page to an image that can be compared with another. The first tool that fails ends the
 * work, and its message is kept as the error.
 */
#include "support/pdf_probe.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kavlo::test {

namespace {

QString run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot start also lands here, since waitForFinished then returns false. On
    // success *error is left untouched, so callers must pass in an empty string and test it
    // afterwards.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + ": " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString flatten(QString text)
{
    // Line breaks are not in the class, so table rows stay on lines of their own.
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return text.replace(blanks, QStringLiteral(" "));
}

} // namespace

// A page number out of range gives an empty string, because value() falls back to a default.
QString PdfProbe::flat(int page) const { return flatten(pageTexts.value(page - 1)); }

QString PdfProbe::flatAll() const { return flatten(text()); }

PdfProbe probePdf(const QByteArray &pdf)
{
    PdfProbe probe;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        probe.error = QStringLiteral("cannot write the probe file");
        return probe;
    }
    // Closing flushes the buffered bytes; the tool opens the file by its path and could otherwise
    // see it cut short.
    file.close();
    probe.info = run(QStringLiteral("pdfinfo"), {path}, &probe.error);
    if (!probe.error.isEmpty())
        return probe;
    static const QRegularExpression pagesRe(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    probe.pages = pagesRe.match(probe.info).captured(1).toInt();
    probe.fonts = run(QStringLiteral("pdffonts"), {path}, &probe.error);
    // One run per page keeps entry i - 1 equal to page i. An error, also one from pdffonts, stops
    // the loop.
    for (int i = 1; i <= probe.pages && probe.error.isEmpty(); ++i)
        probe.pageTexts << run(QStringLiteral("pdftotext"),
                               {"-layout", "-f", QString::number(i), "-l", QString::number(i), path, "-"},
                               &probe.error);
    probe.ok = probe.error.isEmpty();
    return probe;
}

QImage renderPdfPage(const QByteArray &pdf, int page, int width)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    file.close();
    QString error;
    const QString n = QString::number(page);
    // With -singlefile the output is page.png without a page number, and a height of -1 keeps the
    // aspect ratio.
    run(QStringLiteral("pdftoppm"),
        {"-png", "-singlefile", "-f", n, "-l", n, "-scale-to-x", QString::number(width), "-scale-to-y", "-1", path,
         dir.filePath(QStringLiteral("page"))},
        &error);
    if (!error.isEmpty())
        return {};
    return QImage(dir.filePath(QStringLiteral("page.png")));
}

double pageDistance(const QImage &a, const QImage &b, int cell)
{
    // A missing picture counts as the greatest possible distance, so a threshold check fails.
    if (a.isNull() || b.isNull())
        return 255;
    // Both pictures take the size derived from a, so b may differ in size. With cell 4, 800 x 1131
    // becomes 200 x 282.
    const QSize size(std::max(1, a.width() / cell), std::max(1, a.height() / cell));
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int row = 0; row < size.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int col = 0; col < size.width(); ++col)
            sum += std::abs(int(p[col]) - int(q[col]));
    }
    return sum / (double(size.width()) * size.height());
}

} // namespace kavlo::test
