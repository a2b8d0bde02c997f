// The report preview window and the progress window of a report being prepared.
#pragma once
#include "platform_export.h"
#include "platform/report/Report.h"
#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <map>
#include <memory>
#include <vector>

class QAbstractScrollArea;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class TfrxPageView;
class TFlowLayout;

// The preview window: the prepared pages one under the other in a scrolling view, with print, PDF
// export, zoom, page navigation and find. Only the pages in sight are drawn, and only a few are
// kept drawn, so a report of thousands of pages opens at once and stays small.
class PLATFORM_EXPORT TfrxPreviewForm : public QDialog {
public:
    explicit TfrxPreviewForm(TfrxReport* report, QWidget* parent = nullptr);
    ~TfrxPreviewForm() override;

    int CurrentPage() const { return FCurrent; }  // 0-based
    void SetCurrentPage(int index);
    double Zoom() const { return FZoom; }
    void SetZoom(double zoom);
    // Finds the next match of text (case-insensitive) in page order, wrapping round, and marks it
    // on its page, which becomes current. Tells the user when it is nowhere.
    bool Find(const QString& text);
    int MatchPage() const { return FMatchPage; }     // -1: nothing marked
    int MatchIndex() const { return FMatchIndex; }   // among the matches on that page
    QRectF MatchRect() const { return FMatchRect; }  // mm on the page
    int ToolRows() const;                            // rows of the tool bar at the window's width
    void RefreshPages();                             // re-reads the report's prepared pages

    QPushButton* Button(const QString& caption) const;
    QLineEdit* FindEdit() const { return FFindEdit; }
    int PageCount() const;
    QSize PageSize() const;        // of every page at the current zoom, in pixels
    int PageTop(int index) const;  // in the view's scrolled coordinates
    QPixmap PageImage(int index);  // the page as drawn in the view
    int CachedPages() const { return int(FCache.size()); }
    QAbstractScrollArea* ScrollArea() const;
    QString StatusText() const;

private:
    friend class TfrxPageView;
    static QString StatusOf(int page, int pages, double zoom);
    void UpdateStatus();
    void FitToContent();
    void ExportPdf();
    void Scrolled(int value);
    void Relayout();
    std::vector<QRectF> MatchesOn(int page, const QString& needle) const;
    void ShowMatch(int page, int index, const QRectF& rect, const QString& needle);

    TfrxReport* FReport;
    TfrxPageView* FView = nullptr;
    QLabel* FStatus = nullptr;
    QLineEdit* FFindEdit = nullptr;
    TFlowLayout* FBar = nullptr;
    int FMatchPage = -1, FMatchIndex = -1;
    QRectF FMatchRect;
    QString FMatchText;
    std::vector<QPushButton*> FButtons;
    std::map<int, QPixmap> FCache;  // drawn pages by index, the ones last in sight
    int FCurrent = 0;
    double FZoom = 1.0;
    bool FScrolling = false;  // the page is being brought into view by code
};

// A progress window for long report work. It appears only when the work lasts and there is a
// screen to show it on; its Cancel stops the work silently (Abort).
class PLATFORM_EXPORT TfrxProgress {
public:
    TfrxProgress(const QString& label, QWidget* parent = nullptr);
    ~TfrxProgress();
    void Step(int done, int total);

private:
    std::unique_ptr<QProgressDialog> FDialog;
    QElapsedTimer FLast;  // since the window was last brought up to date
};
