// Opening, locating and memory of a client dataset of 100,000 rows shaped like NM_PASAL.
#include "BenchUtil.h"
#include "platform/db/ClientDataSet.h"
#include <QCoreApplication>
#include <algorithm>
#include <malloc.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

const int kRows = BenchRows(100000);

// Size is given for the text columns only, and MakePacket reads it only for them. A column of a
// type not named in the switch of MakePacket would be written there as text, and ValueBytes would
// count it as 8 bytes.
std::vector<TColumnDef> NmPasalShape()
{
    std::vector<TColumnDef> c = {
        {u"ID_PASAL"_s, ftInteger, 0, true, true},
        {u"ACT_USUA"_s, ftString, 8},
        {u"ACT_HORA"_s, ftDateTime},
        {u"ACT_ESTA"_s, ftString, 1},
        {u"COD_EMPR"_s, ftSmallint},
        {u"NOM_EMPR"_s, ftString, 80},
        {u"COD_GRUN"_s, ftSmallint},
        {u"NOM_GRUN"_s, ftString, 40},
        {u"COD_SEDE"_s, ftSmallint},
        {u"NOM_SEDE"_s, ftString, 40},
        {u"VAL_SREM"_s, ftString, 1},
        {u"PAI_SREM"_s, ftSmallint},
        {u"NOM_PAI1"_s, ftString, 40},
        {u"DTO_SREM"_s, ftSmallint},
        {u"NOM_DTO1"_s, ftString, 40},
        {u"MPI_SREM"_s, ftSmallint},
        {u"NOM_MPI1"_s, ftString, 40},
        {u"VAL_SRFA"_s, ftString, 1},
        {u"PAI_SRFA"_s, ftSmallint},
        {u"NOM_PAI2"_s, ftString, 40},
        {u"DTO_SRFA"_s, ftSmallint},
        {u"NOM_DTO2"_s, ftString, 40},
        {u"MPI_SRFA"_s, ftSmallint},
        {u"NOM_MPI2"_s, ftString, 40},
        {u"VAL_NOVE"_s, ftString, 1},
        {u"COD_MODD"_s, ftString, 6},
        {u"NOM_MODD"_s, ftString, 50},
        {u"VAL_SUBS"_s, ftFloat},
        {u"COD_CONC"_s, ftSmallint},
        {u"NOM_CONC"_s, ftString, 40},
        {u"FEC_NOVE"_s, ftDateTime},
    };
    return c;
}

// The values depend only on row and column, so each run measures the same data. Every column of
// every row is set, so the packet holds no nulls.
TDataPacket MakePacket()
{
    TDataPacket p(NmPasalShape());
    TRowWriter w(p.Layout());
    p.Reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        w.BeginRow();
        for (int c = 0; c < p.ColumnCount(); ++c) {
            const TColumnDef& d = p.Columns()[size_t(c)];
            switch (d.DataType) {
            // The remainder keeps the value below 30000, within a signed 16-bit smallint: row
            // 5000, column 4 gives 35004 % 30000 = 5004.
            case ftSmallint: w.SetInteger(c, (r * 7 + c) % 30000); break;
            // ID_PASAL is the only ftInteger column, so it alone gets these unique values, 1 to
            // 100000.
            case ftInteger: w.SetInteger(c, r + 1); break;
            case ftFloat: w.SetFloat(c, r * 12.5); break;
            case ftDateTime: w.SetDateTime(c, TDateTime(45000.0 + r % 900)); break;
            default: {
                // Lengths run from 12 to 27 characters, capped by the column's size, so COD_MODD
                // always gets 6. Row 5, column 5 gives 12 + 10 % 16 = 22: the ten characters of
                // "Texto 5 5 " and twelve x. The final true also cuts longer text, which leaves a
                // one-character column with just "T".
                const int len = std::min(d.Size, d.Size == 1 ? 1 : 12 + (r + c) % 16);
                w.SetString(c, QStringLiteral("Texto %1 %2 ").arg(r).arg(c).leftJustified(len, u'x', true));
            }
            }
        }
        p.AppendRow(w.EndRow());
    }
    return p;
}

// The bytes the values themselves take: 2 per smallint, 4 per integer, 8 per number or date,
// 2 per character of text.
size_t ValueBytes(const TDataPacket& p)
{
    size_t n = 0;
    for (int r = 0; r < p.RowCount(); ++r)
        for (int c = 0; c < p.ColumnCount(); ++c) {
            const Variant v = p.Value(r, c);
            if (v.IsNull())
                continue;
            switch (p.Columns()[size_t(c)].DataType) {
            case ftSmallint: n += 2; break;
            case ftInteger: n += 4; break;
            case ftString: n += size_t(v.AsString().size()) * 2; break;
            default: n += 8; break;
            }
        }
    return n;
}

size_t HeapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const TDataPacket packet = MakePacket();
    std::printf("client dataset, %d rows x %d columns\n", packet.RowCount(), packet.ColumnCount());

    // 1. Opening, against the least a dataset must do with the same rows: copy them when it gets a
    //    copy, take them over and look at each one once when it gets the provider's packet.
    {
        auto copyRows = [&] {
            std::vector<TPackedRow> rows;
            rows.reserve(size_t(packet.RowCount()));
            for (int r = 0; r < packet.RowCount(); ++r)
                rows.push_back(packet.Row(r));
            Sink(rows);
        };
        auto openCopied = [&] {
            TDataPacket copy(packet.Columns());
            copy.Reserve(packet.RowCount());
            for (int r = 0; r < packet.RowCount(); ++r)
                copy.AppendRow(packet.Row(r));
            TClientDataSet ds;
            ds.LoadFromPacket(std::move(copy));
            Sink(ds);
        };
        const auto [ours, base] = MedianPair(7, openCopied, copyRows);
        PrintRatio("open (packet rows copied, then opened) vs copying the rows", ours, base, 1.5);

        // As a provider hands it over: the dataset takes the packet's rows without copying them.
        std::vector<TDataPacket> received, taken;
        for (int i = 0, rounds = Rounds(7); i < rounds; ++i) {
            for (auto* list : {&received, &taken}) {
                TDataPacket copy(packet.Columns());
                for (int r = 0; r < packet.RowCount(); ++r)
                    copy.AppendRow(packet.Row(r));
                list->push_back(std::move(copy));
            }
        }
        size_t next = 0, nextTaken = 0;
        auto openReceived = [&] {
            TClientDataSet ds;
            ds.LoadFromPacket(std::move(received[next++]));
            Sink(ds);
        };
        auto takeRows = [&] {
            std::vector<TPackedRow> rows = taken[nextTaken++].TakeRows();
            uint64_t bytes = 0;
            for (const TPackedRow& row : rows)
                bytes += row.Size();
            Sink(bytes);
        };
        const auto [ours2, base2] = MedianPair(7, openReceived, takeRows);
        PrintRatio("open (packet as received) vs taking the rows and reading each", ours2, base2, 1.5);
    }

    // 1b. Opening in the form's order (company, group, site, date, key), against the same open in
    //     the order the rows came: rows in no order, and rows already in that order. Both sides
    //     copy the packet first, as the open above does. The open without an order never reads a
    //     row, so the order's one pass over the keys is most of the difference on ordered rows.
    {
        const QString index = u"COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;ID_PASAL"_s;
        const TRowLayout& layout = packet.Layout();
        std::vector<int> keys;
        for (const QString& n : index.split(u';'))
            keys.push_back(packet.IndexOfColumn(n));
        std::vector<int> order(size_t(packet.RowCount()));
        for (int r = 0; r < packet.RowCount(); ++r)
            order[size_t(r)] = r;
        // Every key column of this shape is a number or a date.
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            for (int k : keys) {
                const double x = packet.Row(a).Value(layout, k).AsFloat(), y = packet.Row(b).Value(layout, k).AsFloat();
                if (x != y)
                    return x < y;
            }
            return false;
        });
        TDataPacket sorted(packet.Columns());
        sorted.Reserve(packet.RowCount());
        for (int r : order)
            sorted.AppendRow(packet.Row(r));
        using TInput = std::pair<const TDataPacket*, const char*>;
        for (const TInput& input : {TInput{&packet, "rows in no order"}, TInput{&sorted, "rows in order"}}) {
            // Named copies: clang 14 cannot capture a structured binding.
            const TDataPacket* from = input.first;
            const char* what = input.second;
            auto open = [&, from](bool ordered) {
                TDataPacket copy(from->Columns());
                copy.Reserve(from->RowCount());
                for (int r = 0; r < from->RowCount(); ++r)
                    copy.AppendRow(from->Row(r));
                TClientDataSet ds;
                if (ordered)
                    ds.SetIndexFieldNames(index);
                ds.LoadFromPacket(std::move(copy));
                Sink(ds);
            };
            const auto [ours, base] = MedianPair(
                7, [&] { open(true); }, [&] { open(false); });
            PrintRatio((std::string("open in the form's order vs as they came, ") + what).c_str(), ours, base, 2.0);
        }
    }

    // 2. Reading every value of every row (what a grid page or a report walk does), against the
    //    same values kept as rows of variants.
    {
        std::vector<std::vector<Variant>> rows;
        rows.reserve(size_t(packet.RowCount()));
        for (int r = 0; r < packet.RowCount(); ++r)
            rows.push_back(packet.Row(r).ToValues(packet.Layout()));
        auto ours = [&] {
            for (int r = 0; r < packet.RowCount(); ++r)
                for (int c = 0; c < packet.ColumnCount(); ++c)
                    Sink(packet.Value(r, c));
        };
        auto baseline = [&] {
            for (const auto& row : rows)
                for (const Variant& v : row)
                    Sink(Variant(v));
        };
        const auto [a, b] = MedianPair(7, ours, baseline);
        PrintRatio("read every value of every row", a, b, 1.5);
    }

    // 3. Locate, case-insensitive prefix, match in the last row.
    {
        const int col = packet.IndexOfColumn(u"NOM_EMPR"_s);
        TDataPacket p(packet.Columns());
        std::vector<QString> texts;
        for (int r = 0; r < packet.RowCount(); ++r) {
            std::vector<Variant> v = packet.Row(r).ToValues(packet.Layout());
            const QString t = r == kRows - 1
                ? QStringLiteral("Ültimo registro buscado").leftJustified(50, u'.')
                : QStringLiteral("Empresa número %1 de la lista").arg(r).leftJustified(50, u'.');
            v[size_t(col)] = Variant(t);
            texts.push_back(t);
            p.AppendValues(v);
        }
        TClientDataSet ds;
        ds.LoadFromPacket(std::move(p));
        const QString key = QStringLiteral("üLTIMO REG");
        bool found = false;
        auto ours = [&] {
            ds.First();
            found = ds.Locate(u"NOM_EMPR"_s, Variant(key), loCaseInsensitive | loPartialKey);
        };
        int hit = -1;
        auto baseline = [&] {
            hit = -1;
            for (size_t i = 0; i < texts.size(); ++i)
                if (texts[i].startsWith(key, Qt::CaseInsensitive)) {
                    hit = int(i);
                    break;
                }
            Sink(hit);
        };
        const auto [a, b] = MedianPair(15, ours, baseline);
        if (!found || ds.RecNo() != kRows || hit != kRows - 1) {
            std::printf("locate found the wrong row\n");
            return 1;
        }
        PrintRatio("locate loCaseInsensitive+loPartialKey, last row", a, b, 1.5);
    }

    // 4. Memory of the opened dataset against the bytes of its values.
    {
        const size_t values = ValueBytes(packet);
        const size_t before = HeapInUse();
        auto* ds = new TClientDataSet;
        {
            TDataPacket copy(packet.Columns());
            copy.Reserve(packet.RowCount());
            for (int r = 0; r < packet.RowCount(); ++r)
                copy.AppendRow(packet.Row(r));
            ds->LoadFromPacket(std::move(copy));
        }
        const size_t after = HeapInUse();
        const double ratio = double(after - before) / double(values);
        std::printf("%-62s %10.1f MB vs %10.1f MB  ratio %5.2f  (goal <= 2.0) %s\n", "memory of the open dataset",
                    double(after - before) / 1e6, double(values) / 1e6, ratio, ratio <= 2.0 ? "ok" : "OVER");
        delete ds;
    }
    return 0;
}
