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

// The picture at `factor` times its size, each pixel a square of pixels: crisp at a higher
// scale where the smooth scaling of an icon would blur it.
QPixmap scaledUp(const QPixmap& source, int factor)
{
    QPixmap pixmap = source.scaled(source.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    pixmap.setDevicePixelRatio(factor);
    return pixmap;
}

} // namespace

QIcon applicationIcon()
{
    const QPixmap picture = load(QStringLiteral("tessaly.xpm"));
    QIcon icon(picture);
    for (int factor : {2, 3})
        icon.addPixmap(scaledUp(picture, factor));
    return icon;
}

QIcon toolPicture(const QString& name)
{
    const QPixmap normal = load(QStringLiteral("tool-%1.xpm").arg(name));
    const QPixmap disabled = greyed(normal);
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    icon.addPixmap(scaledUp(normal, 2), QIcon::Normal);
    icon.addPixmap(scaledUp(disabled, 2), QIcon::Disabled);
    return icon;
}

QPixmap rowPicture(const QString& name)
{
    QPixmap pixmap = load(QStringLiteral("row-%1.xpm").arg(name));
    pixmap.setMask(pixmap.createMaskFromColor(QColor(128, 128, 0), Qt::MaskInColor));
    return pixmap;
}

QIcon rowIcon(const QString& name)
{
    QIcon icon(rowPicture(name));
    initPictures();
    const QString large = name + QStringLiteral("@2x");
    if (QFile::exists(QStringLiteral(":/icons/row-%1.xpm").arg(large))) {
        QPixmap pixmap = rowPicture(large);
        pixmap.setDevicePixelRatio(2.0);
        icon.addPixmap(pixmap);
    } else {
        icon.addPixmap(scaledUp(rowPicture(name), 2));
    }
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
                   {"stale", QT_TRANSLATE_NOOP("Pictures", "stale")}};
    for (const auto& l : legends)
        if (name == QLatin1String(l.name))
            return QCoreApplication::translate("Pictures", l.legend);
    return {};
}
