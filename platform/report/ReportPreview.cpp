#include "ReportPreview.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr double kScreenDpi = 96.0;
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;
}

TfrxPreviewForm::TfrxPreviewForm(TfrxReport* report, QWidget* parent) : QDialog(parent), FReport(report)
{
    setWindowTitle(report->ReportTitle.isEmpty() ? QStringLiteral("Vista previa") : report->ReportTitle);
    FZoom = std::clamp(report->PreviewOptions.Zoom, kMinZoom, kMaxZoom);

    auto* root = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    root->addLayout(bar);
    const TfrxPreviewButtons shown = report->PreviewOptions.Buttons;
    auto add = [&](const QString& caption, auto handler, TfrxPreviewButtons needs = 0) {
        if (needs && !(shown & needs))
            return;
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [handler]() { Guard(handler); });
        bar->addWidget(b);
        FButtons.push_back(b);
    };
    add(QStringLiteral("Imprimir"), [this] { FReport->Print(this); }, pbPrint);
    add(QStringLiteral("Exportar a PDF"), [this] { ExportPdf(); }, pbExport | pbExportQuick);
    add(QStringLiteral("Configurar página"), [] {
        TPrinterSetupDialog setup;
        setup.Execute(nullptr);
    }, pbPageSetup);
    add(QStringLiteral("Acercar"), [this] { SetZoom(FZoom * kZoomStep); }, pbZoom);
    add(QStringLiteral("Alejar"), [this] { SetZoom(FZoom / kZoomStep); }, pbZoom);
    add(QStringLiteral("Primera"), [this] { SetCurrentPage(0); }, pbNavigator);
    add(QStringLiteral("Anterior"), [this] { SetCurrentPage(FCurrent - 1); }, pbNavigator);
    add(QStringLiteral("Siguiente"), [this] { SetCurrentPage(FCurrent + 1); }, pbNavigator);
    add(QStringLiteral("Última"), [this] { SetCurrentPage(int(FImages.size()) - 1); }, pbNavigator);
    FFindEdit = new QLineEdit(this);
    FFindEdit->setPlaceholderText(QStringLiteral("Texto a buscar"));
    FFindEdit->setVisible(shown & pbFind);
    bar->addWidget(FFindEdit);
    add(QStringLiteral("Buscar"), [this] { Find(FFindEdit->text()); }, pbFind);
    QObject::connect(FFindEdit, &QLineEdit::returnPressed, this, [this] { Guard([this] { Find(FFindEdit->text()); }); });
    FStatus = new QLabel(this);
    bar->addWidget(FStatus);
    bar->addStretch();
    add(QStringLiteral("Cerrar"), [this] { reject(); });

    FScroll = new QScrollArea(this);
    FScroll->setWidgetResizable(true);
    FScroll->setBackgroundRole(QPalette::Dark);
    FPagesHost = new QWidget;
    FPagesLayout = new QVBoxLayout(FPagesHost);
    FPagesLayout->setAlignment(Qt::AlignHCenter);
    FPagesLayout->setSpacing(12);
    FScroll->setWidget(FPagesHost);
    root->addWidget(FScroll, 1);
    QObject::connect(FScroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this](int value) { Guard([&] { Scrolled(value); }); });
    resize(900, 700);
    RefreshPages();
}

void TfrxPreviewForm::RefreshPages()
{
    for (QLabel* l : FImages)
        delete l;
    FImages.clear();
    for (size_t i = 0; i < FReport->PreparedPages().size(); ++i) {
        auto* l = new QLabel(FPagesHost);
        l->setAlignment(Qt::AlignCenter);
        FPagesLayout->addWidget(l);
        FImages.push_back(l);
    }
    FCurrent = std::clamp(FCurrent, 0, std::max(0, int(FImages.size()) - 1));
    RenderAll();
}

void TfrxPreviewForm::RenderAll()
{
    const auto& pages = FReport->PreparedPages();
    for (size_t i = 0; i < FImages.size(); ++i) {
        const QPixmap pm = QPixmap::fromImage(RenderPageToImage(pages[i], kScreenDpi * FZoom));
        FImages[i]->setPixmap(pm);
        FImages[i]->setFixedSize(pm.size());
    }
    UpdateStatus();
}

void TfrxPreviewForm::SetZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == FZoom)
        return;
    FZoom = zoom;
    RenderAll();
    SetCurrentPage(FCurrent);
}

void TfrxPreviewForm::SetCurrentPage(int index)
{
    if (FImages.empty())
        return;
    FCurrent = std::clamp(index, 0, int(FImages.size()) - 1);
    FPagesLayout->activate();
    FScrolling = true;
    FScroll->verticalScrollBar()->setValue(FImages[size_t(FCurrent)]->y());
    FScrolling = false;
    UpdateStatus();
}

// Scrolling by hand makes current the page that fills the middle of the view.
void TfrxPreviewForm::Scrolled(int value)
{
    if (FScrolling || FImages.empty())
        return;
    const int middle = value + FScroll->viewport()->height() / 2;
    int page = 0;
    for (size_t i = 0; i < FImages.size(); ++i)
        if (FImages[i]->y() <= middle)
            page = int(i);
    if (page != FCurrent) {
        FCurrent = page;
        UpdateStatus();
    }
}

bool TfrxPreviewForm::Find(const QString& text)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return false;
    const auto& pages = FReport->PreparedPages();
    const int n = int(pages.size());
    for (int k = 1; k <= n; ++k) {
        const int i = (FCurrent + k) % n;
        for (const QString& t : pages[size_t(i)].Texts())
            if (t.contains(needle, Qt::CaseInsensitive)) {
                SetCurrentPage(i);
                return true;
            }
    }
    ShowMessage(QStringLiteral("No se encontró el texto «%1» en el reporte.").arg(needle));
    return false;
}

QPushButton* TfrxPreviewForm::Button(const QString& caption) const
{
    for (QPushButton* b : FButtons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

QString TfrxPreviewForm::StatusText() const { return FStatus->text(); }

void TfrxPreviewForm::UpdateStatus()
{
    FStatus->setText(QStringLiteral("Página %1 de %2 · %3 %")
                         .arg(FImages.empty() ? 0 : FCurrent + 1)
                         .arg(FImages.size())
                         .arg(qRound(FZoom * 100)));
}

void TfrxPreviewForm::ExportPdf()
{
    TfrxPDFExport* e = FReport->PDFExport();
    QString file = e ? e->FileName : QString();
    if (!e || e->ShowDialog || file.isEmpty()) {
        file = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar a PDF"), file,
                                            QStringLiteral("Documentos PDF (*.pdf)"));
        if (file.isEmpty())
            return;
    }
    FReport->ExportToPdf(file);
}
