// Test helper: change sets as the client's change log sends them.
#pragma once
// Change sets as the client's change log sends them, for the server tests.
#include "db/Params.h"
#include "db/Provider.h"
#include "ServerFixture.h"
#include "sysutils/DateUtils.h"

// Builds the change sets that the server tests apply, in the form the client's log gives them. A
// test calls Fetch for a packet, makes rows from it with Modify, Delete or Insert, and wraps them
// with DeltaOf. Values are placed by column position, so the rows and the delta must come from
// packets with the same columns.
inline const QString kSelect = QStringLiteral("SELECT * FROM NM_PASAL\r\n");

inline TDataPacket Fetch(IApplicationServer& s)
{
    return s.AS_GetRecords(QStringLiteral("DtsPNmPasal"), kSelect, TParams());
}

inline int Col(const TDataPacket& p, const char* name)
{
    // A missing column is reported by name but -1 is still returned, so callers must name columns
    // that the packet has.
    const int i = p.IndexOfColumn(QString::fromLatin1(name));
    EXPECT_GE(i, 0) << name;
    return i;
}

// A change of one fetched row, as the client's change log sends it.
inline TDeltaRow Modify(const TDataPacket& p, int row, const std::vector<std::pair<const char*, Variant>>& changes, int recordId = 1)
{
    TDeltaRow r;
    r.Kind = ukModify;
    r.RecordId = recordId;
    r.OldValues = p.Row(row).ToValues(p.Layout());
    // Unchanged columns keep their fetched value and a false flag in Changed.
    r.NewValues = r.OldValues;
    r.Changed.assign(r.OldValues.size(), false);
    for (const auto& [name, v] : changes) {
        const int c = Col(p, name);
        r.NewValues[size_t(c)] = v;
        r.Changed[size_t(c)] = true;
    }
    return r;
}

inline TDeltaRow Delete(const TDataPacket& p, int row, int recordId = 1)
{
    TDeltaRow r;
    r.Kind = ukDelete;
    r.RecordId = recordId;
    // A delete carries the old values alone, which let the server notice that the row has changed
    // since.
    r.OldValues = p.Row(row).ToValues(p.Layout());
    return r;
}

inline TDeltaRow Insert(const TDataPacket& p, int recordId)
{
    TDeltaRow r;
    r.Kind = ukInsert;
    r.RecordId = recordId;
    // Columns not set below stay null, IDE_PASA among them, so the database assigns the key.
    r.NewValues.assign(size_t(p.ColumnCount()), Variant::Null());
    auto set = [&](const char* n, const Variant& v) { r.NewValues[size_t(Col(p, n))] = v; };
    set("ACT_USUA", Variant(QStringLiteral("PRUEBA")));
    set("ACT_HORA", Variant(EncodeDateTime(2024, 3, 5, 14, 15, 16, 789)));
    set("ACT_ESTA", Variant(QStringLiteral("A")));
    set("COD_EMPR", Variant(int16_t(1)));
    set("COD_GRUN", Variant(int16_t(2)));
    set("COD_SEDE", Variant(int16_t(3)));
    set("VAL_SREM", Variant(QStringLiteral("S")));
    set("PAI_SREM", Variant(int16_t(169)));
    set("DTO_SREM", Variant(int16_t(5)));
    set("MPI_SREM", Variant(int16_t(360)));
    set("VAL_SRFA", Variant(QStringLiteral("A")));
    set("VAL_NOVE", Variant(QStringLiteral("N")));
    set("COD_MODD", Variant(QStringLiteral("NOCTUR")));
    set("VAL_SUBS", Variant(4321.25));
    set("COD_CONC", Variant(int16_t(110)));
    set("FEC_NOVE", Variant(EncodeDate(2024, 3, 1)));
    // RMT_PASA stays null, as the module inserts it.
    return r;
}

inline TDelta DeltaOf(const TDataPacket& p, std::vector<TDeltaRow> rows)
{
    TDelta d;
    d.Columns = p.Columns();
    d.Rows = std::move(rows);
    return d;
}
