// The report, its datasets, its PDF export and the data they show may be created and freed in
// any order; whoever goes, the others forget it before its memory does.
#include "platform/db/ClientDataSet.h"
#include "platform/report/Report.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>

namespace {

// The values index the names in OrderName, and their ascending order is the starting point of the
// permutations, so new kinds go at the end of both lists.
enum TKind { kData, kReportData, kReport, kExport };

// Plain pointers that own nothing: a piece is deleted by its owner or through Free, which also
// sets the pointer to null.
struct TPieces {
    TClientDataSet* Data = nullptr;
    TfrxDBDataset* ReportData = nullptr;
    TfrxReport* Report = nullptr;
    TfrxPDFExport* Export = nullptr;

    void Create(TKind k, TComponent* owner)
    {
        switch (k) {
        case kData: Data = new TClientDataSet(owner); break;
        case kReportData: ReportData = new TfrxDBDataset(owner); break;
        case kReport: Report = new TfrxReport(owner); break;
        case kExport: Export = new TfrxPDFExport(owner); break;
        }
    }
    // Needs all four pieces created. The name comes before AddDataSet, which refuses a report
    // dataset without one.
    void Wire()
    {
        ReportData->UserName = QStringLiteral("QryNmPasal");
        ReportData->SetDataSet(Data);
        Report->AddDataSet(ReportData);
        Report->SetPDFExport(Export);
    }
    void Free(TKind k)
    {
        switch (k) {
        case kData:
            delete Data;
            Data = nullptr;
            break;
        case kReportData:
            delete ReportData;
            ReportData = nullptr;
            break;
        case kReport:
            delete Report;
            Report = nullptr;
            break;
        case kExport:
            delete Export;
            Export = nullptr;
            break;
        }
    }
    // What the survivors point to is alive.
    void ExpectNoDanglingReferences() const
    {
        // Free has set the pointer of a deleted piece to null, so the same comparison covers both
        // states: a survivor must return the live piece, or null once it has gone.
        if (ReportData) {
            EXPECT_EQ(ReportData->DataSet(), Data);
        }
        if (Report) {
            EXPECT_EQ(Report->PDFExport(), Export);
            EXPECT_EQ(Report->FindDataSet(QStringLiteral("QryNmPasal")), ReportData);
            EXPECT_EQ(Report->DataSets().size(), ReportData ? 1u : 0u);
        }
    }
};

std::string OrderName(const std::array<TKind, 4>& order)
{
    // Indexed by TKind, so the order must match the enum.
    static const char* names[] = {"datos", "datos del reporte", "reporte", "exportación"};
    std::string s;
    for (TKind k : order)
        s += std::string(s.empty() ? "" : ", ") + names[k];
    return s;
}

}  // namespace

TEST(ReportLifetime, OwnerFreesThePiecesWhateverOrderTheyWereCreatedIn)
{
    // Sorted to begin with, so next_permutation goes through all 24 orders before it returns
    // false.
    std::array<TKind, 4> order = {kData, kReportData, kReport, kExport};
    do {
        SCOPED_TRACE(OrderName(order));
        auto* owner = new TComponent;
        TPieces p;
        for (TKind k : order)
            p.Create(k, owner);
        p.Wire();
        // There is no expectation after this: a piece that touches one already freed shows up as a
        // crash or a memory checker's report, with the trace naming the order.
        delete owner;
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ReportLifetime, PiecesFreedOneByOneInAnyOrderAcrossOwners)
{
    // The data in one owner (a data module), the report pieces in another (a form).
    std::array<TKind, 4> order = {kData, kReportData, kReport, kExport};
    do {
        SCOPED_TRACE(OrderName(order));
        // Separate owners let a link cross from one to the other, so neither owner's list alone
        // can keep the pieces consistent.
        TComponent dataModule, form;
        TPieces p;
        p.Create(kData, &dataModule);
        p.Create(kReportData, &form);
        p.Create(kReport, &form);
        p.Create(kExport, &form);
        p.Wire();
        for (TKind k : order) {
            p.Free(k);
            // Checked after each deletion, so the trace's order and the first failure tell which
            // piece was not forgotten.
            p.ExpectNoDanglingReferences();
        }
        // Each deleted piece must have left its owner's list, or the owner's destructor would free
        // it a second time.
        EXPECT_EQ(form.ComponentCount() + dataModule.ComponentCount(), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}
