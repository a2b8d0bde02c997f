// The suite's data grid: columns, paging, the in-place editor, wheel and keys.
#include "suite/KGrid.h"
#include "platform/ui/PaintCache.h"
#include "platform/db/ClientDataSet.h"
#include <QSettings>
#include <QPaintEngine>
#include <QStaticText>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

// ---- the data link ---------------------------------------------------------------------------

class TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TTeruvoDBgrid* grid) : FGrid(grid) {}

protected:
    void ActiveChanged() override
    {
        FGrid->FHorzOffset = 0;
        FGrid->HideEditor();
        FGrid->UpdateLayout();
    }
    void LayoutChanged() override
    {
        FGrid->HideEditor();
        FGrid->UpdateLayout();
    }
    void DataSetChanged() override { FGrid->DataChanged(); }
    void DataSetScrolled(int) override
    {
        // Moving off the record posted the editor's text already.
        FGrid->HideEditor();
        FGrid->DataChanged();
    }
    void RecordChanged(TField*) override { FGrid->Invalidate(); }
    void EditingChanged() override
    {
        if (!Editing())
            FGrid->HideEditor();
        FGrid->Invalidate();
    }
    void UpdateData() override
    {
        if (FGrid->EditorShowing()) {
            TField* f = FGrid->SelectedField();
            if (f && f->Text() != FGrid->FEditor->text())
                f->SetText(FGrid->FEditor->text());
        }
    }
    void FocusControl(TField* field) override
    {
        const int n = FGrid->VisibleColumnCount();
        for (int i = 0; i < n; ++i)
            if (FGrid->ColumnField(i) == field) {
                FGrid->SetSelectedIndex(i);
                if (FGrid->CanFocus())
                    FGrid->SetFocus();
                return;
            }
    }

private:
    TTeruvoDBgrid* FGrid;
};

namespace {

// Painting and reading cells switch the link's current buffer; this puts it back.
class TActiveRecordKeeper {
public:
    explicit TActiveRecordKeeper(TDataLink& link) : FLink(link), FSaved(link.ActiveRecord()) {}
    ~TActiveRecordKeeper() { FLink.SetActiveRecord(FSaved); }
    TActiveRecordKeeper(const TActiveRecordKeeper&) = delete;
    TActiveRecordKeeper& operator=(const TActiveRecordKeeper&) = delete;
    int Saved() const { return FSaved; }

private:
    TDataLink& FLink;
    int FSaved;
};

int ScrollExtent(const QWidget* w) { return w->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w); }

constexpr int kResizeGrip = 3;
constexpr int kMinColumnWidth = 8;

}  // namespace

// ---- the widget ------------------------------------------------------------------------------

class TGridWidget : public QWidget {
public:
    static TTeruvoDBgrid* GridOf(QObject* o)
    {
        auto* w = dynamic_cast<TGridWidget*>(o);
        return w ? w->FGrid : nullptr;
    }
    explicit TGridWidget(TTeruvoDBgrid* grid) : FGrid(grid)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    TTeruvoDBgrid* FGrid = nullptr;

protected:
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        Guard([&] { FGrid->Settle(); });
    }
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        if (!Guard([&] { FGrid->Paint(p, e->region()); }))
            p.fillRect(e->rect(), palette().window());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        Guard([&] { FGrid->MouseDown(e->position().toPoint(), e->button()); });
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        Guard([&] { FGrid->MouseMove(e->position().toPoint(), e->buttons()); });
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        Guard([&] { FGrid->MouseUp(); });
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        bool used = false;
        Guard([&] { used = FGrid->GridKey(e->key(), e->modifiers(), e->text()); });
        if (!used)
            e->ignore();
    }
    void wheelEvent(QWheelEvent* e) override
    {
        FWheel += e->angleDelta().y();
        const int steps = FWheel / QWheelEvent::DefaultDeltasPerStep;
        FWheel -= steps * QWheelEvent::DefaultDeltasPerStep;
        if (steps != 0)
            Guard([&] { FGrid->Wheel(steps); });
    }

private:
    int FWheel = 0;
};

// The in-place editor: Enter hands the text to the field, Esc drops it, arrows move on.
class TGridEditor : public QLineEdit {
public:
    TGridEditor(TTeruvoDBgrid* grid, QWidget* parent) : QLineEdit(parent), FGrid(grid) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The grid's keys, even when the field refuses the text: the edit must not pass
            // them on to its parent, which would act on them a second time.
            Guard([&] { FGrid->GridKey(e->key(), e->modifiers(), QString()); });
            e->accept();
            return;
        default: QLineEdit::keyPressEvent(e);
        }
    }

private:
    TTeruvoDBgrid* FGrid;
};

// ---- TTeruvoDBgrid ---------------------------------------------------------------------------

TTeruvoDBgrid* GridOfWidget(QObject* o) { return TGridWidget::GridOf(o); }
// Cells as the surface got them, fill and text, drawn back where the same text lands on the
// same colours again: the codes and names of a page mostly were on the page before, and
// drawing their glyphs one by one is most of what painting a page costs. A copy is made only of
// a cell painted whole in this pass, with all its ink inside it, on a surface that gives back
// what is drawn on it (PaintSurface); drawn back, it is that cell to the pixel.
class TCellCopies {
public:
    struct TLook {
        QString Text;
        QRgb Pen = 0, Back = 0;
        int Width = 0, Height = 0, Align = 0, Format = 0;
        bool operator==(const TLook&) const = default;
    };
    const QImage* Find(const TLook& look) const
    {
        const auto it = FCopies.constFind(look);
        return it == FCopies.cend() ? nullptr : &*it;
    }
    void Keep(const TLook& look, const QImage& copy)
    {
        const qint64 bytes = copy.sizeInBytes() + look.Text.size() * 2;
        if (FBytes + bytes > kMaxBytes)
            Clear();
        FBytes += bytes;
        FCopies.insert(look, copy);
    }
    void Clear()
    {
        FCopies.clear();
        FBytes = 0;
    }

private:
    // Some pages of distinct cells; the names and codes that repeat come back after a clear.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    QHash<TLook, QImage> FCopies;
    qint64 FBytes = 0;
};

static long gCellCopiesDrawn = 0;

size_t qHash(const TCellCopies::TLook& k, size_t seed = 0)
{
    return qHashMulti(seed, k.Text, k.Pen, k.Back, k.Width, k.Height, k.Align, k.Format);
}

void InstallGridAccessibility();

TTeruvoDBgrid::TTeruvoDBgrid(TComponent* AOwner)
    : TWinControl(AOwner, new TGridWidget(nullptr)),
      FLink(std::make_unique<TGridDataLink>(this)),
      FCellCopies(std::make_unique<TCellCopies>())
{
    FView = Widget();
    static_cast<TGridWidget*>(FView)->FGrid = this;
    InstallGridAccessibility();
    FView->setAccessibleName(QStringLiteral("Registros"));
    FVBar = new QScrollBar(Qt::Vertical, FView);
    FHBar = new QScrollBar(Qt::Horizontal, FView);
    for (QScrollBar* b : {FVBar, FHBar}) {
        b->setFocusPolicy(Qt::NoFocus);
        UsePaintCache(b);
    }
    // A drag moves the dataset once, on release, not once per pixel.
    FVBar->setTracking(false);
    FHBar->hide();
    QObject::connect(FVBar, &QScrollBar::valueChanged, FView, [this](int v) {
        if (!FUpdatingBars)
            Guard([&] { MoveTo(v); });
    });
    QObject::connect(FHBar, &QScrollBar::valueChanged, FView, [this](int v) {
        if (FUpdatingBars)
            return;
        Guard([&] {
            FHorzOffset = v;
            PlaceEditor();
            Invalidate();
        });
    });
    SetTabStop(true);
    SetDefaultColor(clWindow, false);
    SetBounds(0, 0, 320, 120);
}

TTeruvoDBgrid::~TTeruvoDBgrid()
{
    // The link goes before the widget: a last data event must find nothing to repaint.
    FLink.reset();
    ReleaseWidget();
}

TDataSource* TTeruvoDBgrid::DataSource() const { return FLink->DataSource(); }

void TTeruvoDBgrid::SetDataSource(TDataSource* ds)
{
    FLink->SetDataSource(ds);
    UpdateLayout();
}

const TDataLink& TTeruvoDBgrid::DataLink() const { return *FLink; }

QScrollBar* TTeruvoDBgrid::VertScrollBar() const
{
    Settle();
    return FVBar;
}

QScrollBar* TTeruvoDBgrid::HorzScrollBar() const
{
    Settle();
    return FHBar;
}

void TTeruvoDBgrid::AddColumn(const QString& fieldName, bool visible)
{
    TGridColumn c;
    c.FieldName = fieldName;
    c.Visible = visible;
    FColumns.push_back(c);
    UpdateLayout();
}

void TTeruvoDBgrid::LayoutChanged()
{
    HideEditor();
    UpdateLayout();
}

std::vector<TTeruvoDBgrid::TShownColumn> TTeruvoDBgrid::ShownColumns() const
{
    std::vector<TShownColumn> r;
    TDataSet* ds = FLink->DataSet();
    if (!ds)
        return r;
    if (FColumns.empty()) {
        for (TField* f : ds->Fields()) {
            if (!f->Visible())
                continue;
            const QString title = f->DisplayLabel();
            const int w = FResizedWidths.value(f->FieldName(), 0);
            r.push_back({f, title, w > 0 ? w : DefaultWidth(f, title)});
        }
        return r;
    }
    for (const TGridColumn& c : FColumns) {
        if (!c.Visible)
            continue;
        TField* f = ds->FindField(c.FieldName);
        if (!f)
            continue;
        const QString title = c.Title.isEmpty() ? f->DisplayLabel() : c.Title;
        r.push_back({f, title, c.Width > 0 ? c.Width : DefaultWidth(f, title)});
    }
    return r;
}

int TTeruvoDBgrid::DefaultWidth(TField* f, const QString& title) const
{
    const QFont& font = FView->font();
    if (font != FDefaultWidthsFont) {
        FDefaultWidths.clear();
        FDefaultWidthsFont = font;
    }
    const std::pair<int, QString> key(f->DisplayWidth(), title);
    if (const auto it = FDefaultWidths.constFind(key); it != FDefaultWidths.constEnd())
        return it.value();
    const QFontMetrics fm(font);
    const int data = f->DisplayWidth() * fm.horizontalAdvance(QLatin1Char('0')) + 4;
    const int head = fm.horizontalAdvance(title) + 6;
    const int w = std::max({data, head, kMinColumnWidth});
    FDefaultWidths.insert(key, w);
    return w;
}

// What every cell of one paint shares: the surface the copies come from and go back to, and
// the part of it this paint covers.
struct TTeruvoDBgrid::TCellPaint {
    QImage* Surface = nullptr;
    QPoint Origin;         // where the grid's corner lands on the surface
    QRect Clip;            // the rows' area, in the grid's coordinates
    QList<QRect> Painted;  // what this pass paints, on the surface
    qreal FontHeight = 0;

    bool Copyable(const QRect& cell) const
    {
        if (!Surface || !Clip.contains(cell))
            return false;
        const QRect on = cell.translated(Origin);
        for (const QRect& r : Painted)
            if (r.contains(on))
                return true;
        return false;
    }
};

void TTeruvoDBgrid::PaintCell(QPainter& p, const TCellPaint& paint, const QRect& cell, Qt::Alignment align,
                              const QString& text, const QColor& pen, const QColor& back) const
{
    const bool copyable = !text.isEmpty() && back.alpha() == 255 && paint.Copyable(cell);
    TCellCopies::TLook look;
    if (copyable) {
        look = {text, pen.rgba(), back.rgba(), cell.width(), cell.height(), int(align), int(paint.Surface->format())};
        if (const QImage* copy = FCellCopies->Find(look)) {
            p.drawImage(cell.topLeft(), *copy);
            ++gCellCopiesDrawn;
            return;
        }
    }
    p.fillRect(cell, back);
    if (text.isEmpty())
        return;
    p.setPen(pen);
    TDrawnText drawn;
    if (!DrawCellText(p, cell, align, text, paint.FontHeight, drawn) || !copyable || !drawn.SeenBefore)
        return;
    // Kept from the second time a text is drawn: many values are shown once and never again.
    const QFontMetricsF fm(p.font());
    if (!QRectF(cell).contains(fm.boundingRect(text).translated(drawn.At.x(), drawn.At.y() + fm.ascent())))
        return;
    QImage copy = paint.Surface->copy(cell.translated(paint.Origin));
    // Opaque pixels: drawn back as such, the copy is a plain blit.
    if (copy.format() == QImage::Format_ARGB32_Premultiplied)
        copy.reinterpretAsFormat(QImage::Format_RGB32);
    FCellCopies->Keep(look, copy);
}

// Cell texts laid out once and drawn from that layout, where the text as drawn in a rectangle
// would lay it out again on every paint: the same codes and names repeat down a column and
// from one page to the next.
bool TTeruvoDBgrid::DrawCellText(QPainter& p, const QRect& cell, Qt::Alignment align, const QString& text,
                                 qreal fontHeight, TDrawnText& drawn) const
{
    const QRect r = cell.adjusted(2, 0, -3, -1);
    if (FTextCache.size() > 8192)
        FTextCache.clear();
    auto it = FTextCache.find(text);
    drawn.SeenBefore = it != FTextCache.end();
    if (it == FTextCache.end()) {
        QStaticText st(text);
        st.setTextFormat(Qt::PlainText);
        st.setPerformanceHint(QStaticText::AggressiveCaching);
        st.prepare(QTransform(), p.font());
        it = FTextCache.insert(text, st);
    }
    const QSizeF size = it->size();
    qreal x = r.left();
    if (align & Qt::AlignRight)
        x = r.left() + (r.width() - size.width());
    else if (align & Qt::AlignHCenter)
        x = r.left() + (r.width() - size.width()) / 2;
    const qreal y = r.top() + (r.height() - fontHeight) / 2;
    drawn.At = QPointF(x, y);
    // A text that fits its cell needs no clip of its own, which costs more than the text.
    if (size.width() <= r.width() && y >= cell.top()) {
        p.drawStaticText(QPointF(x, y), *it);
        return true;
    }
    p.save();
    p.setClipRect(cell.adjusted(0, 0, -1, -1), Qt::IntersectClip);
    p.drawStaticText(QPointF(x, y), *it);
    p.restore();
    return false;
}

long TTeruvoDBgrid::CellCopiesDrawn() { return gCellCopiesDrawn; }

int TTeruvoDBgrid::VisibleColumnCount() const
{
    if (!FLink->DataSet())
        return int(std::count_if(FColumns.begin(), FColumns.end(), [](const TGridColumn& c) { return c.Visible; }));
    return int(ShownColumns().size());
}

TField* TTeruvoDBgrid::ColumnField(int col) const
{
    const auto cols = ShownColumns();
    return col >= 0 && col < int(cols.size()) ? cols[size_t(col)].Field : nullptr;
}

QString TTeruvoDBgrid::ColumnTitle(int col) const
{
    const auto cols = ShownColumns();
    return col >= 0 && col < int(cols.size()) ? cols[size_t(col)].Title : QString();
}

int TTeruvoDBgrid::ColumnWidth(int col) const
{
    const auto cols = ShownColumns();
    return col >= 0 && col < int(cols.size()) ? cols[size_t(col)].Width : 0;
}

int TTeruvoDBgrid::RowHeight() const { return QFontMetrics(FView->font()).height() + 4; }

// The columns, the bars and the rows that fit, worked out together: each depends on the
// others, and a scroll or a paint needs them all.
// Each bar shows only when there is something to scroll to: a lookup's five rows need none.
TTeruvoDBgrid::TGeometry TTeruvoDBgrid::Geometry() const
{
    TGeometry g;
    g.Cols = ShownColumns();
    for (const TShownColumn& c : g.Cols)
        g.DataWidth += c.Width;
    TDataSet* ds = FLink->DataSet();
    const int n = FLink->Active() && ds ? ds->RecordCount() : 0;
    const int ext = ScrollExtent(FView);
    const int rh = RowHeight();
    const bool horzAlone = g.DataWidth > Width() - IndicatorWidth();
    g.Vert = n > std::max(1, (Height() - TitleHeight() - (horzAlone ? ext : 0)) / rh);
    g.Horz = g.DataWidth > Width() - (g.Vert ? ext : 0) - IndicatorWidth();
    g.Rows = std::max(1, (Height() - TitleHeight() - (g.Horz ? ext : 0)) / rh);
    g.Right = Width() - (g.Vert ? ext : 0);
    // Frozen columns that would take most of the view are let go from the right, so the others
    // keep room to be read.
    g.Frozen = std::min(FFrozen, int(g.Cols.size()));
    for (int i = 0; i < g.Frozen; ++i)
        g.FrozenWidth += g.Cols[size_t(i)].Width;
    const int room = (g.Right - IndicatorWidth()) * 3 / 4;
    while (g.Frozen > 0 && g.FrozenWidth > room)
        g.FrozenWidth -= g.Cols[size_t(--g.Frozen)].Width;
    return g;
}

int TTeruvoDBgrid::ColumnLeft(const TGeometry& g, int col) const
{
    int x = IndicatorWidth();
    for (int i = 0; i < col && i < int(g.Cols.size()); ++i)
        x += g.Cols[size_t(i)].Width;
    return col < g.Frozen ? x : x - FHorzOffset;
}

void TTeruvoDBgrid::SetFrozenColumns(int n)
{
    FFrozen = std::max(0, n);
    UpdateLayout();
}

int TTeruvoDBgrid::VisibleRowCount() const { return Geometry().Rows; }

// The cells only: the bars are children of the view and repaint themselves when they change;
// rowsOnly leaves the titles too, which a scroll does not change.
void TTeruvoDBgrid::Invalidate(bool rowsOnly)
{
    // A hidden widget ignores updates and is painted whole when it shows again.
    if (!FView->isVisible())
        return;
    QRegion r(rowsOnly ? FView->rect().adjusted(0, TitleHeight(), 0, 0) : FView->rect());
    for (const QScrollBar* b : {FVBar, FHBar})
        if (b->isVisible())
            r -= b->geometry();
    FView->update(r);
}

void TTeruvoDBgrid::SetSelectedIndex(int col)
{
    const int n = VisibleColumnCount();
    col = n == 0 ? 0 : std::clamp(col, 0, n - 1);
    if (col == FSelectedCol)
        return;
    CommitEditor();
    FSelectedCol = col;
    ScrollToColumn(col);
    FView->update();
}

QRect TTeruvoDBgrid::CellRect(int row, int col) const
{
    Settle();
    const TGeometry g = Geometry();
    if (col < 0 || col >= int(g.Cols.size()))
        return QRect();
    return QRect(ColumnLeft(g, col), TitleHeight() + row * RowHeight(), g.Cols[size_t(col)].Width, RowHeight());
}

int TTeruvoDBgrid::RowCount() const
{
    Settle();
    return FLink->Active() ? FLink->RecordCount() : 0;
}

QString TTeruvoDBgrid::CellText(int row, int col) const
{
    Settle();
    const auto cols = ShownColumns();
    if (!FLink->Active() || row < 0 || row >= FLink->RecordCount() || col < 0 || col >= int(cols.size()))
        throw EListError(QStringLiteral("La celda (fila %1, columna %2) no está en la rejilla").arg(row).arg(col));
    TActiveRecordKeeper keep(*FLink);
    FLink->SetActiveRecord(row);
    return cols[size_t(col)].Field->DisplayText();
}

void TTeruvoDBgrid::SetBounds(int left, int top, int width, int height)
{
    TWinControl::SetBounds(left, top, width, height);
    UpdateLayout();
}

void TTeruvoDBgrid::Resized()
{
    TWinControl::Resized();
    UpdateLayout();
}

void TTeruvoDBgrid::ApplyFont()
{
    TWinControl::ApplyFont();
    if (FView)
        UpdateLayout();
}

// Places the scroll bars and asks the dataset for one buffer per row that fits.
void TTeruvoDBgrid::UpdateLayout()
{
    if (!FView || !FLink)
        return;
    const int ext = ScrollExtent(FView);
    const TGeometry g = Geometry();
    FVBar->setGeometry(Width() - ext, 0, ext, std::max(0, Height() - (g.Horz ? ext : 0)));
    FHBar->setGeometry(0, Height() - ext, std::max(0, Width() - (g.Vert ? ext : 0)), ext);
    FHBar->setVisible(g.Horz);
    FVBar->setVisible(g.Vert);
    FLink->SetBufferCount(g.Rows);
    const int n = FLink->DataSet() ? int(g.Cols.size()) : VisibleColumnCount();
    FSelectedCol = n == 0 ? 0 : std::clamp(FSelectedCol, 0, n - 1);
    UpdateScrollBars();
    PlaceEditor();
    FView->update();
}

void TTeruvoDBgrid::UpdateScrollBars()
{
    FBarsStale = false;
    // A change of the record count may show or hide a bar, and with it the room for the rows.
    const TGeometry g = Geometry();
    if (!FUpdatingBars && (g.Vert == FVBar->isHidden() || g.Horz == FHBar->isHidden())) {
        UpdateLayout();
        return;
    }
    FUpdatingBars = true;
    TDataSet* ds = FLink->DataSet();
    const bool active = FLink->Active() && ds;
    const int n = active ? ds->RecordCount() : 0;
    FVBar->setEnabled(n > 0);
    FVBar->setRange(n > 0 ? 1 : 0, n);
    FVBar->setPageStep(g.Rows);
    FVBar->setSingleStep(1);
    if (active && ds->RecNo() > 0)
        FVBar->setValue(ds->RecNo());
    const int avail = std::max(0, g.Right - IndicatorWidth());
    const int extra = std::max(0, g.DataWidth - avail);
    FHorzOffset = std::clamp(FHorzOffset, 0, extra);
    FHBar->setRange(0, extra);
    FHBar->setPageStep(std::max(1, avail));
    FHBar->setSingleStep(20);
    FHBar->setValue(FHorzOffset);
    FUpdatingBars = false;
}

// Hidden behind the record view, the grid shows nothing a move changes: the bars, the room
// for the rows and the editor's place wait until it shows again, or until something asks for
// them, and are then worked out once for however many moves there were.
void TTeruvoDBgrid::DataChanged()
{
    if (!FView->isVisible()) {
        FBarsStale = true;
        return;
    }
    UpdateScrollBars();
    PlaceEditor();
    Invalidate(true);
}

// What a hidden grid left for later, done now; the bars and the layout are the grid's picture
// of its data, so a const reader may bring them up to date.
void TTeruvoDBgrid::Settle() const
{
    if (!FBarsStale)
        return;
    auto* self = const_cast<TTeruvoDBgrid*>(this);
    self->UpdateScrollBars();
    self->PlaceEditor();
}

// ---- painting --------------------------------------------------------------------------------

// Each pixel once: the rows and titles cover most of the view; the colour of the control
// fills what they leave. A scroll repaints the rows only (and, under a scroll bar that
// changed, the strip behind it): the titles stay as they are.
void TTeruvoDBgrid::Paint(QPainter& p, const QRegion& region)
{
    Settle();
    p.setFont(FView->font());
    const TGeometry g = Geometry();
    QRegion rest = region - PaintRows(p, g);
    const QRect titles(0, 0, g.Right, TitleHeight());
    if (region.intersects(titles)) {
        PaintTitles(p, g);
        rest -= titles;
    }
    const QColor back = ColorToQColor(Color());
    for (const QRect& r : rest)
        p.fillRect(r, back);
}

void TTeruvoDBgrid::PaintTitles(QPainter& p, const TGeometry& g)
{
    const int th = TitleHeight();
    const int right = g.Right;
    const QColor face = ColorToQColor(clBtnFace), light = ColorToQColor(clBtnHighlight),
                 shadow = ColorToQColor(clBtnShadow), text = ColorToQColor(clBtnText);
    auto bevel = [&](const QRect& r) {
        p.fillRect(r, face);
        p.setPen(light);
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom());
        p.setPen(shadow);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    };
    p.save();
    p.setClipRect(QRect(IndicatorWidth(), 0, std::max(0, right - IndicatorWidth()), th));
    // The scrolled titles first; the frozen ones go over what slid under them.
    const int n = int(g.Cols.size());
    const int x = ColumnLeft(g, n);
    const int fixedRight = IndicatorWidth() + g.FrozenWidth;
    for (int k = 0; k < n; ++k) {
        const int i = k < n - g.Frozen ? k + g.Frozen : k - (n - g.Frozen);
        const TShownColumn& c = g.Cols[size_t(i)];
        const QRect r(ColumnLeft(g, i), 0, c.Width, th);
        if (r.right() < (i < g.Frozen ? IndicatorWidth() : fixedRight) || r.left() > right)
            continue;
        bevel(r);
        p.setPen(text);
        p.save();
        p.setClipRect(r.adjusted(1, 0, -1, 0), Qt::IntersectClip);
        const bool sorted = !FSortField.isEmpty() && c.Field->FieldName().compare(FSortField, Qt::CaseInsensitive) == 0;
        p.drawText(r.adjusted(3, 0, sorted ? -12 : -3, 0), Qt::AlignVCenter | Qt::AlignLeft, c.Title);
        if (sorted) {
            // A small arrow: up while ascending, down once reversed.
            const int cx = r.right() - 7, cy = r.center().y();
            const QPoint up[3] = {QPoint(cx - 3, cy + 2), QPoint(cx + 3, cy + 2), QPoint(cx, cy - 2)};
            const QPoint down[3] = {QPoint(cx - 3, cy - 2), QPoint(cx + 3, cy - 2), QPoint(cx, cy + 2)};
            p.setBrush(text);
            p.drawPolygon(FSortDesc ? down : up, 3);
            p.setBrush(Qt::NoBrush);
        }
        p.restore();
    }
    if (x < right)
        p.fillRect(QRect(std::max(x, IndicatorWidth()), 0, right - x, th), face);
    p.restore();
    bevel(QRect(0, 0, IndicatorWidth(), th));
}

QRegion TTeruvoDBgrid::PaintRows(QPainter& p, const TGeometry& g)
{
    const int th = TitleHeight(), rh = RowHeight(), ind = IndicatorWidth();
    const int right = g.Right;
    const int bottom = Height() - (FHBar->isVisible() ? ScrollExtent(FView) : 0);
    const QColor face = ColorToQColor(clBtnFace), shadow = ColorToQColor(clBtnShadow);
    const QColor lines = ColorToQColor(clSilver);
    const QColor textColor = ColorToQColor(Font().Color());
    const QColor focusText = ColorToQColor(clHighlightText);
    const QColor window = ColorToQColor(clWindow);
    const QColor focusBack = ColorToQColor(ColorFoco);
    const QColor backA = DefaultDrawing ? window : ColorToQColor(ColorFilaA);
    const QColor backB = DefaultDrawing ? window : ColorToQColor(ColorFilaB);
    const QRect indicator(0, th, ind, std::max(0, bottom - th));
    p.fillRect(indicator, face);
    TDataSet* ds = FLink->DataSet();
    if (!FLink->Active() || !ds)
        return indicator;
    // The columns in view, with their place and alignment, the same on every row.
    struct TCell {
        int Col, Left, Width;
        TField* Field;
        Qt::Alignment Align;
    };
    std::vector<TCell> cells;
    cells.reserve(g.Cols.size());
    // The scrolled cells first, then the frozen ones over whatever slid under them.
    const int ncols = int(g.Cols.size());
    const int fixedRight = ind + g.FrozenWidth;
    for (int k = 0; k < ncols; ++k) {
        const int c = k < ncols - g.Frozen ? k + g.Frozen : k - (ncols - g.Frozen);
        const TShownColumn& col = g.Cols[size_t(c)];
        const int left = ColumnLeft(g, c);
        if (left + col.Width - 1 < (c < g.Frozen ? ind : fixedRight) || left > right)
            continue;
        const Qt::Alignment align = col.Field->Alignment() == taRightJustify ? Qt::AlignRight
            : col.Field->Alignment() == taCenter                             ? Qt::AlignHCenter
                                                                             : Qt::AlignLeft;
        cells.push_back({c, left, col.Width, col.Field, align});
    }
    const int n = FLink->RecordCount();
    TActiveRecordKeeper keep(*FLink);
    const int current = keep.Saved();
    const TDataSetState state = ds->State();
    const bool editorShowing = EditorShowing();
    const QRect rowsArea(ind, th, std::max(0, right - ind), std::max(0, bottom - th));
    // Laid-out texts and painted cells are of one font: another one starts both afresh, before any
    // cell of this paint is looked up.
    if (p.font() != FTextCacheFont) {
        FTextCache.clear();
        FCellCopies->Clear();
        FTextCacheFont = p.font();
    }
    TCellPaint paint;
    paint.FontHeight = QFontMetricsF(p.font()).height();
    paint.Surface = CellCopies ? PaintSurface(&p, QPoint(0, 0), paint.Origin) : nullptr;
    if (paint.Surface) {
        paint.Clip = rowsArea;
        const QRegion painted = p.paintEngine()->systemClip();
        paint.Painted = QList<QRect>(painted.begin(), painted.end());
    }
    int rows = 0;
    p.save();
    p.setClipRect(rowsArea);
    for (int i = 0; i < n; ++i) {
        const int y = th + i * rh;
        if (y > bottom)
            break;
        ++rows;
        FLink->SetActiveRecord(i);
        const TRecordBuffer* buf = ds->ActiveBuffer();
        // Colour by record number, so a row keeps its colour while the window scrolls.
        const int parity = (buf && buf->RecNo >= 0) ? buf->RecNo : i;
        const QColor& back = parity % 2 == 0 ? backA : backB;
        for (const TCell& cell : cells) {
            const QRect r(cell.Left, y, cell.Width, rh);
            const bool focus = i == current && cell.Col == FSelectedCol;
            if (focus && editorShowing) {
                p.fillRect(r, focusBack);
                continue;
            }
            PaintCell(p, paint, r, cell.Align, cell.Field->DisplayText(), focus ? focusText : textColor,
                      focus ? focusBack : back);
        }
    }
    QRegion covered(indicator);
    // Each cell's right and bottom edge, drawn as one line per column and one per row.
    if (rows > 0 && !cells.empty()) {
        int left = cells.front().Left, end = left;
        for (const TCell& cell : cells) {
            left = std::min(left, cell.Left);
            end = std::max(end, cell.Left + cell.Width);
            const int edge = cell.Left + cell.Width - 1;
            if (cell.Col < g.Frozen || edge >= fixedRight)
                p.fillRect(QRect(edge, th, 1, rows * rh), lines);
        }
        const int width = end - left;
        for (int i = 0; i < rows; ++i)
            p.fillRect(QRect(left, th + i * rh + rh - 1, width, 1), lines);
        covered += QRect(left, th, width, rows * rh) & rowsArea;
    }
    p.restore();
    // Row indicator: arrow while browsing, I-beam while editing, star for a new record.
    for (int i = 0; i < rows; ++i)
        p.fillRect(QRect(0, th + i * rh + rh - 1, ind, 1), shadow);
    if (current >= 0 && current < rows) {
        const int y = th + current * rh;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.setBrush(Qt::black);
        const int cx = ind / 2, cy = y + rh / 2;
        if (state == dsEdit) {
            p.drawLine(cx, cy - 4, cx, cy + 4);
            p.drawLine(cx - 2, cy - 4, cx + 2, cy - 4);
            p.drawLine(cx - 2, cy + 4, cx + 2, cy + 4);
        } else if (state == dsInsert) {
            p.drawText(QRect(0, y, ind, rh), Qt::AlignCenter, QStringLiteral("*"));
        } else {
            const QPointF tri[3] = {QPointF(cx - 2, cy - 4), QPointF(cx + 3, cy), QPointF(cx - 2, cy + 4)};
            p.drawPolygon(tri, 3);
        }
        p.restore();
    }
    return covered;
}

// ---- input -----------------------------------------------------------------------------------

int TTeruvoDBgrid::ColumnAt(int x, bool* onRightEdge) const
{
    const TGeometry g = Geometry();
    const int fixedRight = IndicatorWidth() + g.FrozenWidth;
    for (int i = x < fixedRight ? 0 : g.Frozen; i < int(g.Cols.size()); ++i) {
        const int left = ColumnLeft(g, i), r = left + g.Cols[size_t(i)].Width;
        if (x >= left && x < r) {
            if (onRightEdge)
                *onRightEdge = x >= r - kResizeGrip;
            return i;
        }
    }
    return -1;
}

void TTeruvoDBgrid::MouseDown(const QPoint& pos, Qt::MouseButton button)
{
    if (button != Qt::LeftButton || pos.x() < 0)
        return;
    bool edge = false;
    const int col = pos.x() >= IndicatorWidth() ? ColumnAt(pos.x(), &edge) : -1;
    if (pos.y() < TitleHeight()) {
        if (col >= 0 && edge) {
            FResizingCol = col;
            FResizeStartX = pos.x();
            FResizeStartWidth = ColumnWidth(col);
        } else if (col >= 0 && TitleClickSorts) {
            SortByColumn(col);
        }
        return;
    }
    if (!FLink->Active())
        return;
    const int row = (pos.y() - TitleHeight()) / RowHeight();
    if (row >= FLink->RecordCount())
        return;
    if (col >= 0)
        SetSelectedIndex(col);
    MoveBy(row - FLink->ActiveRecord());
}

void TTeruvoDBgrid::SetColumnWidth(int col, int w)
{
    TField* f = ColumnField(col);
    if (!f)
        return;
    if (FColumns.empty()) {
        FResizedWidths.insert(f->FieldName(), w);
        return;
    }
    int shown = -1;
    for (TGridColumn& c : FColumns) {
        if (!c.Visible || !FLink->DataSet()->FindField(c.FieldName))
            continue;
        if (++shown == col) {
            c.Width = w;
            return;
        }
    }
}

void TTeruvoDBgrid::MouseMove(const QPoint& pos, Qt::MouseButtons buttons)
{
    if (FResizingCol >= 0 && (buttons & Qt::LeftButton)) {
        SetColumnWidth(FResizingCol, std::max(kMinColumnWidth, FResizeStartWidth + pos.x() - FResizeStartX));
        UpdateLayout();
        return;
    }
    bool edge = false;
    const bool onTitle =
        pos.y() < TitleHeight() && pos.x() >= IndicatorWidth() && ColumnAt(pos.x(), &edge) >= 0 && edge;
    if (onTitle)
        FView->setCursor(Qt::SplitHCursor);
    else
        FView->unsetCursor();
}

// The records are ordered by the client dataset's own index: the clicked field first, then the
// order the dataset had, so equal values keep the usual order among them.
void TTeruvoDBgrid::SortByColumn(int col)
{
    TField* f = ColumnField(col);
    auto* ds = dynamic_cast<TClientDataSet*>(FLink->DataSet());
    if (!f || !ds || f->FieldKind() != fkData)
        return;
    if (FSortField.isEmpty()) {
        FBaseIndex = ds->IndexFieldNames();
        FBaseDesc = ds->IndexDescFields();
    }
    const QString name = f->FieldName();
    const bool desc = FSortField.compare(name, Qt::CaseInsensitive) == 0 ? !FSortDesc : false;
    QStringList names{name}, descs;
    if (desc)
        descs << name;
    for (const QString& n : FBaseIndex.split(u';', Qt::SkipEmptyParts))
        if (n.trimmed().compare(name, Qt::CaseInsensitive) != 0)
            names << n.trimmed();
    for (const QString& n : FBaseDesc.split(u';', Qt::SkipEmptyParts))
        if (n.trimmed().compare(name, Qt::CaseInsensitive) != 0)
            descs << n.trimmed();
    ds->SetIndexFieldNames(names.join(u';'), descs.join(u';'));
    FSortField = name;
    FSortDesc = desc;
    Invalidate();
}

void TTeruvoDBgrid::SetWidthsKey(const QString& key)
{
    FWidthsKey = key;
    if (key.isEmpty())
        return;
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Teruvo"), QStringLiteral("Nomina"));
    s.beginGroup(QStringLiteral("Rejillas/") + key);
    for (const QString& name : s.childKeys()) {
        bool ok = false;
        const int w = s.value(name).toInt(&ok);
        // A width from another screen or a hand-edited file must still leave a usable column.
        if (!ok || w < kMinColumnWidth || w > 2000)
            continue;
        if (FColumns.empty()) {
            FResizedWidths.insert(name, w);
            continue;
        }
        for (TGridColumn& c : FColumns)
            if (c.FieldName.compare(name, Qt::CaseInsensitive) == 0)
                c.Width = w;
    }
    UpdateLayout();
}

// Only the column the clerk sized: the others keep following the font.
void TTeruvoDBgrid::SaveWidth(int col) const
{
    TField* f = ColumnField(col);
    if (FWidthsKey.isEmpty() || !f)
        return;
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Teruvo"), QStringLiteral("Nomina"));
    s.beginGroup(QStringLiteral("Rejillas/") + FWidthsKey);
    s.setValue(f->FieldName(), ColumnWidth(col));
}

void TTeruvoDBgrid::MouseUp()
{
    if (FResizingCol >= 0)
        SaveWidth(FResizingCol);
    FResizingCol = -1;
}

void TTeruvoDBgrid::Wheel(int steps) { MoveBy(-steps); }

void TTeruvoDBgrid::MoveBy(int distance)
{
    TDataSet* ds = FLink->DataSet();
    if (!FLink->Active() || !ds || distance == 0)
        return;
    CommitEditor();
    ds->MoveBy(distance);
}

// Moving the dataset by its own MoveBy reads every record on the way; a far jump starts from
// the nearer end of the table instead.
void TTeruvoDBgrid::MoveTo(int recNo)
{
    TDataSet* ds = FLink->DataSet();
    if (!FLink->Active() || !ds)
        return;
    const int n = ds->RecordCount();
    const int cur = ds->RecNo();
    if (n == 0 || cur < 0)
        return;
    recNo = std::clamp(recNo, 1, n);
    const int d = recNo - cur;
    if (d == 0)
        return;
    CommitEditor();
    const int rows = FLink->BufferCount();
    const int viaFirst = recNo - 1, viaLast = n - recNo;
    if (std::abs(d) <= std::min(viaFirst, viaLast) + rows) {
        ds->MoveBy(d);
    } else if (viaFirst <= viaLast) {
        ds->First();
        ds->MoveBy(recNo - 1);
    } else {
        ds->Last();
        ds->MoveBy(recNo - n);
    }
}

void TTeruvoDBgrid::ScrollToColumn(int col)
{
    const TGeometry g = Geometry();
    if (col < 0 || col >= int(g.Cols.size()))
        return;
    if (col < g.Frozen)
        return;
    int left = 0;
    for (int i = 0; i < col; ++i)
        left += g.Cols[size_t(i)].Width;
    const int w = g.Cols[size_t(col)].Width;
    const int avail = std::max(0, g.Right - IndicatorWidth());
    // Scrolled columns show right of the frozen ones.
    if (left - g.FrozenWidth < FHorzOffset)
        FHorzOffset = left - g.FrozenWidth;
    else if (left + w > FHorzOffset + avail)
        FHorzOffset = std::min(left - g.FrozenWidth, left + w - avail);
    UpdateScrollBars();
}

bool TTeruvoDBgrid::MoveRowKey(int key)
{
    switch (key) {
    case Qt::Key_Up: MoveBy(-1); return true;
    case Qt::Key_Down: MoveBy(1); return true;
    case Qt::Key_PageUp: MoveBy(-VisibleRowCount()); return true;
    case Qt::Key_PageDown: MoveBy(VisibleRowCount()); return true;
    default: return false;
    }
}

bool TTeruvoDBgrid::GridKey(int key, Qt::KeyboardModifiers mods, const QString& text)
{
    TDataSet* ds = FLink->DataSet();
    const bool active = FLink->Active() && ds;
    if (MoveRowKey(key))
        return true;
    switch (key) {
    case Qt::Key_Home:
        if (active) {
            CommitEditor();
            ds->First();
        }
        return true;
    case Qt::Key_End:
        if (active) {
            CommitEditor();
            ds->Last();
        }
        return true;
    case Qt::Key_Left:
        if (EditorShowing())
            return false;
        SetSelectedIndex(FSelectedCol - 1);
        return true;
    case Qt::Key_Right:
        if (EditorShowing())
            return false;
        SetSelectedIndex(FSelectedCol + 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        if (ReadOnly)
            return false;
        if (EditorShowing())
            CommitEditor();
        else
            ShowEditor();
        return true;
    case Qt::Key_Escape:
        if (EditorShowing()) {
            HideEditor();
            return true;
        }
        if (active && !ReadOnly && IsEditMode(ds->State())) {
            ds->Cancel();
            return true;
        }
        return false;
    default: break;
    }
    if (!ReadOnly && !text.isEmpty() && text[0].isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        ShowEditor(text, true);
        return EditorShowing();
    }
    return false;
}

bool TTeruvoDBgrid::WantReturns() const { return !ReadOnly; }

// ---- the in-place editor ---------------------------------------------------------------------

bool TTeruvoDBgrid::EditorShowing() const { return FEditor && FEditor->isVisible(); }

void TTeruvoDBgrid::ShowEditor(const QString& initialText, bool replace)
{
    TField* f = SelectedField();
    if (ReadOnly || !f || !f->CanModify() || !FLink->Active())
        return;
    if (!FLink->Edit())
        return;
    if (!FEditor) {
        FEditor = new TGridEditor(this, FView);
        FEditor->setFrame(false);
        RegisterWidget(FEditor);
    }
    FEditor->setText(replace ? initialText : f->Text());
    PlaceEditor();
    FEditor->show();
    FEditor->setFocus(Qt::OtherFocusReason);
    if (!replace)
        FEditor->selectAll();
    FView->update();
}

void TTeruvoDBgrid::PlaceEditor()
{
    if (!EditorShowing())
        return;
    const QRect r = CellRect(FLink->ActiveRecord(), FSelectedCol);
    FEditor->setGeometry(r.adjusted(0, 0, -1, -1));
}

// A field that refuses the text raises here and the editor stays open with it.
void TTeruvoDBgrid::CommitEditor()
{
    if (!EditorShowing())
        return;
    TField* f = SelectedField();
    if (f && f->Text() != FEditor->text()) {
        FLink->Edit();
        f->SetText(FEditor->text());
    }
    HideEditor();
}

void TTeruvoDBgrid::HideEditor()
{
    if (!EditorShowing())
        return;
    const bool hadFocus = FEditor->hasFocus();
    FEditor->hide();
    if (hadFocus)
        FView->setFocus(Qt::OtherFocusReason);
    FView->update();
}
