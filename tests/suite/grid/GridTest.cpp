// Tests of the suite's data grid.
#include "fixtures/DbFixture.h"
#include "fixtures/UiTestUtil.h"
#include "suite/KGrid.h"
#include "platform/ui/PaintCache.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPaintEvent>
#include <functional>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A form with the grid over the test dataset; the grid is 420 x 300.
struct TGridFixture {
    // Members are destroyed in reverse order, so the form and its grid go first, then the source,
    // then the data they read. Changing the order would leave the grid attached to something
    // already destroyed.
    TTestData Data;
    TDataSource Source;
    TForm Form;
    // Owned by Form, which deletes it; the fixture only keeps the pointer.
    TTeruvoDBgrid* Grid;

    // set: what the grid is given before its first paint.
    explicit TGridFixture(int rows, const std::function<void(TTeruvoDBgrid&)>& set = {})
    {
        Source.SetDataSet(Data.Ds);
        Form.SetClientWidth(460);
        Form.SetClientHeight(340);
        Grid = new TTeruvoDBgrid(&Form);
        Grid->SetParent(&Form);
        Grid->SetBounds(8, 8, 420, 300);
        Grid->SetDataSource(&Source);
        // Loaded with the grid already attached but not shown, so the pass count covers what the
        // grid itself makes the dataset read.
        Data.Ds->LoadFromPacket(MakePacket(rows));
        if (set)
            set(*Grid);
        Form.Show();
        // Lets the first layout and paint finish, so that later counts and pictures start from a
        // settled window.
        QCoreApplication::processEvents();
    }
    void Key(int key) { QTest::keyClick(Grid->Widget(), Qt::Key(key)); }
    // A running total since the dataset was made; the tests mostly compare two readings of it.
    int Passes() const { return Data.Ds->CalcPassCount(); }
};

QColor Pixel(const QImage& img, QPoint p) { return img.pixelColor(p); }

}  // namespace

// The pass count stands for the cost of reading records. Each step takes the count before it,
// acts, and checks that the rise depends on the rows in view and not on the 100000 in the table.
TEST(TeruvoDBgrid, LargeTableCostsOnlyTheRowsShown)
{
    TGridFixture f(100000);
    TTeruvoDBgrid& g = *f.Grid;
    TClientDataSet& ds = *f.Data.Ds;
    const int rows = g.VisibleRowCount();
    ASSERT_GT(rows, 5);
    // The link, the dataset's buffer and the rows on screen must agree in number; a larger buffer
    // would mean reading records nobody sees.
    EXPECT_EQ(g.DataLink().BufferCount(), rows);
    EXPECT_EQ(ds.BufferCount(), rows);
    EXPECT_EQ(g.DataLink().RecordCount(), rows);
    // Opening read one window, not the table.
    EXPECT_EQ(f.Passes(), rows);

    int before = f.Passes();
    g.Widget()->grab();
    g.CellText(rows - 1, 0);
    EXPECT_EQ(f.Passes(), before) << "painting or reading cells must not run a pass";

    // rows - 1 steps go from record 1 to the last row of the window, still without scrolling.
    for (int i = 1; i < rows; ++i)
        f.Key(Qt::Key_Down);
    EXPECT_EQ(ds.RecNo(), rows);
    EXPECT_EQ(f.Passes(), before) << "moving inside the window reads nothing";

    f.Key(Qt::Key_Down);
    EXPECT_EQ(ds.RecNo(), rows + 1);
    EXPECT_EQ(f.Passes(), before + 1) << "one row past the window is one pass";
    // The number is padded to three digits, so record 13 reads "Nombre 013", while 100000 keeps
    // all its digits. The new record enters at the bottom and record 2 moves to the top.
    EXPECT_EQ(g.CellText(rows - 1, 0), QStringLiteral("Nombre %1").arg(rows + 1, 3, 10, QChar(u'0')));
    EXPECT_EQ(g.CellText(0, 0), QStringLiteral("Nombre 002"));

    before = f.Passes();
    f.Key(Qt::Key_PageDown);
    // A page moves by the rows in view: with 12 rows, from record 13 to 25, at a cost of 12
    // passes.
    EXPECT_EQ(ds.RecNo(), 2 * rows + 1);
    EXPECT_EQ(f.Passes(), before + rows);

    before = f.Passes();
    f.Key(Qt::Key_End);
    EXPECT_EQ(ds.RecNo(), 100000);
    // Going to the end costs one window again, not a walk through the records between.
    EXPECT_EQ(f.Passes(), before + rows);
    // The bar counts records from 1, so at the end its value equals its maximum.
    EXPECT_EQ(g.VertScrollBar()->maximum(), 100000);
    EXPECT_EQ(g.VertScrollBar()->value(), 100000);
    EXPECT_EQ(g.CellText(rows - 1, 0), QStringLiteral("Nombre 100000"));

    before = f.Passes();
    g.Widget()->grab();
    EXPECT_EQ(f.Passes(), before);

    f.Key(Qt::Key_Home);
    EXPECT_EQ(ds.RecNo(), 1);
    // Page up on the first record stays there and leaves Bof set, instead of failing or wrapping
    // round.
    f.Key(Qt::Key_PageUp);
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Bof());
}

// The scroll bar jumps from the nearer end of the table instead of reading every record between.
TEST(TeruvoDBgrid, ScrollBarJumpReadsNearTheTarget)
{
    TGridFixture f(100000);
    const int rows = f.Grid->VisibleRowCount();
    struct TCase {
        int Target;
    };
    // The targets swing between the two ends, so each jump crosses nearly the whole table. Each
    // one lies close to an end: 99990 is 10 records from the last and 40 is 39 from the first.
    for (TCase c : {TCase{99990}, TCase{12}, TCase{100000}, TCase{40}}) {
        const int before = f.Passes();
        f.Grid->VertScrollBar()->setValue(c.Target);
        EXPECT_EQ(f.Data.Ds->RecNo(), c.Target);
        // The allowance is two windows plus 60 records, enough for the distance from the nearer
        // end; reading straight across would take tens of thousands.
        EXPECT_LE(f.Passes() - before, 2 * rows + 60) << "target " << c.Target;
        // Moving the dataset also updates the bar, and that must not push it off the value just
        // set.
        EXPECT_EQ(f.Grid->VertScrollBar()->value(), c.Target);
    }
}

TEST(TeruvoDBgrid, ColumnsHiddenTitledAndSized)
{
    TComponent owner;
    auto* ds = new TClientDataSet(&owner);
    std::vector<TColumnDef> cols;
    // The longest cell text, r39c30, has exactly the 6 characters the column is defined with.
    for (int i = 1; i <= 30; ++i)
        cols.push_back({QStringLiteral("COL_%1").arg(i, 2, 10, QChar(u'0')), ftString, 6});
    TDataPacket p(cols);
    for (int r = 0; r < 40; ++r) {
        std::vector<Variant> v;
        for (int i = 1; i <= 30; ++i)
            v.push_back(Variant(QStringLiteral("r%1c%2").arg(r).arg(i)));
        p.AppendValues(v);
    }
    ds->LoadFromPacket(std::move(p));
    for (int i = 1; i <= 30; ++i)
        ds->FieldByName(QStringLiteral("COL_%1").arg(i, 2, 10, QChar(u'0')))
            ->SetDisplayLabel(QStringLiteral("Columna %1").arg(i));
    TDataSource src(&owner);
    src.SetDataSet(ds);
    TTeruvoDBgrid g(&owner);
    g.SetBounds(0, 0, 300, 200);
    g.SetDataSource(&src);

    // Without columns: one per field.
    EXPECT_EQ(g.VisibleColumnCount(), 30);

    // The second argument is visibility: the first five columns are added but hidden.
    for (int i = 1; i <= 30; ++i)
        g.AddColumn(QStringLiteral("COL_%1").arg(i, 2, 10, QChar(u'0')), i > 5);
    // A column whose field does not exist is left out of the view, so 30 columns less 5 hidden
    // give 25 and not 26.
    g.AddColumn(QStringLiteral("NO_EXISTE"));
    // Columns() counts hidden columns too, while the title and width queries count visible ones:
    // index 7 here is COL_08, which is visible column 2.
    g.Columns()[7].Title = QStringLiteral("Título propio");
    g.Columns()[8].Width = 77;
    // Title and Width were assigned directly on the columns, so the grid is told to work out its
    // layout again.
    g.LayoutChanged();
    ASSERT_EQ(g.VisibleColumnCount(), 25);
    EXPECT_EQ(g.ColumnTitle(0), QStringLiteral("Columna 6"));
    EXPECT_EQ(g.ColumnTitle(2), QStringLiteral("Título propio"));
    EXPECT_EQ(g.ColumnTitle(24), QStringLiteral("Columna 30"));
    EXPECT_EQ(g.ColumnWidth(3), 77);
    EXPECT_GE(g.ColumnWidth(0), QFontMetrics(g.Widget()->font()).horizontalAdvance(QStringLiteral("Columna 6")));
    EXPECT_EQ(g.CellText(0, 0), QStringLiteral("r0c6"));
    EXPECT_EQ(g.CellText(2, 24), QStringLiteral("r2c30"));
    // One past the last column, and below one past the last loaded row, must raise an error
    // instead of returning an empty text.
    EXPECT_THROW(g.CellText(0, 25), EListError);
    EXPECT_THROW(g.CellText(g.DataLink().RecordCount(), 0), EListError);

    // 25 columns do not fit in 300 pixels: the horizontal bar scrolls them, one row fewer.
    EXPECT_FALSE(g.HorzScrollBar()->isHidden());
    EXPECT_GT(g.HorzScrollBar()->maximum(), 0);
    // The height left after the titles and the bar is divided by the row height, dropping any part
    // row.
    EXPECT_EQ(g.VisibleRowCount(), (200 - g.TitleHeight() - g.HorzScrollBar()->height()) / g.RowHeight());
    // Selecting a column outside the view scrolls it in: the last one brings the bar to its
    // maximum and the first one back to 0.
    g.SetSelectedIndex(24);
    EXPECT_EQ(g.HorzScrollBar()->value(), g.HorzScrollBar()->maximum());
    EXPECT_LT(g.CellRect(0, 24).right(), 300);
    g.SetSelectedIndex(0);
    EXPECT_EQ(g.HorzScrollBar()->value(), 0);

    // Frozen columns stay at the left; the last one shows whole right of them. Too wide for the
    // view, they let go from the right and the others keep room.
    g.SetFrozenColumns(2);
    g.SetSelectedIndex(24);
    // Right edge of the frozen strip: the indicator plus the two frozen columns. A scrolled column
    // may not start to the left of it.
    const int fijas = g.IndicatorWidth() + g.ColumnWidth(0) + g.ColumnWidth(1);
    EXPECT_EQ(g.CellRect(0, 1).left(), g.IndicatorWidth() + g.ColumnWidth(0));
    EXPECT_GE(g.CellRect(0, 24).left(), fijas);
    EXPECT_LT(g.CellRect(0, 24).right(), 300);
    g.SetSelectedIndex(2);
    EXPECT_EQ(g.CellRect(0, 2).left(), fijas) << "the first scrolled column comes back to the strip's edge";
    // Index 6 is COL_07, the second frozen column. At 250 of 300 pixels it leaves too little room,
    // so just one column stays frozen on screen, while the number asked for remains 2.
    g.Columns()[6].Width = 250;
    g.LayoutChanged();
    EXPECT_EQ(g.FrozenShown(), 1);
    EXPECT_EQ(g.FrozenColumns(), 2);
}

TEST(TeruvoDBgrid, ClickMovesDoubleClickFires)
{
    TGridFixture f(50);
    TTeruvoDBgrid& g = *f.Grid;
    int dbl = 0;
    g.OnDblClick = [&](TComponent* s) {
        EXPECT_EQ(s, &g);
        ++dbl;
    };
    f.Data.Ds->MoveBy(2);
    // Record in the top row: the current record less its row in the window. With record 3 in row 2
    // that gives 1, so a click on row 4 must land on record 5.
    const int first = f.Data.Ds->RecNo() - g.DataLink().ActiveRecord();
    QTest::mouseClick(g.Widget(), Qt::LeftButton, {}, g.CellRect(4, 1).center());
    EXPECT_EQ(f.Data.Ds->RecNo(), first + 4);
    EXPECT_EQ(g.SelectedIndex(), 1);
    EXPECT_EQ(g.SelectedField(), f.Data.Code);
    // Below the last record: nothing moves.
    f.Data.Ds->Last();
    QTest::mouseClick(g.Widget(), Qt::LeftButton, {}, QPoint(40, g.Height() - 3));
    EXPECT_EQ(f.Data.Ds->RecNo(), 50);
    QTest::mouseDClick(g.Widget(), Qt::LeftButton, {}, g.CellRect(1, 0).center());
    EXPECT_EQ(dbl, 1);
    // The last window starts at record 50 - count + 1, so row 1 holds the one after it: with 12
    // rows, 39 on top and 40 in row 1.
    EXPECT_EQ(f.Data.Ds->RecNo(), 50 - g.DataLink().RecordCount() + 2);
}

// Rows alternate by record number, the focused cell takes ColorFoco; the picture stays in /tmp.
TEST(TeruvoDBgrid, PaintsAlternatingRowsAndFocusedCell)
{
    TGridFixture f(30);
    TTeruvoDBgrid& g = *f.Grid;
    g.ColorFilaA = clWhite;
    g.ColorFilaB = clInfoBk;
    g.ColorFoco = clHighlight;
    // Puts the focus on record 2, column 1. Column 0 of that row is sampled as well, to show that
    // ColorFoco fills the cell and not the row.
    f.Data.Ds->MoveBy(1);
    g.SetSelectedIndex(1);
    const QImage img = g.Widget()->grab().toImage();
    img.save(QStringLiteral("/tmp/kgrid_teruvo.png"));
    QImage whole = f.Form.Widget()->grab().toImage();
    whole.save(QStringLiteral("/tmp/kgrid_teruvo_form.png"));
    // Sample the empty right part of the NAME cells, where no text is drawn.
    auto sample = [&](int row, int col) {
        const QRect r = g.CellRect(row, col);
        // Takes the point 4 pixels inside the cell's right edge, but at least 30 from the grid's,
        // to keep clear of the vertical bar.
        return Pixel(img, QPoint(std::min(r.right() - 4, g.Width() - 30), r.center().y()));
    };
    EXPECT_EQ(sample(0, 0), ColorToQColor(clWhite));
    EXPECT_EQ(sample(1, 0), ColorToQColor(clInfoBk));
    EXPECT_EQ(sample(2, 0), ColorToQColor(clWhite));
    const QRect focus = g.CellRect(1, 1);
    // Three pixels in from the corner lies inside the cell but clear of its border and its text.
    EXPECT_EQ(Pixel(img, QPoint(focus.left() + 3, focus.top() + 3)), ColorToQColor(clHighlight));
    // A row keeps its colour when the window scrolls by one.
    f.Data.Ds->Last();
    f.Data.Ds->First();
    for (int i = 0; i < g.VisibleRowCount(); ++i)
        f.Data.Ds->Next();
    const QImage scrolled = g.Widget()->grab().toImage();
    const QRect r0 = g.CellRect(0, 0);
    EXPECT_EQ(Pixel(scrolled, QPoint(std::min(r0.right() - 4, g.Width() - 30), r0.center().y())),
              ColorToQColor(clInfoBk))
        << "the top row now holds record 2";

    // With DefaultDrawing on, the same point shows the plain window colour instead of the row
    // colours.
    g.DefaultDrawing = true;
    const QImage plain = g.Widget()->grab().toImage();
    EXPECT_EQ(Pixel(plain, QPoint(std::min(r0.right() - 4, g.Width() - 30), r0.center().y())), ColorToQColor(clWindow));
}

// A page down repaints the rows, not the titles: those are the same and cost a text layout each.
TEST(TeruvoDBgrid, PageDownRepaintsTheRowsOnly)
{
    TGridFixture f(1000);
    TTeruvoDBgrid& g = *f.Grid;
    struct TSpy : QObject {
        QRegion Painted;
        // Adds up the painted regions and returns false, so that the grid still receives its
        // events and paints as usual.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                Painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } spy;
    // Paints left over from showing the form must be done before the filter is installed, or the
    // titles would be counted as repainted.
    QCoreApplication::processEvents();
    g.Widget()->installEventFilter(&spy);
    f.Key(Qt::Key_PageDown);
    // Repaints are requested through posted events; they are delivered here, before the filter is
    // removed.
    QCoreApplication::sendPostedEvents();
    g.Widget()->removeEventFilter(&spy);
    ASSERT_TRUE(g.VertScrollBar()->isVisible());
    const int right = g.VertScrollBar()->x();
    const QRect rows(0, g.TitleHeight(), right, g.VisibleRowCount() * g.RowHeight());
    // The intersection has to equal the whole rectangle, so a strip of rows left unpainted fails
    // too.
    EXPECT_EQ(spy.Painted.intersected(rows), QRegion(rows)) << "the rows were repainted";
    EXPECT_FALSE(spy.Painted.intersects(QRect(0, 0, right, g.TitleHeight())));
    // From record 1 a page down goes to record rows + 1, shown in the bottom row.
    EXPECT_EQ(g.CellText(g.VisibleRowCount() - 1, 0),
              QStringLiteral("Nombre %1").arg(g.VisibleRowCount() + 1, 3, 10, QChar(u'0')));
}

// Cells whose text comes back on the same colours are drawn from a copy of what was painted, and
// the scroll bar from a copy of its look: paged down and back, in two row colours and the focus
// colour, the window is the same to the pixel as a grid that draws every cell afresh, with the
// application's own style drawing its bar.
TEST(TeruvoDBgrid, CellsDrawnFromCopiesAreThePixelsOfCellsDrawnAfresh)
{
    // Shared by both grids, so that colours and selected column cannot be what makes the pictures
    // differ.
    auto colour = [](TTeruvoDBgrid& g) {
        g.ColorFilaA = clWhite;
        g.ColorFilaB = clInfoBk;
        g.ColorFoco = clHighlight;
        g.SetSelectedIndex(2);
    };
    TGridFixture f(300, colour);
    // The counters are shared by all grids and keep running, so only their rise is compared.
    const long copies = TTeruvoDBgrid::CellCopiesDrawn();
    const long bars = PaintCacheCopiesDrawn();
    const int there[] = {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down};
    // The path is walked down, back up to record 1 and down again. The form is drawn after each
    // key, so the second way down meets cells that have already been painted once.
    for (int key : there) {
        f.Key(key);
        Shown(f.Form);
    }
    for (int key : {Qt::Key_Up, Qt::Key_PageUp, Qt::Key_PageUp}) {
        f.Key(key);
        Shown(f.Form);
    }
    ASSERT_EQ(f.Data.Ds->RecNo(), 1);
    for (int key : there) {
        f.Key(key);
        Shown(f.Form);
    }
    const QImage copied = Shown(f.Form);
    // Three columns by the rows in view: at least one full window of cells must have come from
    // copies, or the comparison below would prove nothing about them.
    EXPECT_GE(TTeruvoDBgrid::CellCopiesDrawn() - copies, 3 * f.Grid->VisibleRowCount())
        << "the codes, dates and names came back from copies";
    EXPECT_GE(PaintCacheCopiesDrawn() - bars, 1) << "the bar came back from a copy";

    // Hidden before the counter is read, so that repaints of the first form cannot add to it.
    f.Form.Hide();
    const long before = TTeruvoDBgrid::CellCopiesDrawn();
    // Copies and the bar's style are switched off in the callback, which runs before the form is
    // shown, so not even the first paint of this grid uses a copy.
    TGridFixture fresh(300, [&](TTeruvoDBgrid& g) {
        colour(g);
        g.CellCopies = false;
        g.VertScrollBar()->setStyle(QApplication::style());
        g.HorzScrollBar()->setStyle(QApplication::style());
    });
    for (int key : there) {
        fresh.Key(key);
        Shown(fresh.Form);
    }
    // Both grids must stand on the same record and bar position, or differing pixels would say
    // nothing about how the cells were drawn.
    ASSERT_EQ(fresh.Data.Ds->RecNo(), f.Data.Ds->RecNo());
    ASSERT_EQ(fresh.Grid->VertScrollBar()->value(), f.Grid->VertScrollBar()->value());
    const QImage drawn = Shown(fresh.Form);
    // Confirms that the second picture used no copies; otherwise copies would be compared with
    // copies.
    ASSERT_EQ(TTeruvoDBgrid::CellCopiesDrawn(), before);
    ASSERT_EQ(copied.size(), drawn.size());
    EXPECT_EQ(PixelsDiffering(copied, drawn), 0);
}

TEST(TeruvoDBgrid, EditorOnlyWhenNotReadOnlyAndRefusedTextStays)
{
    TGridFixture f(10);
    TTeruvoDBgrid& g = *f.Grid;
    TMessageRecorder rec;
    g.SetSelectedIndex(1);  // CODE, a smallint
    // The grid is read-only until told otherwise, so F2 neither opens the editor nor puts the
    // dataset in edit.
    f.Key(Qt::Key_F2);
    EXPECT_FALSE(g.EditorShowing());
    EXPECT_EQ(f.Data.Ds->State(), dsBrowse);

    g.ReadOnly = false;
    // Typing on the grid opens the editor with that character in it. The next digit goes to the
    // editor and is added after it, giving 42.
    QTest::keyClicks(g.Widget(), QStringLiteral("4"));
    ASSERT_TRUE(g.EditorShowing());
    EXPECT_EQ(f.Data.Ds->State(), dsEdit);
    QTest::keyClicks(g.Editor(), QStringLiteral("2"));
    QTest::keyClick(g.Editor(), Qt::Key_Return);
    EXPECT_FALSE(g.EditorShowing());
    EXPECT_EQ(f.Data.Code->AsInteger(), 42);

    f.Key(Qt::Key_F2);
    ASSERT_TRUE(g.EditorShowing());
    // Letters cannot become a smallint. The field refuses them, one error is shown, and the editor
    // keeps the text for correction while the field stays at 42.
    g.Editor()->setText(QStringLiteral("abc"));
    QTest::keyClick(g.Editor(), Qt::Key_Return);
    EXPECT_TRUE(g.EditorShowing()) << "a refused text keeps the editor";
    EXPECT_EQ(g.Editor()->text(), QStringLiteral("abc"));
    EXPECT_EQ(f.Data.Code->AsInteger(), 42);
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Messages()[0].Kind, mkError);

    // Escape drops the refused text, and with the editor closed the next key goes to the grid
    // again.
    QTest::keyClick(g.Editor(), Qt::Key_Escape);
    EXPECT_FALSE(g.EditorShowing());
    f.Key(Qt::Key_Down);  // moving posts the record
    EXPECT_EQ(f.Data.Ds->State(), dsBrowse);
    // Back on the first record, to see that 42 was posted with it and did not just sit in the edit
    // buffer.
    f.Data.Ds->First();
    EXPECT_EQ(f.Data.Code->AsInteger(), 42);
}
