#pragma once

#include "report/ReportPages.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QLabel;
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

/** The modal preview: zoom, page navigation, print, save and load, PDF. */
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

    /** Loads a report file into the preview; a bad file shows its fault and keeps the pages. */
    bool loadFrom(const QString& path);

    TQRPageView* pageView;
    QLabel* lblPage;
    QAction *actFirst, *actPrior, *actNext, *actLast, *actZoomIn, *actZoomOut, *actFitWidth, *actFitPage, *actPrint,
        *actSave, *actLoad, *actPdf, *actClose;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updatePage();
    void applyZoom(double zoom);

    ReportPages& FPages;
    QScrollArea* FScroll;
    enum class Fit { None, Width, Page } FFit = Fit::Page;
};

/**
 * Prints the pages on the default printer without a dialog, in a job named after the report's
 * title. Without a printer it offers to save a PDF instead. False when nothing was printed.
 */
bool printReportPages(const ReportPages& pages, QWidget* parent);

/** Asks for a PDF file name and writes the pages there; a failure is shown. False when not written. */
bool saveReportPdfAs(const ReportPages& pages, QWidget* parent);
