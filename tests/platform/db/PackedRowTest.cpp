// Packed rows keep every value type as written, whatever precedes it in the row, and hand texts
// out in place only at aligned addresses.
#include "platform/db/ClientDataSet.h"
#include <gtest/gtest.h>

// Writes two rows of twelve mixed columns into a packet and reads each cell back as a Variant.
// Text cells are also read through StringAt, as a view whose address and content are checked. The
// packet is then moved into a dataset, where Locate has to find the same texts, so the cell checks
// must come before that move.
TEST(PackedRow, EveryTypeRoundTripsAndTextsStayAlignedAfterOddSizedValues)
{
    // A boolean, an odd-length blob and one-character texts push the next slot or text to odd
    // positions unless the layout keeps them even.
    const std::vector<TColumnDef> cols = {
        {QStringLiteral("B"), ftBoolean},     {QStringLiteral("S1"), ftString, 1}, {QStringLiteral("G"), ftBlob},
        {QStringLiteral("S2"), ftString, 20}, {QStringLiteral("I16"), ftSmallint}, {QStringLiteral("F"), ftFloat},
        {QStringLiteral("I32"), ftInteger},   {QStringLiteral("M"), ftMemo},       {QStringLiteral("I64"), ftLargeint},
        {QStringLiteral("D"), ftDateTime},    {QStringLiteral("P"), ftGraphic},    {QStringLiteral("S3"), ftString, 5},
    };
    // The first row holds values that a narrower or lossy store would change: the lowest int16,
    // the highest int32, and -9007199254740993, which is one past what a double counts exactly.
    // The second row mixes nulls, an empty text and a character that takes two UTF-16 units.
    const std::vector<std::vector<Variant>> rows = {
        {Variant(true), Variant(QStringLiteral("A")), Variant(QByteArray("xyz")), Variant(QStringLiteral("Año ñandú")),
         Variant(int16_t(-32768)), Variant(-1.5e300), Variant(int32_t(2147483647)),
         Variant(QStringLiteral("nota\r\nlarga")), Variant(int64_t(-9007199254740993)), Variant(TDateTime(45321.5)),
         Variant(QByteArray("\x00\x01", 2)), Variant(QStringLiteral("fin"))},
        {Variant(false), Variant::Null(), Variant(QByteArray("q")), Variant(QString()), Variant::Null(), Variant(0.0),
         Variant::Null(), Variant(QStringLiteral("😀")), Variant::Null(), Variant::Null(), Variant::Null(),
         Variant(QStringLiteral("x"))},
    };
    TDataPacket packet(cols);
    for (const auto& r : rows)
        packet.AppendValues(r);
    for (int r = 0; r < packet.RowCount(); ++r) {
        const TPackedRow& row = packet.Row(r);
        for (int c = 0; c < packet.ColumnCount(); ++c) {
            SCOPED_TRACE(testing::Message() << "fila " << r << ", columna " << cols[size_t(c)].Name.toStdString());
            const Variant& want = rows[size_t(r)][size_t(c)];
            const Variant got = packet.Value(r, c);
            if (cols[size_t(c)].DataType == ftString && want.IsNull()) {
                EXPECT_TRUE(got.IsNull());
                // A null text has no characters to view, so the in-place check below is skipped.
                continue;
            }
            // Binary columns are compared by their bytes even when null, as the graphic in the
            // second row is.
            if (cols[size_t(c)].DataType == ftBlob || cols[size_t(c)].DataType == ftGraphic) {
                EXPECT_EQ(got.AsBytes(), want.AsBytes());
            } else if (want.IsNull()) {
                EXPECT_TRUE(got.IsNull());
            } else {
                EXPECT_TRUE(got == want) << got.AsString().toStdString() << " != " << want.AsString().toStdString();
            }
            QStringView text;
            // StringAt may decline to give a view; the cell then rests on the Variant comparison
            // above alone.
            if ((cols[size_t(c)].DataType == ftString || cols[size_t(c)].DataType == ftMemo)
                && row.StringAt(packet.Layout(), c, text)) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(text.data()) % alignof(QChar), 0u);
                EXPECT_EQ(text.toString(), want.AsString());
            }
        }
    }

    // Locate reads those texts in place.
    TClientDataSet ds;
    ds.LoadFromPacket(std::move(packet));
    // Without loPartialKey the whole text must match: "X" finds "x" in the second row, and RecNo
    // counts from 1.
    EXPECT_TRUE(ds.Locate(QStringLiteral("S3"), Variant(QStringLiteral("X")), loCaseInsensitive));
    EXPECT_EQ(ds.RecNo(), 2);
    // This needs both options: "año ÑAN" is only the beginning of "Año ñandú" and differs from it
    // in case.
    EXPECT_TRUE(ds.Locate(QStringLiteral("S2"), Variant(QStringLiteral("año ÑAN")), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds.RecNo(), 1);
}
