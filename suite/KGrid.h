// The suite's data grid.
#pragma once
#include "suite_export.h"
#include <QFont>
#include <QStaticText>
#include "platform/db/DB.h"
#include "platform/ui/Controls.h"
#include <QHash>
#include <QRect>
#include <QRegion>
#include <memory>
#include <vector>

class QScrollBar;
class QLineEdit;
class QPainter;
class TGridWidget;
class TGridDataLink;
class TGridEditor;
class TCellCopies;

// A column of the grid. Empty Title: the field's DisplayLabel; Width 0: from its DisplayWidth.
struct TGridColumn {
    QString FieldName;
    bool Visible = true;
    QString Title;
    int Width = 0;
};

// The suite's data-aware grid. It asks its dataset for as many record buffers as it shows rows
// and paints from those buffers only, so a large table scrolls at the cost of the rows it shows
// and painting never runs a calculation pass.
class SUITE_EXPORT TTeruvoDBgrid : public TWinControl {
public:
    explicit TTeruvoDBgrid(TComponent* AOwner);
    ~TTeruvoDBgrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* ds);

    // Empty: one column per visible field of the dataset. Call LayoutChanged after editing it
    // while the grid is showing data.
    std::vector<TGridColumn>& Columns() { return FColumns; }
    const std::vector<TGridColumn>& Columns() const { return FColumns; }
    void AddColumn(const QString& fieldName, bool visible = true);
    int VisibleColumnCount() const;  // columns shown
    void LayoutChanged();

    TColor ColorFilaA = clWhite, ColorFilaB = clInfoBk, ColorFoco = clHighlight;
    bool DefaultDrawing = false;  // on: plain rows in the window colour
    bool ReadOnly = true;
    bool CellCopies = true;  // off: every cell is drawn afresh, never from a copy of itself
    // On: a click on a column title orders the records by that field (again: the other way), the
    // dataset's own order breaking ties. Only a client dataset's data fields can be ordered.
    bool TitleClickSorts = false;
    // Orders by the field of shown column col as a title click does.
    void SortByColumn(int col);
    // The field the clerk ordered by, empty for the dataset's own order; descending when reversed.
    QString SortField() const { return FSortField; }
    bool SortDescending() const { return FSortDesc; }

    // The first n shown columns stay in place at the left while the others scroll, as long as
    // they leave room for the others (fewer stay otherwise).
    void SetFrozenColumns(int n);
    int FrozenColumns() const { return FFrozen; }
    int FrozenShown() const { return Geometry().Frozen; }  // how many stay now

    // Column widths the clerk sets are kept under this name in the user's settings and taken
    // back from there now and at every later opening. Empty: not kept.
    void SetWidthsKey(const QString& key);

    int VisibleRowCount() const;               // rows that fit
    QString CellText(int row, int col) const;  // display text of a shown cell, from the buffers
    int RowCount() const;                      // rows showing a record
    TField* ColumnField(int col) const;        // field of shown column col, or null
    // How many cells have been drawn back from copies so far, for the tests and the benchmarks.
    static long CellCopiesDrawn();
    QString ColumnTitle(int col) const;
    int ColumnWidth(int col) const;

    // Arriba, Abajo, Re Pág, Av Pág move the current row as in the grid, wherever the focus is
    // (a search edit above the grid); false for any other key.
    bool MoveRowKey(int key);

    // The focused column among the shown ones.
    int SelectedIndex() const { return FSelectedCol; }
    void SetSelectedIndex(int col);
    TField* SelectedField() const { return ColumnField(FSelectedCol); }

    // Geometry, in the control's coordinates.
    int RowHeight() const;
    int TitleHeight() const { return RowHeight(); }
    int IndicatorWidth() const { return 12; }
    QRect CellRect(int row, int col) const;
    QScrollBar* VertScrollBar() const;
    QScrollBar* HorzScrollBar() const;
    const TDataLink& DataLink() const;

    // The in-place editor (only when ReadOnly is off).
    bool EditorShowing() const;
    void ShowEditor(const QString& initialText = QString(), bool replace = false);
    QLineEdit* Editor() const { return FEditor; }

    void SetBounds(int left, int top, int width, int height) override;
    bool WantReturns() const override;  // Enter opens and closes the editor unless read-only

protected:
    void Resized() override;
    void ApplyFont() override;

private:
    friend class TGridWidget;
    friend class TGridDataLink;
    friend class TGridEditor;
    struct TShownColumn {
        TField* Field;
        QString Title;
        int Width;
    };
    std::vector<TShownColumn> ShownColumns() const;
    struct TGeometry {
        std::vector<TShownColumn> Cols;
        int DataWidth = 0;                // pixels for the columns, right of the indicator
        int Frozen = 0, FrozenWidth = 0;  // the columns that stay at the left, and their pixels
        bool Vert = false, Horz = false;
        int Rows = 1;   // rows that fit
        int Right = 0;  // left of the vertical bar
    };
    TGeometry Geometry() const;
    int DefaultWidth(TField* f, const QString& title) const;
    void UpdateLayout();
    void UpdateScrollBars();
    void Settle() const;
    void Invalidate(bool rowsOnly = false);
    void Paint(QPainter& p, const QRegion& region);
    void PaintTitles(QPainter& p, const TGeometry& g);
    QRegion PaintRows(QPainter& p, const TGeometry& g);  // gives what it covered
    void MouseDown(const QPoint& pos, Qt::MouseButton button);
    void MouseMove(const QPoint& pos, Qt::MouseButtons buttons);
    void MouseUp();
    bool GridKey(int key, Qt::KeyboardModifiers mods, const QString& text);
    void Wheel(int steps);
    void MoveTo(int recNo);
    void MoveBy(int distance);
    void ScrollToColumn(int col);
    int ColumnAt(int x, bool* onRightEdge = nullptr) const;
    void CommitEditor();
    void HideEditor();
    void PlaceEditor();
    void DataChanged();

    QWidget* FView = nullptr;
    QScrollBar* FVBar = nullptr;
    QScrollBar* FHBar = nullptr;
    QLineEdit* FEditor = nullptr;
    std::unique_ptr<TGridDataLink> FLink;
    std::vector<TGridColumn> FColumns;
    QHash<QString, int> FResizedWidths;  // dragged widths of dynamic columns, by field name
    // Default widths by title and display width, for the font they were measured in: measuring
    // a title shapes its text, and the layout asks for the widths on every scroll.
    mutable QHash<std::pair<int, QString>, int> FDefaultWidths;
    mutable QFont FDefaultWidthsFont;
    mutable QHash<QString, QStaticText> FTextCache;
    mutable QFont FTextCacheFont;
    // Cells as painted, to draw back where the same text lands on the same colours again.
    std::unique_ptr<TCellCopies> FCellCopies;
    struct TCellPaint;
    void PaintCell(QPainter& p, const TCellPaint& paint, const QRect& cell, Qt::Alignment align, const QString& text,
                   const QColor& pen, const QColor& back) const;
    struct TDrawnText {
        bool SeenBefore = false;  // laid out already, on an earlier paint
        QPointF At;               // the top left of the text's line
    };
    // Whether the text fitted its cell, drawn without a clip of its own.
    bool DrawCellText(QPainter& p, const QRect& cell, Qt::Alignment align, const QString& text, qreal fontHeight,
                      TDrawnText& drawn) const;
    void SaveWidth(int col) const;
    void SetColumnWidth(int col, int width);
    QString FSortField;
    bool FSortDesc = false;
    QString FBaseIndex, FBaseDesc;  // the dataset's order before the first title click
    QString FWidthsKey;
    // Left edge of shown column col: frozen ones stay, the others move with the scroll.
    int ColumnLeft(const TGeometry& g, int col) const;
    int FFrozen = 0;
    int FSelectedCol = 0;
    int FHorzOffset = 0;
    int FResizingCol = -1;
    int FResizeStartX = 0;
    int FResizeStartWidth = 0;
    bool FUpdatingBars = false;
    // A data change while the grid is hidden (the record view shows) leaves the bars to be set
    // when it shows again or when they are asked for.
    bool FBarsStale = false;
};
