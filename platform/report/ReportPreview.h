#pragma once
#include "Report.h"
#include <QDialog>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The preview window: the prepared pages as images in a scroll area, with print, PDF export,
// zoom, page navigation and find.
class TfrxPreviewForm : public QDialog {
public:
    explicit TfrxPreviewForm(TfrxReport* report, QWidget* parent = nullptr);

    int CurrentPage() const { return FCurrent; }   // 0-based
    void SetCurrentPage(int index);
    double Zoom() const { return FZoom; }
    void SetZoom(double zoom);
    // Finds text (case-insensitive) on the pages after the current one, wrapping round; the page
    // found becomes current. Tells the user when it is nowhere.
    bool Find(const QString& text);
    void RefreshPages();                           // re-reads the report's prepared pages

    QPushButton* Button(const QString& caption) const;
    QLineEdit* FindEdit() const { return FFindEdit; }
    QLabel* PageImage(int index) const { return FImages.at(size_t(index)); }
    QScrollArea* ScrollArea() const { return FScroll; }
    QString StatusText() const;

private:
    void RenderAll();
    void UpdateStatus();
    void ExportPdf();
    void Scrolled(int value);

    TfrxReport* FReport;
    QScrollArea* FScroll = nullptr;
    QWidget* FPagesHost = nullptr;
    QVBoxLayout* FPagesLayout = nullptr;
    QLabel* FStatus = nullptr;
    QLineEdit* FFindEdit = nullptr;
    std::vector<QPushButton*> FButtons;
    std::vector<QLabel*> FImages;
    int FCurrent = 0;
    double FZoom = 1.0;
    bool FScrolling = false;   // the page is being brought into view by code
};
