#include "theme/fonts.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QResource>

namespace kavlo {

bool registerApplicationFonts()
{
    static const bool ok = [] {
        bool all = true;
        for (const char *dir : {":/assets/fonts", ":/assets/fonts/ui", ":/assets/icons"}) {
            QDirIterator it(dir, {"*.ttf", "*.woff2"}, QDir::Files);
            while (it.hasNext()) {
                // Read in place when stored uncompressed: a font file's copy is kept as
                // long as the font is.
                const QResource file(it.next());
                const QByteArray data =
                    file.compressionAlgorithm() == QResource::NoCompression
                        ? QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), file.size())
                        : file.uncompressedData();
                all = QFontDatabase::addApplicationFontFromData(data) >= 0 && all;
            }
        }
        return all;
    }();
    return ok;
}

} // namespace kavlo
