// Data packets: the rows a provider sends, packed one buffer per row with a shared layout.
#include "platform/db/DataPacket.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// These types keep an offset and a length in their slot instead of a value: SetNull clears both
// halves for them, and SetString chooses its path by this test.
bool IsVarType(TFieldType t) { return t == ftString || t == ftMemo || t == ftBlob || t == ftGraphic; }

// An ftUnknown column takes no room, so it shares its offset with whatever follows. That does no
// harm as long as nothing loads from it: Value returns null and SetValue stores null for that
// type.
uint32_t SlotSize(TFieldType t)
{
    switch (t) {
    case ftSmallint: return 2;
    case ftInteger: return 4;
    case ftBoolean: return 1;
    case ftLargeint:
    case ftFloat:
    case ftDateTime: return 8;
    case ftString:
    case ftMemo:
    case ftBlob:
    case ftGraphic: return 8;  // offset and byte length of the bytes after the fixed part
    case ftUnknown: break;
    }
    return 0;
}

// Dereferencing a cast pointer would break the alignment and aliasing rules: with a 4-byte header
// and a 1-byte bitmap, the first slot already sits at offset 5.
template <typename T> T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> void Store(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }

// The row's total size comes first, so a row can be copied without its layout.
constexpr uint32_t kHeader = sizeof(uint32_t);

}  // namespace

// Slots are laid out in column order after the header and the bitmap. For integer, string and
// boolean columns the bitmap takes 1 byte, the offsets are 5, 9 and 17, and the fixed part ends at
// 18. One more boolean would end it at 19, which is rounded up to 20.
TRowLayout::TRowLayout(const std::vector<TColumnDef>& columns)
{
    FTypes.reserve(columns.size());
    for (const auto& c : columns)
        FTypes.push_back(c.DataType);
    // One bit per column, rounded up to whole bytes: 8 columns need 1 byte, 9 need 2.
    FBitmapBytes = uint32_t((columns.size() + 7) / 8);
    uint32_t off = kHeader + FBitmapBytes;
    FOffsets.reserve(columns.size());
    for (auto t : FTypes) {
        FOffsets.push_back(off);
        off += SlotSize(t);
    }
    // Texts are read in place as UTF-16: they start at even offsets of the row, whose allocation
    // is aligned, so the variable part starts even too.
    FFixedSize = (off + 1) & ~1u;
}

// Writes the size header and leaves the other bytes uninitialised for EndRow to fill. The size
// must cover at least the 4 header bytes.
TPackedRow::TPackedRow(uint32_t size)
{
    FData = static_cast<uint8_t*>(std::malloc(size));
    if (!FData)
        throw std::bad_alloc();
    Store<uint32_t>(FData, size);
}

// A deep copy, sized by the header of the source. Copying a row without a buffer gives another one
// without a buffer.
TPackedRow::TPackedRow(const TPackedRow& other)
{
    if (other.FData) {
        const uint32_t n = other.Size();
        FData = static_cast<uint8_t*>(std::malloc(n));
        if (!FData)
            throw std::bad_alloc();
        std::memcpy(FData, other.FData, n);
    }
}

TPackedRow& TPackedRow::operator=(const TPackedRow& other)
{
    if (this != &other) {
        // The allocation happens before this row is touched, so a bad_alloc leaves it as it was.
        // After the swap the temporary frees the old buffer.
        TPackedRow copy(other);
        std::swap(FData, copy.FData);
    }
    return *this;
}

TPackedRow& TPackedRow::operator=(TPackedRow&& other) noexcept
{
    // Without this test a self-move would free the buffer and then keep pointing to it.
    if (this != &other) {
        std::free(FData);
        FData = other.FData;
        other.FData = nullptr;
    }
    return *this;
}

TPackedRow::~TPackedRow() { std::free(FData); }

uint32_t TPackedRow::Size() const { return FData ? Load<uint32_t>(FData) : 0; }

// Column 10 is bit 2 of the second bitmap byte. The row must have a buffer, since FData is not
// tested here.
bool TPackedRow::IsNull(const TRowLayout& /*layout*/, int col) const
{
    return (FData[kHeader + uint32_t(col) / 8] >> (col % 8)) & 1;
}

// Texts and blobs are copied into the variant, so the result stays usable after the row is gone.
Variant TPackedRow::Value(const TRowLayout& layout, int col) const
{
    if (IsNull(layout, col))
        return Variant::Null();
    const uint8_t* p = FData + layout.Offset(col);
    switch (layout.Type(col)) {
    case ftSmallint: return Variant(Load<int16_t>(p));
    case ftInteger: return Variant(Load<int32_t>(p));
    case ftLargeint: return Variant(Load<int64_t>(p));
    case ftBoolean: return Variant(*p != 0);
    case ftFloat: return Variant(Load<double>(p));
    case ftDateTime: return Variant(TDateTime(Load<double>(p)));
    case ftString:
    case ftMemo: {
        const uint32_t off = Load<uint32_t>(p), len = Load<uint32_t>(p + 4);
        // The slot counts bytes while QString counts UTF-16 units: 10 bytes are 5 characters.
        return Variant(QString(reinterpret_cast<const QChar*>(FData + off), qsizetype(len / 2)));
    }
    case ftBlob:
    case ftGraphic: {
        const uint32_t off = Load<uint32_t>(p), len = Load<uint32_t>(p + 4);
        return Variant(QByteArray(reinterpret_cast<const char*>(FData + off), qsizetype(len)));
    }
    case ftUnknown: break;
    }
    return Variant::Null();
}

// The view points into this row's buffer and is valid only until the row is destroyed or assigned.
// The column must be a text one, because the type is not checked.
bool TPackedRow::StringAt(const TRowLayout& layout, int col, QStringView& out) const
{
    if (IsNull(layout, col))
        return false;
    const uint8_t* p = FData + layout.Offset(col);
    const uint32_t off = Load<uint32_t>(p), len = Load<uint32_t>(p + 4);
    out = QStringView(reinterpret_cast<const QChar*>(FData + off), qsizetype(len / 2));
    return true;
}

// The null bit is not consulted, so call IsNull first: a null slot can still hold zero or a number
// set before SetNull.
int64_t TPackedRow::IntegerAt(const TRowLayout& layout, int col) const
{
    const uint8_t* p = FData + layout.Offset(col);
    switch (layout.Type(col)) {
    case ftSmallint: return Load<int16_t>(p);
    case ftInteger: return Load<int32_t>(p);
    case ftLargeint: return Load<int64_t>(p);
    case ftBoolean: return *p != 0;
    default: return 0;
    }
}

double TPackedRow::FloatAt(const TRowLayout& layout, int col) const
{
    const TFieldType t = layout.Type(col);
    return t == ftFloat || t == ftDateTime ? Load<double>(FData + layout.Offset(col)) : 0.0;
}

// Values beyond the last column are ignored and missing ones become null: two values for three
// columns leave the third null.
TPackedRow TPackedRow::FromValues(const TRowLayout& layout, const std::vector<Variant>& values)
{
    TRowWriter w(layout);
    w.BeginRow();
    for (int c = 0; c < layout.ColumnCount(); ++c) {
        if (size_t(c) < values.size())
            w.SetValue(c, values[size_t(c)]);
        else
            w.SetNull(c);
    }
    return w.EndRow();
}

std::vector<Variant> TPackedRow::ToValues(const TRowLayout& layout) const
{
    std::vector<Variant> out;
    out.reserve(size_t(layout.ColumnCount()));
    for (int c = 0; c < layout.ColumnCount(); ++c)
        out.push_back(Value(layout, c));
    return out;
}

// The layout is kept by reference and must outlive the writer. One writer can serve many rows,
// each as BeginRow, setters in any order, EndRow; the variable buffer keeps its capacity between
// rows.
TRowWriter::TRowWriter(const TRowLayout& layout) : FLayout(layout) {}

void TRowWriter::BeginRow()
{
    // Zero filling also gives the rounding byte at the end of the fixed part a defined value.
    FFixed.assign(FLayout.FixedSize(), 0);
    FVarSize = 0;
    // Every column starts null; a setter clears its bit.
    for (uint32_t i = 0; i < FLayout.BitmapBytes(); ++i)
        FFixed[kHeader + i] = 0xFF;
}

// Bytes that an earlier setter put in the variable part stay in the row; only the slot stops
// referring to them.
void TRowWriter::SetNull(int col)
{
    FFixed[kHeader + uint32_t(col) / 8] |= uint8_t(1u << (col % 8));
    if (IsVarType(FLayout.Type(col))) {
        Store<uint32_t>(&FFixed[FLayout.Offset(col)], 0);
        Store<uint32_t>(&FFixed[FLayout.Offset(col) + 4], 0);
    }
}

namespace {
inline void ClearNull(std::vector<uint8_t>& fixed, int col)
{
    fixed[kHeader + uint32_t(col) / 8] &= uint8_t(~(1u << (col % 8)));
}
}  // namespace

void TRowWriter::SetInteger(int col, int64_t v)
{
    uint8_t* p = &FFixed[FLayout.Offset(col)];
    switch (FLayout.Type(col)) {
    case ftSmallint: Store<int16_t>(p, int16_t(v)); break;
    case ftInteger: Store<int32_t>(p, int32_t(v)); break;
    case ftLargeint: Store<int64_t>(p, v); break;
    case ftBoolean: *p = v != 0; break;
    case ftFloat:
    case ftDateTime: Store<double>(p, double(v)); break;
    // Returns at once because the text path sets the null bit itself. Text columns receive the
    // decimal digits, blobs the same digits as UTF-8.
    default: SetString(col, QString::number(v)); return;
    }
    ClearNull(FFixed, col);
}

void TRowWriter::SetFloat(int col, double v)
{
    switch (FLayout.Type(col)) {
    case ftFloat:
    case ftDateTime:
        Store<double>(&FFixed[FLayout.Offset(col)], v);
        ClearNull(FFixed, col);
        break;
    // This cannot loop: SetValue calls SetFloat back only for ftFloat, which is handled above.
    default: SetValue(col, Variant(v)); break;
    }
}

void TRowWriter::SetDateTime(int col, TDateTime v)
{
    if (FLayout.Type(col) == ftDateTime || FLayout.Type(col) == ftFloat) {
        Store<double>(&FFixed[FLayout.Offset(col)], v.Value);
        ClearNull(FFixed, col);
    } else {
        SetValue(col, Variant(v));
    }
}

void TRowWriter::SetString(int col, const QString& v)
{
    const TFieldType t = FLayout.Type(col);
    if (!IsVarType(t)) {
        SetValue(col, Variant(v));
        return;
    }
    // Blobs take text as UTF-8, as SetValue does, while text columns keep UTF-16.
    if (t == ftBlob || t == ftGraphic) {
        SetBytes(col, v.toUtf8());
        return;
    }
    SetString(col, v.constData(), v.size());
}

// The returned pointer holds until the next call, which may move the buffer. With a fixed part of
// 18 bytes and a 3-byte blob already written, a text gets 1 byte of padding and starts at row
// offset 22.
uint8_t* TRowWriter::Extend(size_t bytes, bool even, uint32_t& offset)
{
    const size_t pad = even ? (FFixed.size() + FVarSize) % 2 : 0;  // after a blob of odd length
    const size_t need = FVarSize + pad + bytes;
    if (need > FVarCapacity) {
        // At least doubling keeps the number of reallocations low when a row has many texts.
        const size_t capacity = std::max({need, 2 * FVarCapacity, size_t(256)});
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (FVarSize)
            std::memcpy(grown.get(), FVar.get(), FVarSize);
        FVar = std::move(grown);
        FVarCapacity = capacity;
    }
    if (pad)
        FVar[FVarSize] = 0;
    const size_t at = FVarSize + pad;
    offset = uint32_t(FFixed.size() + at);
    FVarSize = need;
    return FVar.get() + at;
}

// Clearing the null bit here is what sets an empty text apart from null: both have length 0, but
// only the null has its bit set.
void TRowWriter::SetSlot(int col, uint32_t offset, uint32_t bytes)
{
    Store<uint32_t>(&FFixed[FLayout.Offset(col)], offset);
    Store<uint32_t>(&FFixed[FLayout.Offset(col) + 4], bytes);
    ClearNull(FFixed, col);
}

void TRowWriter::SetString(int col, const QChar* chars, qsizetype length)
{
    const TFieldType t = FLayout.Type(col);
    if (t != ftString && t != ftMemo) {
        // The other overload comes back here only for text columns, so the two do not call each
        // other endlessly.
        SetString(col, QString(chars, length));
        return;
    }
    const uint32_t bytes = uint32_t(length) * 2;
    uint32_t off;
    uint8_t* out = Extend(bytes, true, off);
    if (bytes)
        std::memcpy(out, chars, bytes);  // an empty text may have no characters at all
    SetSlot(col, off, bytes);
}

// Also returns false for a column that is not text. The scan runs before Extend, so a refusal
// leaves both the row and the null bit untouched.
bool TRowWriter::SetAscii(int col, const char* text, qsizetype length)
{
    const TFieldType t = FLayout.Type(col);
    if (t != ftString && t != ftMemo)
        return false;
    const auto* src = reinterpret_cast<const unsigned char*>(text);
    unsigned char any = 0;
    // Combining all bytes with OR leaves the top bit set if a single byte had it, so one
    // comparison after the loop is enough.
    for (qsizetype k = 0; k < length; ++k)
        any |= src[k];
    if (any >= 0x80)
        return false;
    uint32_t off;
    uint8_t* out = Extend(size_t(length) * 2, true, off);
    for (qsizetype k = 0; k < length; ++k) {
        const char16_t ch = src[k];
        std::memcpy(out + 2 * k, &ch, 2);
    }
    SetSlot(col, off, uint32_t(length) * 2);
    return true;
}

void TRowWriter::SetBytes(int col, const QByteArray& v)
{
    uint32_t off;
    uint8_t* out = Extend(size_t(v.size()), false, off);
    if (!v.isEmpty())
        std::memcpy(out, v.constData(), size_t(v.size()));
    SetSlot(col, off, uint32_t(v.size()));
}

// Null and empty variants both become null, whatever the column type. The typed setters hand over
// to this method when their value does not suit the column.
void TRowWriter::SetValue(int col, const Variant& v)
{
    if (v.IsNull() || v.IsEmpty()) {
        SetNull(col);
        return;
    }
    switch (FLayout.Type(col)) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: SetInteger(col, v.AsInt64()); break;
    case ftBoolean: SetInteger(col, v.AsBoolean() ? 1 : 0); break;
    case ftFloat: SetFloat(col, v.AsFloat()); break;
    case ftDateTime: SetDateTime(col, v.AsDateTime()); break;
    case ftString:
    case ftMemo: SetString(col, v.AsString()); break;
    case ftBlob:
    case ftGraphic: SetBytes(col, v.Type() == (varArray | varByte) ? v.AsBytes() : v.AsString().toUtf8()); break;
    case ftUnknown: SetNull(col); break;
    }
}

TPackedRow TRowWriter::EndRow()
{
    const uint32_t size = uint32_t(FFixed.size() + FVarSize);
    TPackedRow row(size);
    // Copying starts after the header because the row's constructor has already stored the size
    // there, while FFixed holds zeros in those bytes.
    std::memcpy(row.Data() + kHeader, FFixed.data() + kHeader, FFixed.size() - kHeader);
    if (FVarSize)
        std::memcpy(row.Data() + FFixed.size(), FVar.get(), FVarSize);
    return row;
}

// The layout is built from FColumns, not from the moved-from parameter; this works because
// FColumns is declared first. Sharing the layout lets rows taken from the packet outlive it.
TDataPacket::TDataPacket(std::vector<TColumnDef> columns)
    : FColumns(std::move(columns)), FLayout(std::make_shared<TRowLayout>(FColumns))
{}

int TDataPacket::IndexOfColumn(const QString& name) const
{
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TDataPacket::AppendValues(const std::vector<Variant>& values)
{
    FRows.push_back(TPackedRow::FromValues(*FLayout, values));
}
