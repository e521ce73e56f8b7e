/*
 * Shows built report pages in a preview window and lets the user page, zoom, print, save, load,
 * export and lay them out again. Toolbar actions run their handlers through runCommand; the
 * handlers change the page view or the shared pages, and updatePage then brings the page label and
 * the enabled actions into line. The page view keeps its page index and zoom within range, and
 * whoever replaces the pages must let it recompute before it paints. Printing and building report
 * through a modeless progress window whose Cancel only sets a flag, which the working loop has to
 * ask for.
 */
#include "report/ReportWindows.h"

#include "ui/Command.h"
#include "ui/ModalDialog.h"
#include "ui/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr int kPaperGap = 12; // the gray around the paper, screen pixels
const QString kReportFilter = QStringLiteral("Tessaly reports (*.tqr)");
const QString kPdfFilter = QStringLiteral("PDF files (*.pdf)");

// An empty path, from a cancelled file dialog, stays empty so that the callers can still recognise
// it. "list" becomes "list.tqr", while "LIST.TQR" is kept as typed.
QString withSuffix(QString path, const QString& suffix)
{
    if (!path.isEmpty() && !path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    return path;
}

const QString kPaperKey = QStringLiteral("report/paper");
const QString kOrientationKey = QStringLiteral("report/orientation");

} // namespace

QString suggestedReportName(const ReportPages& pages, const char* extension)
{
    // Named after what it shows, the list's caption, in the folder a file was last chosen in.
    QString base = fileNameOf(pages.name.isEmpty() ? pages.title : pages.name);
    // Covers pages with neither a name nor a title, which would otherwise suggest a bare
    // extension.
    if (base.isEmpty())
        base = QStringLiteral("report");
    return QDir(lastFolder()).filePath(base + QLatin1String(extension));
}

// The two settings are read independently: a missing or unknown paper leaves `fallback`, and
// anything but "landscape" leaves portrait.
PageSetup rememberedPageSetup(const QPageSize& fallback)
{
    PageSetup setup{fallback, QPageLayout::Portrait};
    TessalySettings settings;
    if (const auto paper = reportPaperNamed(settings.value(kPaperKey).toString()))
        setup.paper = QPageSize(*paper);
    if (settings.value(kOrientationKey).toString() == QLatin1String("landscape"))
        setup.orientation = QPageLayout::Landscape;
    return setup;
}

void rememberPageSetup(const PageSetup& setup)
{
    TessalySettings settings;
    // Only a paper that rememberedPageSetup can find again is stored. Choosing a printer's own
    // size keeps the paper remembered earlier, while the orientation is still updated.
    if (reportPaperNamed(reportPaperName(setup.paper.id())))
        settings.setValue(kPaperKey, reportPaperName(setup.paper.id()));
    settings.setValue(kOrientationKey,
                      setup.orientation == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
}

TQRPageSetupDialog::TQRPageSetupDialog(const PageSetup& setup, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Page Setup"));
    setModal(true);
    keepModalDialogShown(*this);
    cbPaper = new QComboBox(this);
    for (const QPageSize::PageSizeId paper : reportPapers())
        cbPaper->addItem(QPageSize::name(paper), int(paper));
    // A printer's own paper that is none of those offered stays choosable as it is.
    if (cbPaper->findData(int(setup.paper.id())) < 0)
        cbPaper->insertItem(0, setup.paper.name(), int(setup.paper.id()));
    // Looked up again after the possible insertion, which puts the extra paper at index 0 and
    // shifts the others by one.
    cbPaper->setCurrentIndex(cbPaper->findData(int(setup.paper.id())));
    // Both buttons share the dialog as parent, which makes them exclusive without a button group.
    rbPortrait = new QRadioButton(tr("&Portrait"), this);
    rbLandscape = new QRadioButton(tr("&Landscape"), this);
    (setup.orientation == QPageLayout::Landscape ? rbLandscape : rbPortrait)->setChecked(true);

    auto* orientation = new QVBoxLayout;
    orientation->addWidget(rbPortrait);
    orientation->addWidget(rbLandscape);
    auto* form = new QFormLayout;
    form->addRow(tr("P&aper:"), cbPaper);
    form->addRow(tr("Orientation:"), orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The size hint is right only once the layout holds its rows and buttons, so the size is fixed
    // last.
    setFixedSize(sizeHint());
    // Kept whole because the combo box stores only the id, and the id Custom says nothing about
    // the paper's measurements.
    FCustomPaper = setup.paper;
}

PageSetup TQRPageSetupDialog::setup() const
{
    const auto id = static_cast<QPageSize::PageSizeId>(cbPaper->currentData().toInt());
    // For a custom paper the size the dialog was opened with is handed back; building a QPageSize
    // from the id Custom would lose it.
    return {id == QPageSize::Custom ? FCustomPaper : QPageSize(id),
            rbLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait};
}

TQRPrinter& QRPrinter()
{
    // One object for the whole program, made on the first call. The windows read their captions
    // from it when they are constructed, so a later change shows only in windows opened
    // afterwards.
    static TQRPrinter printer;
    return printer;
}

TQRProgressForm::TQRProgressForm(const QString& reportTitle, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QRPrinter().ProgressCaption);
    // Modeless, because the work goes on in the caller's own loop while this window is shown;
    // exec() would block that loop.
    setModal(false);
    lblTitle = new QLabel(tr("Building: %1").arg(reportTitle), this);
    lblTitle->setTextFormat(Qt::PlainText); // the title holds a list's caption
    lblProgress = new QLabel(tr("Starting..."), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    // A click stops nothing by itself: the flag takes effect when the loop next processes events
    // and asks. Disabling the button shows that the click has been taken.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        FCancelled = true;
        btnCancel->setEnabled(false);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addWidget(lblProgress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

void TQRProgressForm::setProgress(int rows, int pages)
{
    lblProgress->setText(tr("%1 rows on %2 pages").arg(rows).arg(pages));
}

void TQRProgressForm::closeEvent(QCloseEvent* event)
{
    // Closing the progress window is a Cancel; the builder ends the window itself.
    FCancelled = true;
    // The window stays up until its owner destroys it, so the running loop can go on setting its
    // text.
    event->ignore();
}

TQRPageView::TQRPageView(const ReportPages& pages, QWidget* parent) : QWidget(parent), FPages(pages)
{
    setAutoFillBackground(false);
    pagesChanged();
}

// The whole sheet, margins included, in design pixels at zoom 1. Letter, 8.5 x 11 inches, gives
// 816 x 1056, or 1056 x 816 when turned.
QSizeF TQRPageView::paperPixels() const
{
    QSizeF inches = FPages.pageSize.size(QPageSize::Inch);
    if (FPages.orientation == QPageLayout::Landscape)
        inches.transpose();
    return {inches.width() * kDesignDpi, inches.height() * kDesignDpi};
}

// Has to follow a change to the pages, because paintEvent indexes them with FPage unchecked. It
// also sets the widget's size, from which the scroll area works out its scroll bars.
void TQRPageView::pagesChanged()
{
    // With 5 pages, index 7 becomes 4. With no pages the upper bound is max(0, -1) = 0, so the
    // index rests at 0.
    FPage = std::clamp(FPage, 0, std::max(0, static_cast<int>(FPages.pages.size()) - 1));
    const QSizeF paper = paperPixels() * FZoom;
    setFixedSize(static_cast<int>(paper.width()) + 2 * kPaperGap, static_cast<int>(paper.height()) + 2 * kPaperGap);
    update();
}

// Takes an index outside the range and lets pagesChanged clamp it, so the paging commands can add
// or subtract one without checking.
void TQRPageView::setPage(int index)
{
    FPage = index;
    pagesChanged();
}

void TQRPageView::setZoom(double zoom)
{
    FZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    pagesChanged();
}

void TQRPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const QSizeF paper = paperPixels() * FZoom;
    const QRectF sheet(kPaperGap, kPaperGap, paper.width(), paper.height());
    // The shadow goes down before the sheet, which then covers all of it but a strip at the right
    // and bottom.
    painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 90));
    painter.fillRect(sheet, Qt::white);
    if (FPages.pages.empty())
        return;
    // Places the printable area inside the sheet. Letter at zoom 1 has its sheet at 12, 12, and
    // the margins of 24 and 48 pixels put the texts at 36, 60; with 768 pixels of width, 24 remain
    // on the right.
    const double perMM = kDesignDpi / 25.4 * FZoom;
    const QRectF printable(sheet.left() + kMarginLeftMM * perMM, sheet.top() + kMarginTopMM * perMM,
                           FPages.designSize.width() * FZoom, FPages.designSize.height() * FZoom);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintReportPage(painter, FPages.pages[static_cast<std::size_t>(FPage)], FPages.designSize, printable);
}

TQRPreview::TQRPreview(ReportPages& pages, QWidget* parent) : QDialog(parent), FPages(pages)
{
    setWindowTitle(QRPrinter().PreviewCaption);
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Makes a toolbar action and ties it to a member function. The connection copies `handler`,
    // since it runs long after this lambda's arguments are gone.
    const auto add = [&](const QString& text, const QKeySequence& key, void (TQRPreview::*handler)()) {
        QAction* action = toolbar->addAction(text);
        action->setShortcut(key);
        action->setToolTip(key.isEmpty() ? text : text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + ')');
        // Every command runs through the one error handler, as the frame's commands do.
        connect(action, &QAction::triggered, this, [this, handler] { runCommand(this, [this, handler] { (this->*handler)(); }); });
        return action;
    };
    actFitPage = add(tr("Whole Page"), QKeySequence(Qt::CTRL | Qt::Key_0), &TQRPreview::zoomToFit);
    actFitWidth = add(tr("Page Width"), QKeySequence(Qt::CTRL | Qt::Key_9), &TQRPreview::zoomToWidth);
    actZoomIn = add(tr("Zoom In"), QKeySequence::ZoomIn, &TQRPreview::zoomIn);
    actZoomOut = add(tr("Zoom Out"), QKeySequence::ZoomOut, &TQRPreview::zoomOut);
    toolbar->addSeparator();
    actFirst = add(tr("First"), QKeySequence(Qt::CTRL | Qt::Key_Home), &TQRPreview::firstPage);
    actPrior = add(tr("Prior"), QKeySequence(Qt::Key_PageUp), &TQRPreview::priorPage);
    lblPage = new QLabel(this);
    lblPage->setMinimumWidth(110);
    lblPage->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(lblPage);
    actNext = add(tr("Next"), QKeySequence(Qt::Key_PageDown), &TQRPreview::nextPage);
    actLast = add(tr("Last"), QKeySequence(Qt::CTRL | Qt::Key_End), &TQRPreview::lastPage);
    toolbar->addSeparator();
    actPrint = add(tr("Print"), QKeySequence::Print, &TQRPreview::print);
    actSave = add(tr("Save..."), QKeySequence::Save, &TQRPreview::save);
    actLoad = add(tr("Load..."), QKeySequence::Open, &TQRPreview::load);
    actPdf = add(tr("Save as PDF..."), QKeySequence(), &TQRPreview::savePdf);
    toolbar->addSeparator();
    actPageSetup = add(tr("Page Setup..."), QKeySequence(), &TQRPreview::pageSetup);
    toolbar->addSeparator();
    actClose = toolbar->addAction(tr("Close"));
    // Closing goes straight to accept() without runCommand.
    connect(actClose, &QAction::triggered, this, &QDialog::accept);

    // Made before updatePage() below, which asks it for the current page; the actions and the
    // label must exist by then too.
    pageView = new TQRPageView(FPages, this);
    FScroll = new QScrollArea(this);
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FScroll->setBackgroundRole(QPalette::Dark);
    FScroll->setWidget(pageView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(FScroll, 1);
    resize(900, 700);
    updatePage();
}

// Must be called after a change to the page index, the number of pages or FRelayout, as the label
// and the actions do not follow by themselves.
void TQRPreview::updatePage()
{
    const int count = static_cast<int>(FPages.pages.size());
    const int page = pageView->page();
    // Pages count from 1 for the user, and an empty report reads "Page 0 of 0". With one page the
    // index is 0 and 0 + 1 < 1 fails, so the four paging actions are off.
    lblPage->setText(tr("Page %1 of %2").arg(count == 0 ? 0 : page + 1).arg(count));
    actFirst->setEnabled(page > 0);
    actPrior->setEnabled(page > 0);
    actNext->setEnabled(page + 1 < count);
    actLast->setEnabled(page + 1 < count);
    const bool any = count > 0;
    actPrint->setEnabled(any);
    actSave->setEnabled(any);
    actPdf->setEnabled(any);
    actPageSetup->setEnabled(any && FRelayout != nullptr);
}

// Applies the chosen fit again after the window or the paper has changed size. With no fit chosen
// the zoom stays, and only the zoom actions are refreshed.
void TQRPreview::refit()
{
    if (FFit == Fit::Width)
        zoomToWidth();
    else if (FFit == Fit::Page)
        zoomToFit();
    else
        applyZoom(pageView->zoom());
}

// Supplies the function that builds the pages for a new setup; Page Setup stays disabled while
// there is none. updatePage() makes the change visible.
void TQRPreview::setRelayout(std::function<bool(const PageSetup&)> relayout)
{
    FRelayout = std::move(relayout);
    updatePage();
}

void TQRPreview::pageSetup()
{
    if (!FRelayout)
        return;
    TQRPageSetupDialog dialog({FPages.pageSize, FPages.orientation}, this);
    if (dialog.exec() == QDialog::Accepted)
        applyPageSetup(dialog.setup());
}

// Rebuilds the pages and returns whether that succeeded. `built` stays false when the function
// reports a cancel and also when it ends with an exception.
bool TQRPreview::applyPageSetup(const PageSetup& setup)
{
    if (!FRelayout)
        return false;
    bool built = false;
    runCommand(this, [this, &built, &setup] { built = FRelayout(setup); });
    // Runs whatever the outcome. A new layout can have fewer pages: standing on index 9 of 10
    // pages and getting 7, the view moves to index 6.
    pageView->pagesChanged();
    refit();
    updatePage();
    // A cancelled or failed layout is not remembered, so the next report opens with the last setup
    // that worked.
    if (built)
        rememberPageSetup(setup);
    return built;
}

void TQRPreview::applyZoom(double zoom)
{
    pageView->setZoom(zoom);
    // Compared with the zoom read back from the view, not with the argument, because setZoom
    // clamps: 7 x 1.25 asks for 8.75, gets 8, and Zoom In goes off.
    actZoomIn->setEnabled(pageView->zoom() < kMaxZoom);
    actZoomOut->setEnabled(pageView->zoom() > kMinZoom);
}

void TQRPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The available space has changed, so a page width or whole page fit is worked out afresh.
    refit();
}

void TQRPreview::firstPage()
{
    pageView->setPage(0);
    updatePage();
}

void TQRPreview::priorPage()
{
    pageView->setPage(pageView->page() - 1);
    updatePage();
}

void TQRPreview::nextPage()
{
    pageView->setPage(pageView->page() + 1);
    updatePage();
}

void TQRPreview::lastPage()
{
    // For an empty report this passes -1, which the view clamps to 0.
    pageView->setPage(static_cast<int>(FPages.pages.size()) - 1);
    updatePage();
}

void TQRPreview::zoomIn()
{
    // Dropping the fit first keeps the next resize from replacing the zoom the user has just
    // chosen.
    FFit = Fit::None;
    applyZoom(pageView->zoom() * kZoomStep);
}

void TQRPreview::zoomOut()
{
    FFit = Fit::None;
    applyZoom(pageView->zoom() / kZoomStep);
}

void TQRPreview::zoomToWidth()
{
    FFit = Fit::Width;
    // Room for the vertical scroll bar is set aside whether or not it is showing, so its
    // appearance does not force a horizontal one. A viewport of 880 with a bar of 16 leaves 880 -
    // 24 - 16 = 840, and Letter's 816 gives a zoom of about 1.03.
    const int available = FScroll->viewport()->width() - 2 * kPaperGap - FScroll->verticalScrollBar()->sizeHint().width();
    // At least 1 keeps the zoom positive in a tiny window; setZoom then raises it to the minimum.
    applyZoom(std::max(1, available) / pageView->paperPixels().width());
}

void TQRPreview::zoomToFit()
{
    FFit = Fit::Page;
    // Measured on the scroll area rather than its viewport, which shrinks while scroll bars are
    // showing although a fitted page needs none.
    const QSize available = FScroll->size() - QSize(2 * kPaperGap + 4, 2 * kPaperGap + 4);
    const QSizeF paper = pageView->paperPixels();
    // The tighter direction decides. With 872 x 632 available, Letter gives 1.07 across and 0.60
    // down, so 0.60 is used and the whole sheet shows.
    applyZoom(std::min(std::max(1, available.width()) / paper.width(), std::max(1, available.height()) / paper.height()));
}

void TQRPreview::print()
{
    printReportPages(FPages, this);
}

void TQRPreview::save()
{
    const QString path = withSuffix(QFileDialog::getSaveFileName(this, tr("Save Report"), suggestedReportName(FPages, ".tqr"), kReportFilter),
                                    QStringLiteral(".tqr"));
    rememberFolder(path);
    if (path.isEmpty())
        return;
    // A ReportFileError thrown here is left to the runCommand around the toolbar action.
    saveReportFile(FPages, path);
}

void TQRPreview::load()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load Report"), lastFolder(), kReportFilter);
    rememberFolder(path);
    if (!path.isEmpty())
        loadFrom(path);
}

bool TQRPreview::loadFrom(const QString& path)
{
    // A file that cannot be read is shown in the one error box, and the pages stay as they were.
    bool loaded = false;
    // The file is read into a local first and assigned only after it loaded completely, which is
    // what keeps the old pages on failure.
    runCommand(this, [this, &path, &loaded] {
        ReportPages pages = loadReportFile(path);
        FPages = std::move(pages);
        loaded = true;
    });
    if (!loaded)
        return false;
    // The loaded pages are laid out as they were saved: they are not built again for another paper.
    FRelayout = nullptr;
    // The index may point past the end of the loaded pages, so it is reset before anything paints;
    // the fit follows because the paper may differ too.
    pageView->setPage(0);
    refit();
    updatePage();
    return true;
}

void TQRPreview::savePdf()
{
    saveReportPdfAs(FPages, this);
}

// Returns true only when the PDF has been written. False means either a cancelled file dialog or a
// failed write, and the failure has gone through runCommand by then.
bool saveReportPdfAs(const ReportPages& pages, QWidget* parent)
{
    const QString path = withSuffix(
        QFileDialog::getSaveFileName(parent, QObject::tr("Save Report as PDF"), suggestedReportName(pages, ".pdf"), kPdfFilter),
        QStringLiteral(".pdf"));
    rememberFolder(path);
    if (path.isEmpty())
        return false;
    bool written = false;
    runCommand(parent, [&pages, &path, &written] {
        writeReportPdf(pages, path);
        written = true;
    });
    return written;
}

// Returns true when the pages were handed to the printer or, with no printer, saved as a PDF; an
// empty report, a cancel or a failure gives false.
bool printReportPages(const ReportPages& pages, QWidget* parent)
{
    if (pages.empty())
        return false;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() || QPrinterInfo::availablePrinters().isEmpty()) {
        const auto answer = QMessageBox::question(
            parent, QObject::tr("Print"),
            QObject::tr("No printer is installed, so the report cannot be printed.\n"
                        "Do you want to save it as a PDF file instead?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        return answer == QMessageBox::Yes && saveReportPdfAs(pages, parent);
    }

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(pages.title);
    // Set before the painter begins, so that the first page already has the right paper, turn and
    // margins.
    printer.setPageLayout(reportPageLayout(pages));
    TQRProgressForm progress(pages.title, parent);
    progress.show();
    QPainter painter;
    if (!painter.begin(&printer)) {
        showErrorBox(parent, QObject::tr("The printer %1 cannot be used.").arg(info.printerName()));
        return false;
    }
    // Read back from the printer, so it is the layout in force there. Only its size is used, as
    // the painter's origin is already the corner inside the margins. Letter at 1200 dots per inch
    // is 9600 pixels wide, a scale of 12.5.
    const QRectF target(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    for (std::size_t i = 0; i < pages.pages.size(); ++i) {
        progress.lblProgress->setText(QObject::tr("Printing page %1 of %2").arg(i + 1).arg(pages.pages.size()));
        // Printing runs on the interface thread, so without this the progress text would not
        // repaint and a click on Cancel would not arrive.
        QApplication::processEvents();
        // Asked before newPage(), so no further page is begun after a cancel, and abort() asks for
        // the job to be dropped.
        if (progress.cancelled()) {
            printer.abort();
            return false;
        }
        if (i > 0)
            printer.newPage();
        paintReportPage(painter, pages.pages[i], pages.designSize, target);
    }
    // Ending the painter completes the job.
    painter.end();
    return true;
}
