/*
 * Registers the bundled .ttf resources with Qt's font database once per process and, as a second
 * step, makes Qt open each registered face. The ids collected while registering link the two: the
 * second step walks from them to families and styles, and does nothing when a registration failed.
 */
#include "theme/fonts.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QResource>

namespace kavlo {

namespace {
QList<int> &registeredFonts()
{
    static QList<int> ids;
    return ids;
}
} // namespace

bool registerApplicationFonts()
{
    // The static initialiser runs once, so later calls cost nothing and repeat the first result, a
    // failure included.
    static const bool ok = [] {
        bool all = true;
        for (const char *dir : {":/assets/fonts", ":/assets/fonts/ui", ":/assets/icons"}) {
            QDirIterator it(dir, {"*.ttf"}, QDir::Files);
            while (it.hasNext()) {
                // Read in place when stored uncompressed: a font file's copy is kept as
                // long as the font is.
                const QResource file(it.next());
                const QByteArray data =
                    file.compressionAlgorithm() == QResource::NoCompression
                        ? QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), file.size())
                        : file.uncompressedData();
                const int id = QFontDatabase::addApplicationFontFromData(data);
                if (id >= 0)
                    registeredFonts().append(id);
                // One failed font makes the result false, yet the loop goes on to register the
                // rest.
                all = id >= 0 && all;
            }
        }
        return all;
    }();
    return ok;
}

void openApplicationFonts()
{
    static bool opened = false;
    if (opened || !registerApplicationFonts())
        return;
    opened = true;
    // Measuring is what makes Qt load the face; the height itself is dropped.
    for (const int id : std::as_const(registeredFonts()))
        for (const QString &family : QFontDatabase::applicationFontFamilies(id))
            for (const QString &style : QFontDatabase::styles(family))
                (void)QFontMetricsF(QFontDatabase::font(family, style, 12)).height();
}

} // namespace kavlo
