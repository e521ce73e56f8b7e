#pragma once

#include "report/ReportPages.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QRadioButton;
class QPushButton;
class QScrollArea;
class QAction;

/** The report pack's printer object: the captions of its preview and progress windows. */
class TQRPrinter {
public:
    QString PreviewCaption = QStringLiteral("Preview");
    QString ProgressCaption = QStringLiteral("Progress");
};

/** The one printer object of the program, created on first use. */
TQRPrinter& QRPrinter();

/** The window shown while pages are built or printed; not modal, so the frame stays usable. */
class TQRProgressForm : public QDialog {
    Q_OBJECT
public:
    TQRProgressForm(const QString& reportTitle, QWidget* parent = nullptr);
    void setProgress(int rows, int pages);
    bool cancelled() const { return FCancelled; }

    QLabel* lblTitle;
    QLabel* lblProgress;
    QPushButton* btnCancel;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool FCancelled = false;
};

/** One page drawn as paper on the screen at a zoom. */
class TQRPageView : public QWidget {
    Q_OBJECT
public:
    explicit TQRPageView(const ReportPages& pages, QWidget* parent = nullptr);
    void setPage(int index);
    void setZoom(double zoom);
    int page() const { return FPage; }
    double zoom() const { return FZoom; }
    /** The size of the paper on the screen at zoom 1. */
    QSizeF paperPixels() const;
    void pagesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ReportPages& FPages;
    int FPage = 0;
    double FZoom = 1.0;
};

/** The page setup of the preview: the paper and which way it is turned. */
class TQRPageSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TQRPageSetupDialog(const PageSetup& setup, QWidget* parent = nullptr);
    PageSetup setup() const;

    QComboBox* cbPaper;
    QRadioButton* rbPortrait;
    QRadioButton* rbLandscape;

private:
    QPageSize FCustomPaper;
};

/**
 * The page setup the previews start from: the one last chosen, as kept in the user's settings,
 * else `fallback` upright. A setting that names no paper offered is passed over.
 */
PageSetup rememberedPageSetup(const QPageSize& fallback);
/** Keeps `setup` in the user's settings for the next previews. */
void rememberPageSetup(const PageSetup& setup);

/** The modal preview: zoom, page navigation, page setup, print, save and load, PDF. */
class TQRPreview : public QDialog {
    Q_OBJECT
public:
    TQRPreview(ReportPages& pages, QWidget* parent = nullptr);

    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void zoomIn();
    void zoomOut();
    void zoomToWidth();
    void zoomToFit();
    void print();
    void save();
    void load();
    void savePdf();
    /** Asks for a paper and orientation and, unless cancelled, applies them. */
    void pageSetup();

    /**
     * How the report is built again for another page setup; false when it was not (cancelled).
     * Without one, or once a saved report is loaded in its place, Page Setup is not offered.
     */
    void setRelayout(std::function<bool(const PageSetup&)> relayout);
    /** Builds the report for `setup`, shows the new pages and remembers the choice; false when not built. */
    bool applyPageSetup(const PageSetup& setup);

    /** Loads a report file into the preview; a bad file shows its fault and keeps the pages. */
    bool loadFrom(const QString& path);

    TQRPageView* pageView;
    QLabel* lblPage;
    QAction *actFirst, *actPrior, *actNext, *actLast, *actZoomIn, *actZoomOut, *actFitWidth, *actFitPage, *actPrint,
        *actSave, *actLoad, *actPdf, *actPageSetup, *actClose;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePage();
    void applyZoom(double zoom);
    void refit();

    ReportPages& FPages;
    std::function<bool(const PageSetup&)> FRelayout;
    QScrollArea* FScroll;
    enum class Fit { None, Width, Page } FFit = Fit::Page;
};

/**
 * Prints the pages on the default printer without a dialog, in a job named after the report's
 * title. Without a printer it offers to save a PDF instead. False when nothing was printed.
 */
bool printReportPages(const ReportPages& pages, QWidget* parent);

/** The file a saved copy of `pages` is offered as: its name made a file name, in the last folder used. */
QString suggestedReportName(const ReportPages& pages, const char* extension);

/** Asks for a PDF file name and writes the pages there; a failure is shown. False when not written. */
bool saveReportPdfAs(const ReportPages& pages, QWidget* parent);
