// The report preview: pages, navigation, search, the PDF export button and the progress window.
#include "platform/report/ReportPreview.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/sysutils/SysUtils.h"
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
#include <QPen>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// Shows a report's prepared pages in a scrolling window and runs the commands on them. The form
// holds the state (zoom, current page, last match, drawn pictures); the view reads it to set its
// scroll ranges and paint the pages in sight. Buttons change the state and scroll the view, while
// scrolling by hand works the other way and changes the current page. Millimetres become pixels by
// 96 * zoom / 25.4, so a new zoom or new pages must drop the pictures and then recompute the
// ranges. The progress window is separate and is stepped while a report is being written.
constexpr double kScreenDpi = 96.0;
// Steps multiply, so they look even at any zoom: from 1.0, six presses reach 3.81 and a seventh is
// cut to 4.0.
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;
constexpr int kGap = 12;          // pixels between pages and around them
constexpr size_t kKeepDrawn = 8;  // pages kept drawn
}  // namespace

// The preview's tools in rows as wide as the window: at 1024x768 every command, the page label and
// the search stay in reach, where one row was wider than the screen.
class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(int spacing) : FSpacing(spacing) { setContentsMargins(0, 0, 0, 0); }
    // The layout owns its items but not the widgets in them, which belong to the form as their
    // parent.
    ~TFlowLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { FItems.append(item); }
    int count() const override { return int(FItems.size()); }
    // An index out of range gives null, which Qt relies on to end its walk over a layout's items.
    QLayoutItem* itemAt(int i) const override { return FItems.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < FItems.size() ? FItems.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same Arrange that places the items, so the height promised for a width is
    // the height then used.
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& r) override
    {
        QLayout::setGeometry(r);
        Arrange(r, true);
    }
    QSize sizeHint() const override
    {
        // One row when there is room for it; the window decides.
        int w = 0, h = 0;
        for (QLayoutItem* item : FItems) {
            if (item->isEmpty())
                continue;
            // Every visible item adds a spacing after it, so the sum is one spacing too long and
            // the return takes it off; max covers the case of no visible items.
            w += item->sizeHint().width() + FSpacing;
            h = std::max(h, item->sizeHint().height());
        }
        return QSize(std::max(0, w - FSpacing), h);
    }
    // The width of the widest item alone is enough, since the rows can break down to one item
    // each; the height that this takes comes from heightForWidth.
    QSize minimumSize() const override
    {
        QSize s;
        for (QLayoutItem* item : FItems)
            if (!item->isEmpty())
                s = s.expandedTo(item->minimumSize());
        return s;
    }
    int Rows(int width) const
    {
        int rows = 0;
        Arrange(QRect(0, 0, width, 0), false, &rows);
        return rows;
    }

private:
    // Fills rows from left to right and returns the height they take. Measuring, counting rows and
    // placing share this one walk, so they cannot disagree; items move only when place is true.
    int Arrange(const QRect& r, bool place, int* rows = nullptr) const
    {
        int x = r.x(), y = r.y(), line = 0, n = 0;
        for (QLayoutItem* item : FItems) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            // The first item of a row never wraps, or one wider than the window would leave an
            // empty row above it. QRect's right() is the last pixel inside, hence the + 1: in a
            // width of 100 with spacing 6, items of 50 and 44 share a row (56 + 44 = 100), while
            // 50 and 45 do not.
            if (x > r.x() && x + hint.width() > r.right() + 1) {
                x = r.x();
                y += line + FSpacing;
                line = 0;
            }
            if (x == r.x())
                ++n;
            // An item wider than the whole row is narrowed to it instead of running out of the
            // window.
            if (place)
                item->setGeometry(QRect(QPoint(x, y), QSize(std::min(hint.width(), r.width()), hint.height())));
            x += hint.width() + FSpacing;
            line = std::max(line, hint.height());
        }
        if (rows)
            *rows = n;
        return y + line - r.y();
    }
    QList<QLayoutItem*> FItems;
    int FSpacing;
};

// The scrolling view: every page is a place of the same size; paint draws the ones in sight.
class TfrxPageView : public QAbstractScrollArea {
public:
    explicit TfrxPageView(TfrxPreviewForm* form) : QAbstractScrollArea(form), FForm(form)
    {
        setBackgroundRole(QPalette::Dark);
        viewport()->setBackgroundRole(QPalette::Dark);
        viewport()->setAutoFillBackground(true);
    }
    // Must run after a change of zoom, pages or window size, and before scrolling to a position
    // that depends on it, because a scroll bar cuts any value to its present range.
    void UpdateRanges()
    {
        const QSize page = FForm->PageSize();
        const int n = FForm->PageCount();
        // One gap above the first page and one below each page: three pages of 1123 pixels take 12
        // + 3 * 1135 = 3417. Counted in 64 bits, as many pages at a high zoom can exceed an int,
        // and then clamped to what the scroll bar takes.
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
            // A page narrower than the view is centred; a wider one starts a gap from the left
            // edge and moves with the horizontal bar.
            const int x = std::max(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
            // Goes straight to the page at the top of the view instead of walking from page 0.
            // With pages of 1123 pixels scrolled to 2300, (2300 - 12) / 1135 gives page 2, whose
            // top is at 2282. The max guards the index if the position lies above the first page.
            const int first = std::max(0, (top - kGap) / (page.height() + kGap));
            for (int i = first; i < n; ++i) {
                const int y = FForm->PageTop(i) - top;
                if (y > e->rect().bottom())
                    break;
                // Only the part to be repainted counts, so a page outside it is not drawn and does
                // not push another picture out of the form's cache.
                if (y + page.height() < e->rect().top())
                    continue;
                painter.drawPixmap(x, y, FForm->PageImage(i));
                if (i == FForm->FMatchPage) {
                    // The match is kept in millimetres on its page, so the mark follows a change
                    // of zoom without a new search. It is drawn over the page, two pixels larger
                    // on each side, and never becomes part of the kept picture.
                    const double px = kScreenDpi * FForm->FZoom / 25.4;
                    const QRectF& m = FForm->FMatchRect;
                    const QRectF mark(x + m.left() * px - 2, y + m.top() * px - 2, m.width() * px + 4,
                                      m.height() * px + 4);
                    painter.fillRect(mark, QColor(255, 200, 0, 110));
                    painter.setPen(QPen(QColor(230, 120, 0), 2));
                    painter.drawRect(mark);
                }
            }
        });
    }

private:
    TfrxPreviewForm* FForm;
};

TfrxPreviewForm::TfrxPreviewForm(TfrxReport* report, QWidget* parent) : QDialog(parent), FReport(report)
{
    setWindowTitle(report->ReportTitle.isEmpty() ? QStringLiteral("Vista previa") : report->ReportTitle);
    FZoom = std::clamp(report->PreviewOptions.Zoom, kMinZoom, kMaxZoom);

    auto* root = new QVBoxLayout(this);
    auto* bar = new TFlowLayout(root->spacing() > 0 ? root->spacing() : 6);
    FBar = bar;
    root->addLayout(bar);
    const TfrxPreviewButtons shown = report->PreviewOptions.Buttons;
    // Adds a button when the report's options show any of the bits in needs; with needs 0 it is
    // there whatever the options say. A button left out is never created, so Button() finds
    // nothing for its caption.
    auto add = [&](const QString& caption, auto handler, TfrxPreviewButtons needs = 0) {
        if (needs && !(shown & needs))
            return;
        auto* b = new QPushButton(caption, this);
        // In a dialog, Enter presses an auto-default button; without this, Enter in the search box
        // would also set off a command such as printing.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [handler]() { Guard(handler); });
        bar->addWidget(b);
        FButtons.push_back(b);
    };
    add(
        QStringLiteral("Imprimir"), [this] { FReport->Print(this); }, pbPrint);
    // One button serves both export options; either bit is enough to show it.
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
    // Going past either end needs no check here, since SetCurrentPage clamps the index.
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
    // When hidden, its layout item counts as empty, so the tool rows leave no hole for it.
    FFindEdit->setVisible(shown & pbFind);
    bar->addWidget(FFindEdit);
    add(
        QStringLiteral("Buscar"), [this] { Find(FFindEdit->text()); }, pbFind);
    QObject::connect(FFindEdit, &QLineEdit::returnPressed, this,
                     [this] { Guard([this] { Find(FFindEdit->text()); }); });
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("LblPagina"));
    FStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (!FButtons.empty())
        FStatus->setMinimumHeight(FButtons.front()->sizeHint().height());  // level with the buttons
    bar->addWidget(FStatus);
    add(QStringLiteral("Cerrar"), [this] { reject(); });

    FView = new TfrxPageView(this);
    FView->setObjectName(QStringLiteral("ScrPaginas"));
    FView->setAccessibleName(QStringLiteral("Páginas del reporte"));
    root->addWidget(FView, 1);
    QObject::connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, this,
                     [this](int value) { Guard([&] { Scrolled(value); }); });
    // Needs the label and the view to exist already. It comes before FitToContent because it fixes
    // the label's width, which decides how the tools break into rows.
    RefreshPages();
    FitToContent();
}

// Wide enough for the buttons and a whole page at the opening zoom, as high as a page, within
// the screen.
void TfrxPreviewForm::FitToContent()
{
    // A report without pages has no page size, so the window opens for a nominal 600 x 400 page.
    const QSize page = PageSize().isValid() ? PageSize() : QSize(600, 400);
    const int frame = 2 * FView->frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FView);
    const QMargins m = layout()->contentsMargins();
    int width = page.width() + 2 * kGap + bar + frame + m.left() + m.right();
    QSize room(INT_MAX, INT_MAX);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = screen->availableGeometry().size() * 0.9;
    // The width is settled before the height, because a narrower window breaks the tools into more
    // rows and these take height from the page.
    width = std::min(width, room.width());
    const int tools = FBar->heightForWidth(width - m.left() - m.right());
    const int height =
        std::min(tools + layout()->spacing() + page.height() + 2 * kGap + frame + m.top() + m.bottom(), room.height());
    resize(width, height);
}

TfrxPreviewForm::~TfrxPreviewForm() = default;

int TfrxPreviewForm::PageCount() const { return int(FReport->PreparedPages().size()); }

// The first page stands for all of them. Gives an invalid size when there are no pages, so callers
// check that or the page count first. At zoom 1, an A4 sheet of 210 x 297 mm gives 794 x 1123
// pixels.
QSize TfrxPreviewForm::PageSize() const
{
    const auto& pages = FReport->PreparedPages();
    if (pages.empty())
        return QSize();
    const double dpi = kScreenDpi * FZoom;
    return QSize(std::max(1, int(std::lround(pages[0].Width / 25.4 * dpi))),
                 std::max(1, int(std::lround(pages[0].Height / 25.4 * dpi))));
}

// Position in the whole scrolled strip, not in the window; the view subtracts the scroll value. It
// must agree with the total in UpdateRanges.
int TfrxPreviewForm::PageTop(int index) const { return kGap + index * (PageSize().height() + kGap); }

// Gives the picture of a page, drawing it when it is not kept. The key is the index alone, so the
// cache holds for one zoom and one set of pages, and SetZoom and RefreshPages empty it. The index
// must be that of an existing page.
QPixmap TfrxPreviewForm::PageImage(int index)
{
    if (const auto it = FCache.find(index); it != FCache.end())
        return it->second;
    // The pages farthest from this one are drawn again when they come back into sight.
    while (FCache.size() >= kKeepDrawn) {
        // With pages 0 to 7 kept and page 8 wanted, page 0 goes. Room is made before the new
        // picture is stored, so the limit is not exceeded.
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

// To be called whenever the report's prepared pages change: the pictures are dropped, since an
// index may now mean other content, and the current page is brought back into range, 0 for an
// empty report.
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
    // At either limit the clamped value equals the present one, so pressing again does not throw
    // away the drawn pages.
    if (zoom == FZoom)
        return;
    FZoom = zoom;
    FCache.clear();
    // The ranges of the new zoom must be in place before SetCurrentPage scrolls, or its target
    // could be cut to the old range.
    Relayout();
    SetCurrentPage(FCurrent);
}

void TfrxPreviewForm::SetCurrentPage(int index)
{
    if (PageCount() == 0)
        return;
    FCurrent = std::clamp(index, 0, PageCount() - 1);
    // Near the end of the report the bar may stop before the page reaches the top, leaving an
    // earlier page in the middle. The flag keeps Scrolled from then replacing the page that was
    // asked for.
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
    // Each page owns the gap below it. With pages of 1123 pixels in a view 800 high, a value of
    // 700 puts the middle at 1100, still page 0; a value of 800 puts it at 1200, page 1.
    const int page = std::clamp((middle - kGap) / (PageSize().height() + kGap), 0, PageCount() - 1);
    if (page != FCurrent) {
        FCurrent = page;
        UpdateStatus();
    }
}

// Gives the places, in millimetres, of the text objects that contain the needle, ignoring case. A
// place is that of the whole object, so a text holding the needle twice counts as one match.
std::vector<QRectF> TfrxPreviewForm::MatchesOn(int page, const QString& needle) const
{
    std::vector<QRectF> found;
    FReport->PreparedPages()[size_t(page)].ForEach(
        [&](const TfrxPrimitive& p, const QRectF& r, const QString& t, const QImage&, int) {
            if (p.Kind == pkText && t.contains(needle, Qt::CaseInsensitive))
                found.push_back(r);
        });
    return found;
}

bool TfrxPreviewForm::Find(const QString& text)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return false;
    const int n = PageCount();
    // Goes on after the last match while the clerk stays on its page; a new text or another page
    // starts at the first match of the page in sight.
    const bool goOn = FMatchPage >= 0 && FMatchPage == FCurrent && needle.compare(FMatchText, Qt::CaseInsensitive) == 0;
    const int start = goOn ? FMatchPage : FCurrent;
    const int after = goOn ? FMatchIndex + 1 : 0;
    // Runs to n inclusive, so the starting page is visited twice: first from after the last match,
    // finally from its beginning. With three pages and a last match on page 1, the order is 1, 2,
    // 0, 1, and a sole match is found again. The test of n also keeps the remainder below from
    // dividing by zero.
    for (int k = 0; k <= n && n > 0; ++k) {
        const int page = (start + k) % n;
        const std::vector<QRectF> found = MatchesOn(page, needle);
        const int from = k == 0 ? after : 0;
        if (from < int(found.size())) {
            ShowMatch(page, from, found[size_t(from)], needle);
            return true;
        }
    }
    // Takes away the old mark, which needs a repaint as nothing scrolls, and makes the next search
    // start afresh.
    FMatchPage = -1;
    FView->viewport()->update();
    ShowMessage(QStringLiteral("No se encontró el texto %1 en el reporte.").arg(QuotedInput(needle)));
    return false;
}

void TfrxPreviewForm::ShowMatch(int page, int index, const QRectF& rect, const QString& needle)
{
    FMatchPage = page;
    FMatchIndex = index;
    FMatchRect = rect;
    FMatchText = needle;
    // Sets the current page and its label first; the finer scroll below then only moves the view.
    SetCurrentPage(page);
    // The match a third of the way down the view, where the eye looks.
    const int y = int(rect.top() * kScreenDpi * FZoom / 25.4);
    // A match low on its page can put the next page in the middle of the view. If Scrolled took
    // that page as current, the next Find would not go on from this match.
    FScrolling = true;
    FView->verticalScrollBar()->setValue(PageTop(page) + y - FView->viewport()->height() / 3);
    FScrolling = false;
    // Two matches can lead to the same scroll value, and then the bar alone would not bring a
    // repaint.
    FView->viewport()->update();
}

QPushButton* TfrxPreviewForm::Button(const QString& caption) const
{
    for (QPushButton* b : FButtons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

// Uses the window's width less the margins, the width the root layout leaves for the tools.
int TfrxPreviewForm::ToolRows() const
{
    const QMargins m = layout()->contentsMargins();
    return FBar->Rows(width() - m.left() - m.right());
}

QString TfrxPreviewForm::StatusText() const { return FStatus->text(); }

QString TfrxPreviewForm::StatusOf(int page, int pages, double zoom)
{
    return QStringLiteral("Página %1 de %2 · %3 %").arg(page).arg(pages).arg(qRound(zoom * 100));
}

void TfrxPreviewForm::UpdateStatus()
{
    // Pages count from 0 inside and from 1 on the label; an empty report reads 0 of 0.
    FStatus->setText(StatusOf(PageCount() == 0 ? 0 : FCurrent + 1, PageCount(), FZoom));
}

void TfrxPreviewForm::ExportPdf()
{
    TfrxPDFExport* e = FReport->PDFExport();
    QString file = e ? e->FileName : QString();
    // Asks for a name when the report has no export settings, when they call for the dialog or
    // when they name no file. An empty answer ends the command without writing.
    if (!e || e->ShowDialog || file.isEmpty()) {
        file = AskSaveFileName(this, QStringLiteral("Exportar a PDF"), file, QStringLiteral("Documentos PDF (*.pdf)"));
        if (file.isEmpty())
            return;
    }
    // Failures are raised as exceptions, so the message below is reached only after the file has
    // been written.
    FReport->ExportToPdf(file);
    ShowMessage(QStringLiteral("El reporte se guardó en «%1».")
                    .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
}

// ---- Progress ----------------------------------------------------------------------------------------

TfrxProgress::TfrxProgress(const QString& label, QWidget* parent)
{
    // Widgets need a QApplication. Without one there is no window, and Step returns at once, so a
    // report can also run in a process with no interface.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    FDialog = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancelar"), 0, 0, parent);
    FDialog->setWindowTitle(QStringLiteral("Reporte"));
    // Step processes events in the middle of the work; being modal to the application, the window
    // keeps the user from starting another command on the same report meanwhile.
    FDialog->setWindowModality(Qt::ApplicationModal);
    FDialog->setMinimumDuration(500);
    // Joined reports can reach their total once per run, and by default the dialog would reset and
    // hide itself each time.
    FDialog->setAutoClose(false);
    FDialog->setAutoReset(false);
}

TfrxProgress::~TfrxProgress() = default;

// Shows done out of total and acts on Cancel. The first call and the one that reaches a known
// total are not held back by the time limit. A total of 0 means unknown: the value stays at 0 and
// the bar only shows activity.
void TfrxProgress::Step(int done, int total)
{
    // Redrawn some ten times a second, however long each record takes: counted steps left the
    // window unpainted (black) for seconds when records came slowly.
    if (!FDialog || (FLast.isValid() && FLast.elapsed() < 100 && (total == 0 || done < total)))
        return;
    FLast.start();
    // The total may differ from one joined run to the next.
    if (FDialog->maximum() != total)
        FDialog->setMaximum(total);
    const int value = std::min(done, total);
    if (value == FDialog->value() && FDialog->isVisible())
        QCoreApplication::processEvents();  // setValue does nothing for an unchanged value
    else
        FDialog->setValue(value);  // modal and shown: processes the window's events
    // Looked at after the events are processed, since that is when a click on Cancel arrives.
    // Calls that return early do not look, so cancelling waits for the next step that redraws.
    if (FDialog->wasCanceled())
        Abort();
}
