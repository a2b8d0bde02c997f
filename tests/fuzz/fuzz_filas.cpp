// Packed rows: columns of every type in any order, values written through each writer call or
// from variants; every value reads back as written (converted to its column's type), texts are
// handed out in place at aligned addresses, and copies hold the same bytes.
#include "FuzzCheck.h"
#include "platform/db/DataPacket.h"
#include <cmath>
#include <vector>

namespace {

// Builds a random table definition from the fuzz input, packs up to three rows with one writer and
// takes each row apart again. The input is used up in a fixed order: the column count, a type for
// each column, then for each cell a byte that picks null or a writer call, followed by the value.
// Beside each write the loop notes in expected what the cell must give back; after EndRow that
// list is held against ToValues, IsNull and StringAt. Last, the values read are packed anew with
// FromValues and must give the same bytes.
constexpr TFieldType kTypes[] = {ftSmallint, ftInteger, ftLargeint, ftBoolean, ftFloat,
                                 ftDateTime, ftString,  ftMemo,     ftBlob,    ftGraphic};

// Compares bits, not numbers: a NaN equals itself here, where == would fail on an unchanged value,
// and 0.0 differs from -0.0, so a lost sign is caught.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    // From 1 to 24 columns: a byte of 23 gives 24, a byte of 24 wraps round to 1.
    const int columns = 1 + in.Byte() % 24;
    std::vector<TColumnDef> defs;
    for (int c = 0; c < columns; ++c)
        defs.push_back({QStringLiteral("C%1").arg(c), kTypes[in.Byte() % std::size(kTypes)], 40});
    const TRowLayout layout(defs);
    TRowWriter w(layout);

    // The rows share one writer, so anything BeginRow left over from the row before would show up
    // as a wrong value or null.
    for (int row = 0; row < 3 && !in.Empty(); ++row) {
        std::vector<Variant> expected(static_cast<size_t>(columns));
        w.BeginRow();
        for (int c = 0; c < columns; ++c) {
            // One byte decides twice: a multiple of 5 makes the cell null, and for texts an odd
            // value picks SetString, an even one SetValue. So 7 writes with SetString and 8 with
            // SetValue.
            const uint8_t how = in.Byte();
            if (how % 5 == 0) {
                w.SetNull(c);
                expected[size_t(c)] = Variant::Null();
                continue;
            }
            switch (defs[size_t(c)].DataType) {
            case ftSmallint: {
                const int64_t v = in.Value<int64_t>();
                w.SetInteger(c, v);
                // The writer gets all 64 bits and the column must keep the low 16: 70000 is
                // expected back as 4464.
                expected[size_t(c)] = Variant(int16_t(v));
                break;
            }
            case ftInteger: {
                const int64_t v = in.Value<int64_t>();
                w.SetInteger(c, v);
                expected[size_t(c)] = Variant(int32_t(v));
                break;
            }
            case ftLargeint: {
                const int64_t v = in.Value<int64_t>();
                w.SetInteger(c, v);
                expected[size_t(c)] = Variant(v);
                break;
            }
            case ftBoolean: {
                const bool v = in.Byte() & 1;
                w.SetInteger(c, v);
                expected[size_t(c)] = Variant(v);
                break;
            }
            case ftFloat:
            case ftDateTime: {
                const double v = in.Value<double>();
                if (defs[size_t(c)].DataType == ftFloat)
                    w.SetFloat(c, v);
                else
                    w.SetDateTime(c, TDateTime(v));
                // A date is expected as a plain double too, which is why the check further down
                // sets AsDateTime().Value against AsFloat().
                expected[size_t(c)] = Variant(v);
                break;
            }
            case ftString:
            case ftMemo: {
                const QString v = in.Text(in.Byte() % 64);
                if (how & 1)
                    w.SetString(c, v);
                else
                    w.SetValue(c, Variant(v));
                expected[size_t(c)] = Variant(v);
                break;
            }
            case ftBlob:
            case ftGraphic: {
                const QString t = in.Text(in.Byte() % 15);  // odd lengths push what follows off alignment
                const QByteArray v = t.toUtf8();
                w.SetBytes(c, v);
                expected[size_t(c)] = Variant(v);
                break;
            }
            default: break;
            }
        }
        const TPackedRow packed = w.EndRow();
        const TPackedRow copy = packed;
        FUZZ_CHECK(copy.Size() == packed.Size() && std::memcmp(copy.Data(), packed.Data(), packed.Size()) == 0,
                   QStringLiteral("copia"));
        const std::vector<Variant> values = packed.ToValues(layout);
        for (int c = 0; c < columns; ++c) {
            const Variant& want = expected[size_t(c)];
            const Variant& got = values[size_t(c)];
            const QString where =
                QStringLiteral("fila %1 columna %2 tipo %3").arg(row).arg(c).arg(int(defs[size_t(c)].DataType));
            // Nullness is read two ways, from the unpacked value and straight from the row, and
            // both must agree with what was written.
            FUZZ_CHECK(got.IsNull() == want.IsNull() && packed.IsNull(layout, c) == want.IsNull(), where);
            if (want.IsNull())
                continue;
            switch (defs[size_t(c)].DataType) {
            case ftFloat: FUZZ_CHECK(SameDouble(got.AsFloat(), want.AsFloat()), where); break;
            case ftDateTime: FUZZ_CHECK(SameDouble(got.AsDateTime().Value, want.AsFloat()), where); break;
            case ftBlob:
            case ftGraphic: FUZZ_CHECK(got.AsBytes() == want.AsBytes(), where); break;
            case ftString:
            case ftMemo: {
                FUZZ_CHECK(got.AsString() == want.AsString(), where);
                QStringView view;
                FUZZ_CHECK(packed.StringAt(layout, c, view), where);
                // This holds for an empty text as well, and whatever the length of the blob packed
                // before it.
                FUZZ_CHECK(reinterpret_cast<uintptr_t>(view.data()) % alignof(char16_t) == 0, where);
                FUZZ_CHECK(view == want.AsString(), where);
                break;
            }
            default:
                FUZZ_CHECK(got == want,
                           where + QStringLiteral(": ") + got.AsString() + QStringLiteral(" != ") + want.AsString());
            }
        }
        // Written again from the values it gave, the row is the same, byte for byte.
        const TPackedRow again = TPackedRow::FromValues(layout, values);
        // Byte equality asks for more than equal values: any gap left for alignment must be filled
        // alike in both rows.
        FUZZ_CHECK(again.Size() == packed.Size() && std::memcmp(again.Data(), packed.Data(), packed.Size()) == 0,
                   QStringLiteral("fila %1 escrita de nuevo").arg(row));
    }
    return 0;
}
