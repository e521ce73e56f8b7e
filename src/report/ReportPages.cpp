/*
 * Measures paper in design pixels, paints a built page at the scale of its target, stores pages as
 * versioned JSON, reads them back and renders them to PDF. Paper and margins give the design size,
 * and paintReportPage scales that size to the rectangle it is handed, so the preview, the printer
 * and the PDF share one drawing path. Saving and loading mirror each other through itemToJson and
 * itemFromJson, so a key changed in one must change in the other. Both writers build their bytes
 * in memory before writeWhole touches the path.
 */
#include "report/ReportPages.h"
#include "ui/Text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QBuffer>

#include "platform/AtomicFile.h"

#include <cmath>

namespace {

constexpr auto kFormatName = "tessaly-report";
// Loading accepts exactly this number, so raising it makes files saved earlier unreadable unless
// loadReportFile learns to take both.
constexpr int kFormatVersion = 1;
constexpr double kMMPerInch = 25.4;

QString fault(const QString& path, const QString& what)
{
    return path + QStringLiteral(": ") + what;
}

[[noreturn]] void fail(const QString& path, const QString& what)
{
    throw ReportFileError(toCore(fault(path, what)));
}

/** The whole file at once, so a reader never sees a part and a device node is never replaced. */
void writeWhole(const QString& path, const QByteArray& bytes)
{
    // Callers handle one exception type: a write failure from the platform layer is rethrown as
    // ReportFileError with its text unchanged.
    try {
        platform::writeFileAtomically(toCore(path), std::string_view(bytes.constData(), bytes.size()));
    } catch (const platform::FileWriteError& error) {
        throw ReportFileError(error.what());
    }
}

// The font has to be sized in pixels: pixelSize() is -1 for a font sized in points, and
// itemFromJson refuses a value below 1. The colour is kept as #rrggbb, so transparency is not
// stored.
QJsonObject itemToJson(const ReportTextItem& item)
{
    return QJsonObject{
        {"text", item.text},
        {"x", item.rect.x()},
        {"y", item.rect.y()},
        {"w", item.rect.width()},
        {"h", item.rect.height()},
        {"align", item.alignment},
        {"family", item.font.family()},
        {"pixels", item.font.pixelSize()},
        {"bold", item.font.bold()},
        {"underline", item.font.underline()},
        {"color", item.color.name(QColor::HexRgb)},
    };
}

// A reasonable design coordinate: finite and within a few metres of paper.
bool plausible(const QJsonValue& v, double low = -1e5, double high = 1e5)
{
    // A missing key reads as an undefined value, which is no number, so this test also rejects
    // absent fields.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && d >= low && d <= high;
}

// Checks types and ranges first and fills `item` last, so a false return leaves `item` as it was.
bool itemFromJson(const QJsonValue& value, ReportTextItem& item)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    const auto has = [&](const char* key, QJsonValue::Type type) { return o.value(QLatin1String(key)).type() == type; };
    if (!has("text", QJsonValue::String) || !has("family", QJsonValue::String) || !has("color", QJsonValue::String)
        || !has("bold", QJsonValue::Bool) || !has("underline", QJsonValue::Bool))
        return false;
    // A box may start left of or above the printable area, but its width and height cannot be
    // negative. A font's pixel size starts at 1 because Qt does not accept 0.
    if (!plausible(o["x"]) || !plausible(o["y"]) || !plausible(o["w"], 0) || !plausible(o["h"], 0)
        || !plausible(o["pixels"], 1, 1000) || !plausible(o["align"], 0, 0xffff))
        return false;
    // QColor also parses colour names, so "red" is taken as well as "#ff0000"; text it cannot
    // parse gives an invalid colour.
    const QColor color(o["color"].toString());
    if (!color.isValid())
        return false;
    item.text = o["text"].toString();
    item.rect = QRectF(o["x"].toDouble(), o["y"].toDouble(), o["w"].toDouble(), o["h"].toDouble());
    item.alignment = o["align"].toInt();
    item.font = reportFont(o["family"].toString(), o["pixels"].toInt(), o["bold"].toBool(), o["underline"].toBool());
    item.color = color;
    return true;
}

} // namespace

// Letter is 215.9 x 279.4 mm; less the margins that is 203.2 x 254 mm, and at 96/25.4 pixels per
// millimetre 768 x 960 design pixels.
QSizeF designSizeOf(const QPageSize& paper, QPageLayout::Orientation orientation)
{
    QSizeF mm = paper.size(QPageSize::Millimeter);
    // Turned before the margins come off, so the left and right margins apply to the sheet as it
    // is read: A4 landscape is 297 - 12.7 = 284.3 mm wide inside them.
    if (orientation == QPageLayout::Landscape)
        mm.transpose();
    const double perMM = kDesignDpi / kMMPerInch;
    return {(mm.width() - kMarginLeftMM - kMarginRightMM) * perMM, (mm.height() - kMarginTopMM - kMarginBottomMM) * perMM};
}

QPageLayout reportPageLayout(const ReportPages& pages)
{
    // These margins must be the ones designSizeOf subtracts; otherwise the printable area and the
    // design size differ in shape and a scaled page no longer fits it.
    return QPageLayout(pages.pageSize, pages.orientation,
                       QMarginsF(kMarginLeftMM, kMarginTopMM, kMarginRightMM, kMarginBottomMM), QPageLayout::Millimeter);
}

const std::vector<QPageSize::PageSizeId>& reportPapers()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<QPageSize::PageSizeId> papers{QPageSize::A4, QPageSize::Letter, QPageSize::Legal,
                                                           QPageSize::A3};
    return papers;
}

QString reportPaperName(QPageSize::PageSizeId paper)
{
    // key() is a fixed identifier, while name() is text for display. The page setup is stored
    // under this value, so it must not vary with the user's language.
    return QPageSize::key(paper);
}

std::optional<QPageSize::PageSizeId> reportPaperNamed(const QString& name)
{
    // An empty or unknown name matches no paper; rememberedPageSetup relies on that to keep its
    // fallback.
    for (const QPageSize::PageSizeId paper : reportPapers())
        if (name.compare(reportPaperName(paper), Qt::CaseInsensitive) == 0)
            return paper;
    return std::nullopt;
}

QFont withoutLigatures(QFont font)
{
    // The flag is added with OR, so other strategy flags already set on the font survive.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

QFont reportFont(const QString& family, int pixels, bool bold, bool underline)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    // Measured as it is drawn: a label's width and a cut path hold for the text on the page.
    return withoutLigatures(font);
}

QPageSize defaultPaper()
{
    return QPageSize(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                       : QPageSize::A4);
}

void paintReportPage(QPainter& painter, const ReportPage& page, const QSizeF& designSize, const QRectF& target)
{
    if (designSize.width() <= 0)
        return;
    // One factor, taken from the width, serves both directions, so `target` should have the
    // proportions of the design size. A Letter page 768 wide on a 9600 pixel target gives 12.5,
    // and a 16 pixel font is drawn 200 device pixels high.
    const double scale = target.width() / designSize.width();
    // Paired with restore() below: the same painter draws page after page, and without it the
    // scales would multiply.
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    for (const auto& item : page) {
        // Drawn as typed, whatever font the item came with (a loaded report's too).
        painter.setFont(withoutLigatures(item.font));
        painter.setPen(item.color);
        // Text wider than its box runs on past the edge instead of being cut, and a line break in
        // it does not start a new line.
        painter.drawText(item.rect, item.alignment | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, item.text);
    }
    painter.restore();
}

void saveReportFile(const ReportPages& pages, const QString& path)
{
    QJsonArray jsonPages;
    for (const auto& page : pages.pages) {
        QJsonArray items;
        for (const auto& item : page)
            items.append(itemToJson(item));
        jsonPages.append(items);
    }
    // The paper is stored upright, in points, with its turn kept apart in "orientation". Sizes
    // rather than a name let a printer's own paper be saved too.
    const QSizeF paper = pages.pageSize.size(QPageSize::Point);
    // The report's `name` is not among the keys, so after loading it is empty and a suggested file
    // name falls back to the title.
    const QJsonObject root{
        {"format", kFormatName},
        {"version", kFormatVersion},
        {"title", pages.title},
        {"paperWidthPt", paper.width()},
        {"paperHeightPt", paper.height()},
        {"orientation", pages.orientation == QPageLayout::Landscape ? "landscape" : "portrait"},
        {"designWidth", pages.designSize.width()},
        {"designHeight", pages.designSize.height()},
        {"pages", jsonPages},
    };
    writeWhole(path, QJsonDocument(root).toJson(QJsonDocument::Compact));
}

ReportPages loadReportFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail(path, QStringLiteral("not a Tessaly report"));
    const QJsonObject root = document.object();
    if (root["format"].toString() != QLatin1String(kFormatName))
        fail(path, QStringLiteral("not a Tessaly report"));
    // A missing or non-numeric version becomes -1 and is refused like an unsupported one.
    if (root["version"].toInt(-1) != kFormatVersion)
        fail(path, QStringLiteral("report format version %1 is not supported").arg(root["version"].toVariant().toString()));
    // The lower bound of 1 also keeps paintReportPage from dividing by a design width of zero.
    if (!plausible(root["paperWidthPt"], 1) || !plausible(root["paperHeightPt"], 1) || !plausible(root["designWidth"], 1)
        || !plausible(root["designHeight"], 1) || !root["pages"].isArray() || !root["title"].isString())
        fail(path, QStringLiteral("damaged report: its page size is missing or invalid"));

    // Files written before pages could be turned have no orientation: they are upright.
    const QJsonValue orientation = root["orientation"];
    if (!orientation.isUndefined() && orientation != QJsonValue("portrait") && orientation != QJsonValue("landscape"))
        fail(path, QStringLiteral("damaged report: its orientation is neither portrait nor landscape"));

    ReportPages result;
    result.title = root["title"].toString();
    result.orientation = orientation == QJsonValue("landscape") ? QPageLayout::Landscape : QPageLayout::Portrait;
    result.pageSize = QPageSize(QSizeF(root["paperWidthPt"].toDouble(), root["paperHeightPt"].toDouble()), QPageSize::Point);
    result.designSize = QSizeF(root["designWidth"].toDouble(), root["designHeight"].toDouble());
    const QJsonArray pages = root["pages"].toArray();
    if (pages.isEmpty())
        fail(path, QStringLiteral("damaged report: it has no pages"));
    // A page without texts is valid and loads as a blank page. Messages count pages and texts from
    // 1. Since `result` is local, a fault on a late page hands nothing to the caller.
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (!pages[p].isArray())
            fail(path, QStringLiteral("damaged report: page %1 is invalid").arg(p + 1));
        const QJsonArray items = pages[p].toArray();
        ReportPage page;
        page.reserve(static_cast<std::size_t>(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            ReportTextItem item;
            if (!itemFromJson(items[i], item))
                fail(path, QStringLiteral("damaged report: text %1 of page %2 is invalid").arg(i + 1).arg(p + 1));
            page.push_back(std::move(item));
        }
        result.pages.push_back(std::move(page));
    }
    return result;
}

void writeReportPdf(const ReportPages& pages, const QString& path)
{
    if (pages.empty())
        fail(path, QStringLiteral("the report has no pages"));
    QByteArray pdf;
    QBuffer file(&pdf);
    file.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and the writer before the buffer is read, so `pdf`
        // holds the finished document, including what is written on closing.
        QPdfWriter writer(&file);
        writer.setTitle(pages.title);
        writer.setCreator(QStringLiteral("Tessaly"));
        // Set before the painter begins and before the size is read below, since both depend on
        // the layout.
        writer.setPageLayout(reportPageLayout(pages));
        QPainter painter;
        if (!painter.begin(&writer))
            fail(path, QStringLiteral("the PDF cannot be started"));
        // The writer's size is that of the area inside the margins, and its origin is that area's
        // top left, so the target starts at 0, 0.
        const QRectF target(0, 0, writer.width(), writer.height());
        for (std::size_t i = 0; i < pages.pages.size(); ++i) {
            // begin() has already opened the first page, so three pages need two calls; calling it
            // for the first as well would put a blank page in front.
            if (i > 0)
                writer.newPage();
            paintReportPage(painter, pages.pages[i], pages.designSize, target);
        }
        painter.end();
    }
    file.close();
    // The path is touched only now, so a failure while rendering leaves an existing file as it
    // was.
    writeWhole(path, pdf);
}
