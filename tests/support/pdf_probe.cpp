#include "support/pdf_probe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace kavlo::test {

namespace {

QString run(const QString &program, const QStringList &args, QString *error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + ": " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString flatten(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return text.replace(blanks, QStringLiteral(" "));
}

} // namespace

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
    file.close();
    probe.info = run(QStringLiteral("pdfinfo"), {path}, &probe.error);
    if (!probe.error.isEmpty())
        return probe;
    static const QRegularExpression pagesRe(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    probe.pages = pagesRe.match(probe.info).captured(1).toInt();
    probe.fonts = run(QStringLiteral("pdffonts"), {path}, &probe.error);
    for (int i = 1; i <= probe.pages && probe.error.isEmpty(); ++i)
        probe.pageTexts << run(QStringLiteral("pdftotext"),
                               {"-layout", "-f", QString::number(i), "-l", QString::number(i), path, "-"},
                               &probe.error);
    probe.ok = probe.error.isEmpty();
    return probe;
}

} // namespace kavlo::test
