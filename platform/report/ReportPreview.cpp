// The report preview: pages, navigation, search, the PDF export button and the progress window.
#include "ReportPreview.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// At zoom 1 a millimetre is 96 / 25.4 pixels, so a page 210 mm wide comes out 794 pixels wide.
constexpr double kScreenDpi = 96.0;
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;
constexpr int kGap = 12;          // pixels between pages and around them
// A limit on memory: each drawn page is a full pixmap whose size grows with the square of the
// zoom.
constexpr size_t kKeepDrawn = 8;  // pages kept drawn
}  // namespace

// The scrolling view: every page is a place of the same size; paint draws the ones in sight.
class TfrxPageView : public QAbstractScrollArea {
public:
    // The form is both the Qt parent, which deletes this view, and the source of page count, sizes
    // and pixmaps; the view holds no page data of its own.
    explicit TfrxPageView(TfrxPreviewForm* form) : QAbstractScrollArea(form), FForm(form)
    {
        setBackgroundRole(QPalette::Dark);
        viewport()->setBackgroundRole(QPalette::Dark);
        viewport()->setAutoFillBackground(true);
    }
    // Must run after any change of page count, zoom or viewport size, since painting trusts the
    // scroll values set here. Three pages 1123 pixels high give 12 + 3 * 1135 = 3417, so with an
    // 800 pixel viewport the bar runs from 0 to 2617. The sum is done in 64 bits and clamped
    // because scroll bars take int.
    void UpdateRanges()
    {
        const QSize page = FForm->PageSize();
        const int n = FForm->PageCount();
        const qint64 total = kGap + qint64(n) * (page.height() + kGap);
        verticalScrollBar()->setRange(0, int(std::clamp<qint64>(total - viewport()->height(), 0, INT_MAX)));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(40);
        horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * kGap - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        viewport()->update();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        UpdateRanges();
    }
    void paintEvent(QPaintEvent* e) override
    {
        Guard([&] {
            QPainter painter(viewport());
            const QSize page = FForm->PageSize();
            const int n = FForm->PageCount();
            if (n == 0 || page.height() <= 0)
                return;
            const int top = verticalScrollBar()->value();
            // A page narrower than the viewport is centred; a wider one keeps the gap at its left
            // and moves with the horizontal bar.
            const int x = std::max(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
            // Division finds the first page to look at without walking the earlier ones: with
            // pages 1123 high and top at 2000, (2000 - 12) / 1135 = 1.
            const int first = std::max(0, (top - kGap) / (page.height() + kGap));
            for (int i = first; i < n; ++i) {
                const int y = FForm->PageTop(i) - top;
                if (y > e->rect().bottom())
                    break;
                // The first page can lie wholly above the exposed area, for instance when the view
                // starts in the gap below it; skipping it avoids rendering a page nobody sees.
                if (y + page.height() < e->rect().top())
                    continue;
                painter.drawPixmap(x, y, FForm->PageImage(i));
            }
        });
    }

private:
    TfrxPreviewForm* FForm;
};

// The zoom is set first because page sizes depend on it, and RefreshPages and FitToContent come
// last because they use the status label, the view and the finished layout.
TfrxPreviewForm::TfrxPreviewForm(TfrxReport* report, QWidget* parent) : QDialog(parent), FReport(report)
{
    setWindowTitle(report->ReportTitle.isEmpty() ? QStringLiteral("Vista previa") : report->ReportTitle);
    FZoom = std::clamp(report->PreviewOptions.Zoom, kMinZoom, kMaxZoom);

    auto* root = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    root->addLayout(bar);
    const TfrxPreviewButtons shown = report->PreviewOptions.Buttons;
    // Adds a button when any one of the bits in needs is among the report's options; with needs
    // left at 0 the button is always made. The handler is copied into the connection because it
    // has to outlive this call.
    auto add = [&](const QString& caption, auto handler, TfrxPreviewButtons needs = 0) {
        if (needs && !(shown & needs))
            return;
        auto* b = new QPushButton(caption, this);
        // In a dialog, Enter would otherwise click an auto-default button while the user types in
        // the search box; here it only reaches returnPressed, which searches.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [handler]() { Guard(handler); });
        bar->addWidget(b);
        FButtons.push_back(b);
    };
    add(
        QStringLiteral("Imprimir"), [this] { FReport->Print(this); }, pbPrint);
    add(
        QStringLiteral("Exportar a PDF"), [this] { ExportPdf(); }, pbExport | pbExportQuick);
    add(
        QStringLiteral("Configurar página"),
        [] {
            TPrinterSetupDialog setup;
            setup.Execute(nullptr);
        },
        pbPageSetup);
    add(
        QStringLiteral("Acercar"), [this] { SetZoom(FZoom * kZoomStep); }, pbZoom);
    add(
        QStringLiteral("Alejar"), [this] { SetZoom(FZoom / kZoomStep); }, pbZoom);
    add(
        QStringLiteral("Primera"), [this] { SetCurrentPage(0); }, pbNavigator);
    add(
        QStringLiteral("Anterior"), [this] { SetCurrentPage(FCurrent - 1); }, pbNavigator);
    add(
        QStringLiteral("Siguiente"), [this] { SetCurrentPage(FCurrent + 1); }, pbNavigator);
    add(
        QStringLiteral("Última"), [this] { SetCurrentPage(PageCount() - 1); }, pbNavigator);
    FFindEdit = new QLineEdit(this);
    FFindEdit->setPlaceholderText(QStringLiteral("Texto a buscar"));
    FFindEdit->setObjectName(QStringLiteral("EdtBuscar"));
    FFindEdit->setAccessibleName(QStringLiteral("Texto a buscar"));
    FFindEdit->setMinimumWidth(FFindEdit->fontMetrics().averageCharWidth() * 16);  // never squeezed to a stub
    FFindEdit->setVisible(shown & pbFind);
    bar->addWidget(FFindEdit);
    add(
        QStringLiteral("Buscar"), [this] { Find(FFindEdit->text()); }, pbFind);
    QObject::connect(FFindEdit, &QLineEdit::returnPressed, this,
                     [this] { Guard([this] { Find(FFindEdit->text()); }); });
    FStatus = new QLabel(this);
    bar->addWidget(FStatus);
    bar->addStretch();
    add(QStringLiteral("Cerrar"), [this] { reject(); });

    FView = new TfrxPageView(this);
    FView->setObjectName(QStringLiteral("ScrPaginas"));
    FView->setAccessibleName(QStringLiteral("Páginas del reporte"));
    root->addWidget(FView, 1);
    QObject::connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this](int value) { Guard([&] { Scrolled(value); }); });
    RefreshPages();
    FitToContent();
}

// Wide enough for the buttons and a whole page at the opening zoom, as high as a page, within
// the screen.
void TfrxPreviewForm::FitToContent()
{
    // With no prepared pages the size is invalid, so a 600 by 400 area stands in for the page.
    const QSize page = PageSize().isValid() ? PageSize() : QSize(600, 400);
    const int frame = 2 * FView->frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FView);
    const QMargins m = layout()->contentsMargins();
    // Item 0 is the button row, the first thing the constructor adds to the root layout.
    const QSize tools = layout()->itemAt(0)->sizeHint();
    QSize want(std::max(tools.width(), page.width() + 2 * kGap + bar + frame) + m.left() + m.right(),
               tools.height() + layout()->spacing() + page.height() + 2 * kGap + frame + m.top() + m.bottom());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 0.9;
        // The order matters: the limit of 90% of the screen is applied first, then the layout's
        // minimum, so on a small screen the minimum wins.
        want = want.boundedTo(room).expandedTo(minimumSizeHint());
    }
    resize(want);
}

TfrxPreviewForm::~TfrxPreviewForm() = default;

int TfrxPreviewForm::PageCount() const { return int(FReport->PreparedPages().size()); }

// Converts the first page's millimetres to pixels at the current zoom and uses that size for every
// page. Each side is at least 1 pixel; without pages the result is an invalid QSize.
QSize TfrxPreviewForm::PageSize() const
{
    const auto& pages = FReport->PreparedPages();
    if (pages.empty())
        return QSize();
    const double dpi = kScreenDpi * FZoom;
    return QSize(std::max(1, int(std::lround(pages[0].Width / 25.4 * dpi))),
                 std::max(1, int(std::lround(pages[0].Height / 25.4 * dpi))));
}

// Position in the whole scrolled column, not in the viewport: with pages 1123 high, page 2 starts
// at 12 + 2 * 1135 = 2282.
int TfrxPreviewForm::PageTop(int index) const { return kGap + index * (PageSize().height() + kGap); }

// Renders on demand, from the view's paint event. The cache key is the page index alone, so
// whatever changes the zoom or the pages must clear FCache, or stale pictures would be shown.
QPixmap TfrxPreviewForm::PageImage(int index)
{
    if (const auto it = FCache.find(index); it != FCache.end())
        return it->second;
    // The pages farthest from this one are drawn again when they come back into sight.
    while (FCache.size() >= kKeepDrawn) {
        // Distance is counted in pages from the one requested: with 0 to 7 cached and 8 wanted,
        // page 0 goes.
        auto far = std::max_element(FCache.begin(), FCache.end(), [index](const auto& a, const auto& b) {
            return std::abs(a.first - index) < std::abs(b.first - index);
        });
        FCache.erase(far);
    }
    const QPixmap pm =
        QPixmap::fromImage(RenderPageToImage(FReport->PreparedPages()[size_t(index)], kScreenDpi * FZoom));
    FCache[index] = pm;
    return pm;
}

QAbstractScrollArea* TfrxPreviewForm::ScrollArea() const { return FView; }

// To be called when the prepared pages change: it drops the old pictures and brings the current
// page back into range, or to 0 when there are none.
void TfrxPreviewForm::RefreshPages()
{
    FCache.clear();
    FCurrent = std::clamp(FCurrent, 0, std::max(0, PageCount() - 1));
    // The page label is as wide as its widest text for these pages, so moving through them or
    // zooming never widens the window.
    FStatus->setFixedWidth(FStatus->fontMetrics().horizontalAdvance(StatusOf(PageCount(), PageCount(), kMaxZoom))
                           + FStatus->fontMetrics().averageCharWidth());
    Relayout();
}

void TfrxPreviewForm::Relayout()
{
    FView->UpdateRanges();
    UpdateStatus();
}

void TfrxPreviewForm::SetZoom(double zoom)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // At either limit the clamped value equals the current one, so a further zoom step costs no
    // redraw.
    if (zoom == FZoom)
        return;
    FZoom = zoom;
    FCache.clear();
    Relayout();
    // The old scroll offset was measured in the old page height, so the view is placed again at
    // the top of the current page.
    SetCurrentPage(FCurrent);
}

// Out-of-range indexes are clamped, which lets the previous and next buttons pass FCurrent - 1 or
// + 1 unchecked.
void TfrxPreviewForm::SetCurrentPage(int index)
{
    if (PageCount() == 0)
        return;
    FCurrent = std::clamp(index, 0, PageCount() - 1);
    // setValue calls Scrolled at once, and its middle-of-view rule could pick another page. With
    // pages 281 high in an 800 pixel view, going to page 0 puts the middle at 400, and (400 - 12)
    // / 293 = 1 would make page 1 current.
    FScrolling = true;
    FView->verticalScrollBar()->setValue(PageTop(FCurrent) - kGap);
    FScrolling = false;
    UpdateStatus();
}

// Scrolling by hand makes current the page that fills the middle of the view.
void TfrxPreviewForm::Scrolled(int value)
{
    if (FScrolling || PageCount() == 0)
        return;
    const int middle = value + FView->viewport()->height() / 2;
    const int page = std::clamp((middle - kGap) / (PageSize().height() + kGap), 0, PageCount() - 1);
    if (page != FCurrent) {
        FCurrent = page;
        UpdateStatus();
    }
}

// Looks for the text, ignoring case, inside single text primitives, so a phrase split between two
// of them is not found. A hit moves to its page without marking the place. Blank input returns
// false with no message.
bool TfrxPreviewForm::Find(const QString& text)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return false;
    const auto& pages = FReport->PreparedPages();
    const int n = int(pages.size());
    for (int k = 1; k <= n; ++k) {
        // Starts after the current page and wraps, so repeated searches advance: from page 2 of 5
        // the order is 3, 4, 0, 1, 2. With no pages the loop never runs, so there is no division
        // by zero.
        const int i = (FCurrent + k) % n;
        bool found = false;
        pages[size_t(i)].ForEach([&](const TfrxPrimitive& p, const QRectF&, const QString& t, const QImage&, int) {
            found = found || (p.Kind == pkText && t.contains(needle, Qt::CaseInsensitive));
        });
        if (found) {
            SetCurrentPage(i);
            return true;
        }
    }
    ShowMessage(QStringLiteral("No se encontró el texto «%1» en el reporte.").arg(needle));
    return false;
}

// Finds a button by its exact visible caption; null also when the preview options left that button
// out.
QPushButton* TfrxPreviewForm::Button(const QString& caption) const
{
    for (QPushButton* b : FButtons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

QString TfrxPreviewForm::StatusText() const { return FStatus->text(); }

QString TfrxPreviewForm::StatusOf(int page, int pages, double zoom)
{
    return QStringLiteral("Página %1 de %2 · %3 %").arg(page).arg(pages).arg(qRound(zoom * 100));
}

void TfrxPreviewForm::UpdateStatus()
{
    // Pages count from 0 inside and from 1 on screen; an empty report shows page 0 of 0.
    FStatus->setText(StatusOf(PageCount() == 0 ? 0 : FCurrent + 1, PageCount(), FZoom));
}

void TfrxPreviewForm::ExportPdf()
{
    TfrxPDFExport* e = FReport->PDFExport();
    QString file = e ? e->FileName : QString();
    // The user is asked unless an export object exists, has its dialog turned off and already
    // names a file. A name returned empty means the dialog was cancelled.
    if (!e || e->ShowDialog || file.isEmpty()) {
        file = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar a PDF"), file,
                                            QStringLiteral("Documentos PDF (*.pdf)"));
        if (file.isEmpty())
            return;
    }
    FReport->ExportToPdf(file);
    ShowMessage(QStringLiteral("El reporte se guardó en «%1».")
                    .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
}

// ---- Progress ----------------------------------------------------------------------------------------

TfrxProgress::TfrxProgress(const QString& label, QWidget* parent)
{
    // Without a QApplication no widget can be created; FDialog then stays null and Step does
    // nothing.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    FDialog = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancelar"), 0, 0, parent);
    FDialog->setWindowTitle(QStringLiteral("Reporte"));
    FDialog->setWindowModality(Qt::ApplicationModal);
    FDialog->setMinimumDuration(500);
    // By default the dialog resets and hides on reaching its maximum; with both settings off it
    // stays until this object is destroyed, even if a later Step brings a new total.
    FDialog->setAutoClose(false);
    FDialog->setAutoReset(false);
}

TfrxProgress::~TfrxProgress() = default;

// Call it regularly from the working loop. A total of 0 means the amount is unknown and shows a
// busy bar. Cancelling is noticed only in a call that gets past the time check, and pending events
// run inside this call.
void TfrxProgress::Step(int done, int total)
{
    // Redrawn some ten times a second, however long each record takes: counted steps left the
    // window unpainted (black) for seconds when records came slowly.
    if (!FDialog || (FLast.isValid() && FLast.elapsed() < 100 && (total == 0 || done < total)))
        return;
    FLast.start();
    if (FDialog->maximum() != total)
        FDialog->setMaximum(total);
    // With an unknown total this is always 0, so once the window is visible such steps take the
    // processEvents branch, which keeps it painted and the cancel button working.
    const int value = std::min(done, total);
    if (value == FDialog->value() && FDialog->isVisible())
        QCoreApplication::processEvents();  // setValue does nothing for an unchanged value
    else
        FDialog->setValue(value);  // modal and shown: processes the window's events
    if (FDialog->wasCanceled())
        Abort();
}
