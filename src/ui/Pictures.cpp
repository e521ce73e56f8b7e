#include "ui/Pictures.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QFile>
#include <QColor>
#include <QImage>
#include <QPainter>

// The pictures live in a static library, whose resource initialiser the linker would drop.
static void initPictures()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(tessaly);
        return true;
    }();
    (void)done;
}

namespace {

QPixmap load(const QString& file)
{
    initPictures();
    QPixmap pixmap(QStringLiteral(":/icons/") + file);
    if (pixmap.isNull()) {
        // A picture that did not load is a build fault; show an empty square rather than fail.
        pixmap = QPixmap(16, 16);
        pixmap.fill(Qt::transparent);
    }
    return pixmap;
}

// The grey picture of a disabled tool button: its shape embossed in the button's shadow colour.
QPixmap greyed(const QPixmap& source)
{
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage out(image.size(), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            // Light pixels drop out, as a monochrome glyph would; the rest become shadow grey.
            if (qGray(p) < 192) {
                out.setPixel(x, y, qRgb(128, 128, 128));
                if (x + 1 < out.width() && y + 1 < out.height() && qAlpha(out.pixel(x + 1, y + 1)) == 0)
                    out.setPixel(x + 1, y + 1, qRgb(255, 255, 255));
            }
        }
    }
    return QPixmap::fromImage(out);
}

// The drawing of `base` (a file name without ".xpm") made for `factor` times its size, marked
// with that device pixel ratio. Every picture has one for 2x; without one (a build fault) the
// base picture is shown with each pixel a square, which is still crisp where smooth scaling
// would blur it.
QPixmap atScale(const QString& base, int factor, QPixmap (*loader)(const QString&))
{
    initPictures();
    const QString large = base + QStringLiteral("@%1x").arg(factor);
    QPixmap pixmap;
    if (QFile::exists(QStringLiteral(":/icons/%1.xpm").arg(large))) {
        pixmap = loader(large);
    } else {
        const QPixmap small = loader(base);
        pixmap = small.scaled(small.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    pixmap.setDevicePixelRatio(factor);
    return pixmap;
}

QPixmap loadXpm(const QString& base)
{
    return load(base + QStringLiteral(".xpm"));
}

// Olive is the row pictures' background: it drops out.
QPixmap loadRowXpm(const QString& base)
{
    QPixmap pixmap = loadXpm(base);
    pixmap.setMask(pixmap.createMaskFromColor(QColor(128, 128, 0), Qt::MaskInColor));
    return pixmap;
}

} // namespace

QIcon applicationIcon()
{
    const QString base = QStringLiteral("tessaly");
    QIcon icon(loadXpm(base));
    for (int factor : {2, 3})
        icon.addPixmap(atScale(base, factor, loadXpm));
    return icon;
}

QIcon toolPicture(const QString& name)
{
    const QString base = QStringLiteral("tool-%1").arg(name);
    QIcon icon;
    for (int factor : {1, 2}) {
        const QPixmap normal = factor == 1 ? loadXpm(base) : atScale(base, factor, loadXpm);
        QPixmap disabled = greyed(normal);
        disabled.setDevicePixelRatio(normal.devicePixelRatio());
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(disabled, QIcon::Disabled);
    }
    return icon;
}

QPixmap rowPicture(const QString& name)
{
    return loadRowXpm(QStringLiteral("row-") + name);
}

QIcon rowIcon(const QString& name)
{
    QIcon icon(rowPicture(name));
    icon.addPixmap(atScale(QStringLiteral("row-") + name, 2, loadRowXpm));
    return icon;
}

QString rowPictureLegend(const QString& name)
{
    static const struct {
        const char* name;
        const char* legend;
    } legends[] = {{"right", QT_TRANSLATE_NOOP("Pictures", "added")},
                   {"left", QT_TRANSLATE_NOOP("Pictures", "removed")},
                   {"up", QT_TRANSLATE_NOOP("Pictures", "more users")},
                   {"down", QT_TRANSLATE_NOOP("Pictures", "fewer users")},
                   {"stale", QT_TRANSLATE_NOOP("Pictures", "stale: a process runs a build that is no longer on disk "
                                                            "(deleted, replaced or modified); restart it to run the new one")},
                   {"suspicious", QT_TRANSLATE_NOOP("Pictures", "suspicious: a process runs it from a writable place, a "
                                                                  "memfd, a preload, or no package installed it; Lists > "
                                                                  "Suspicious Modules tells why")}};
    for (const auto& l : legends)
        if (name == QLatin1String(l.name))
            return QCoreApplication::translate("Pictures", l.legend);
    return {};
}
