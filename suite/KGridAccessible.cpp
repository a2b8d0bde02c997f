// What a screen reader learns of the grid: a table whose column headers are the grid's titles
// and whose cells are the shown rows, read from the record buffers as the grid paints them.
#include "suite/KGrid.h"
#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

// Qt calls the factory when it needs an interface for a widget, and a grid's view gets a table
// object that makes header and cell objects on demand. Those objects hold just the view, a row and
// a column, and ask the grid for text and position at each call, so they follow its scrolling. Row
// -1 stands for the titles. The table remembers the ids of the objects it registered with Qt and
// deletes them when it goes. InstallGridAccessibility has to run before Qt can find the factory.
TTeruvoDBgrid* GridOfWidget(QObject* o);
void InstallGridAccessibility();

namespace {

class TGridAccessible;

// One header (row -1) or cell; owned by Qt's accessibility cache once registered.
class TGridCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TGridCell(QWidget* view, int row, int col) : FView(view), FRow(row), FCol(col) {}
    TTeruvoDBgrid* Grid() const { return FView ? GridOfWidget(FView) : nullptr; }
    // Qt may hold a cell after the grid has shrunk: one made for row 7 turns invalid once 5 rows
    // show. A header's row of -1 is below any row count, so headers stay valid in an empty grid.
    bool isValid() const override { return Grid() && FCol < Grid()->VisibleColumnCount() && FRow < Grid()->RowCount(); }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FView); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        TTeruvoDBgrid* g = Grid();
        if (!g || t != QAccessible::Name || !isValid())
            return {};
        return FRow < 0 ? g->ColumnTitle(FCol) : g->CellText(FRow, FCol);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        TTeruvoDBgrid* g = Grid();
        if (!g || !isValid())
            return {};
        // A header has no row of its own to measure, so it takes its left edge from the cell
        // rectangle of row 0 and spans the title height from the top.
        QRect r = FRow < 0 ? QRect(g->CellRect(0, FCol).left(), 0, g->ColumnWidth(FCol), g->TitleHeight())
                           : g->CellRect(FRow, FCol);
        // Qt expects screen coordinates, while the grid answers in those of the control.
        return QRect(FView->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return FRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: the table cell interface is the second base and lies at another
        // address than the object, so a plain this would give Qt a wrong pointer.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }
    // QAccessibleTableCellInterface
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return FCol; }
    int rowIndex() const override { return FRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null by itself when the view is destroyed, which Grid() checks before looking up the
    // grid.
    QPointer<QWidget> FView;
    int FRow, FCol;
};

class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TGridAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Table) {}
    ~TGridAccessible() override
    {
        // The cells report no QObject, so Qt's cache can't drop them along with a widget; without
        // this loop they would outlive the table.
        for (QAccessible::Id id : std::as_const(FCells))
            QAccessible::deleteAccessibleInterface(id);
    }
    TTeruvoDBgrid* Grid() const { return GridOfWidget(widget()); }

    QAccessibleInterface* Cell(int row, int col) const
    {
        TTeruvoDBgrid* g = Grid();
        if (!g || col < 0 || col >= g->VisibleColumnCount() || row < -1 || row >= g->RowCount())
            return nullptr;
        // Adding 1 to the row keeps the key unsigned for headers: header column 3 gives 3, and row
        // 2, column 3 gives 3 in the upper half and 3 in the lower.
        const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(col);
        auto it = FCells.constFind(key);
        // A remembered id may no longer be registered with Qt. The lookup then gives null, and a
        // new cell takes over the entry below.
        if (it != FCells.constEnd())
            if (QAccessibleInterface* a = QAccessible::accessibleInterface(*it))
                return a;
        auto* cell = new TGridCell(widget(), row, col);
        FCells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    // The headers first, then the cells row by row.
    int childCount() const override
    {
        TTeruvoDBgrid* g = Grid();
        return g ? g->VisibleColumnCount() * (g->RowCount() + 1) : 0;
    }
    QAccessibleInterface* child(int i) const override
    {
        TTeruvoDBgrid* g = Grid();
        const int cols = g ? g->VisibleColumnCount() : 0;
        // With 4 columns, children 0 to 3 are the headers and child 9 is row 9 / 4 - 1 = 1, column
        // 1. The test on cols avoids a division by zero, and Cell refuses an index out of range.
        return cols > 0 ? Cell(i / cols - 1, i % cols) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        auto* cell = c ? dynamic_cast<const TGridCell*>(c) : nullptr;
        TTeruvoDBgrid* g = Grid();
        // The inverse of child(): row 1, column 1 of 4 columns gives (1 + 1) * 4 + 1 = 9. An
        // interface of another type gives -1.
        return cell && g ? (cell->rowIndex() + 1) * g->VisibleColumnCount() + cell->columnIndex() : -1;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Cell accepts row -1 for the headers, so it is shut out here to keep them from passing as
    // data cells.
    QAccessibleInterface* cellAt(int row, int col) const override { return row >= 0 ? Cell(row, col) : nullptr; }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int col) const override { return Grid() ? Grid()->ColumnTitle(col) : QString(); }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return Grid() ? Grid()->VisibleColumnCount() : 0; }
    int rowCount() const override { return Grid() ? Grid()->RowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to refresh: cells are kept by position, not by record, and read the grid anew each
    // time.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // Filled by Cell as cells are first asked for, hence mutable.
    mutable QHash<quint64, QAccessible::Id> FCells;
};

// Goes through the table's Cell, so the header given here is the same object that child() gives. A
// header has no header above it.
QList<QAccessibleInterface*> TGridCell::columnHeaderCells() const
{
    if (FRow < 0)
        return {};
    auto* table = dynamic_cast<TGridAccessible*>(parent());
    QAccessibleInterface* header = table ? table->Cell(-1, FCol) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// The class name Qt passes is ignored; GridOfWidget decides. Null leaves the object to Qt's other
// factories.
QAccessibleInterface* GridFactory(const QString&, QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    return w && GridOfWidget(o) ? new TGridAccessible(w) : nullptr;
}

}  // namespace

void InstallGridAccessibility()
{
    // Taken out again when the module is unloaded: the host lives on, and Qt would otherwise call a
    // factory whose code is gone at its next accessibility event.
    static const struct TFactory {
        // Being a local static, it is built at the first call only, so calling the function again
        // doesn't install the factory twice.
        TFactory() { QAccessible::installFactory(GridFactory); }
        ~TFactory() { QAccessible::removeFactory(GridFactory); }
    } factory;
}
