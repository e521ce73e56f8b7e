// Build tool: writes the application icon (drawn as XPM in the source tree) as PNG files of
// the sizes a desktop's icon theme looks for. Usage: make_icon_png ICON.xpm OUT.png SIZE...
// where OUT.png holds "%1" for the size.
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_icon_png ICON.xpm OUT-%%1.png SIZE...\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull()) {
        std::fprintf(stderr, "make_icon_png: %s: not a readable picture\n", argv[1]);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        // Whole multiples keep the drawn pixels sharp.
        const QImage scaled = icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QString out = QString::fromLocal8Bit(argv[2]).arg(size);
        if (size <= 0 || !scaled.save(out, "PNG")) {
            std::fprintf(stderr, "make_icon_png: cannot write %s\n", qPrintable(out));
            return 2;
        }
    }
    return 0;
}
