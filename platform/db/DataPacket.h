// Data packets: columns and packed rows as a provider sends them to a client dataset.
#pragma once
#include "platform_export.h"
#include "platform/db/FieldTypes.h"
#include "platform/variants/Variant.h"
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

// Column metadata of a data packet.
struct TColumnDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;           // characters for text columns
    bool Key = false;       // part of the row identity: updates and deletes find the row by it
    bool ReadOnly = false;  // assigned by the server (a generated key); the client never writes it
};

// The layout of packed rows for one column list: a null bitmap, fixed slots for numbers and
// dates, and (offset, length) slots for texts and blobs whose bytes follow the fixed part.
// Fixed slots are unaligned and read and written by memcpy; texts start at even offsets, so
// their UTF-16 characters are read in place.
class TRowLayout {
public:
    TRowLayout() = default;
    PLATFORM_EXPORT explicit TRowLayout(const std::vector<TColumnDef>& columns);
    int ColumnCount() const { return int(FTypes.size()); }
    TFieldType Type(int col) const { return FTypes[size_t(col)]; }
    uint32_t FixedSize() const { return FFixedSize; }
    uint32_t Offset(int col) const { return FOffsets[size_t(col)]; }
    uint32_t BitmapBytes() const { return FBitmapBytes; }

private:
    std::vector<TFieldType> FTypes;
    std::vector<uint32_t> FOffsets;
    uint32_t FBitmapBytes = 0;
    uint32_t FFixedSize = 0;
};

// One packed row: a single allocation that starts with its own byte size.
class PLATFORM_EXPORT TPackedRow {
public:
    TPackedRow() = default;
    explicit TPackedRow(uint32_t size);
    TPackedRow(const TPackedRow& other);
    TPackedRow& operator=(const TPackedRow& other);
    TPackedRow(TPackedRow&& other) noexcept : FData(other.FData) { other.FData = nullptr; }
    TPackedRow& operator=(TPackedRow&& other) noexcept;
    ~TPackedRow();

    bool IsValid() const { return FData != nullptr; }
    uint32_t Size() const;
    uint8_t* Data() { return FData; }
    const uint8_t* Data() const { return FData; }

    // Reading by layout.
    bool IsNull(const TRowLayout& layout, int col) const;
    Variant Value(const TRowLayout& layout, int col) const;
    // The characters of a text column without copying them; false for null.
    bool StringAt(const TRowLayout& layout, int col, QStringView& out) const;
    // A value that is not null, read in place: integer columns (Boolean too) and float or date ones.
    int64_t IntegerAt(const TRowLayout& layout, int col) const;
    double FloatAt(const TRowLayout& layout, int col) const;
    // Builds a row from values in column order; values are converted to the column types.
    static TPackedRow FromValues(const TRowLayout& layout, const std::vector<Variant>& values);
    std::vector<Variant> ToValues(const TRowLayout& layout) const;

private:
    uint8_t* FData = nullptr;
};

// Writes packed rows column by column without building variants (the providers' fast path).
class PLATFORM_EXPORT TRowWriter {
public:
    explicit TRowWriter(const TRowLayout& layout);
    void BeginRow();
    void SetNull(int col);
    void SetInteger(int col, int64_t v);  // smallint, integer, largeint, boolean columns
    void SetFloat(int col, double v);
    void SetDateTime(int col, TDateTime v);
    void SetString(int col, const QString& v);
    void SetString(int col, const QChar* chars, qsizetype length);  // characters read in place
    // 8-bit text widened straight into the row; false, with nothing written, when a byte is not
    // ASCII (the caller decodes it then).
    bool SetAscii(int col, const char* text, qsizetype length);
    void SetBytes(int col, const QByteArray& v);
    void SetValue(int col, const Variant& v);  // converts by the column type
    TPackedRow EndRow();

private:
    // Room for bytes more of the variable part, uninitialised, and its offset in the row; even
    // puts it at an even offset (texts are read in place as UTF-16).
    uint8_t* Extend(size_t bytes, bool even, uint32_t& offset);
    void SetSlot(int col, uint32_t offset, uint32_t bytes);

    const TRowLayout& FLayout;
    std::vector<uint8_t> FFixed;
    std::unique_ptr<uint8_t[]> FVar;  // the variable part of the row being written
    size_t FVarSize = 0;
    size_t FVarCapacity = 0;
};

// What a provider returns: the columns and the rows of one statement.
class PLATFORM_EXPORT TDataPacket {
public:
    TDataPacket() = default;
    explicit TDataPacket(std::vector<TColumnDef> columns);
    const std::vector<TColumnDef>& Columns() const { return FColumns; }
    const TRowLayout& Layout() const { return *FLayout; }
    std::shared_ptr<const TRowLayout> SharedLayout() const { return FLayout; }
    int ColumnCount() const { return int(FColumns.size()); }
    int IndexOfColumn(const QString& name) const;  // case-insensitive, -1 when missing
    int RowCount() const { return int(FRows.size()); }
    void Reserve(int rows) { FRows.reserve(size_t(rows)); }
    void AppendRow(TPackedRow row) { FRows.push_back(std::move(row)); }
    void AppendValues(const std::vector<Variant>& values);
    const TPackedRow& Row(int i) const { return FRows[size_t(i)]; }
    Variant Value(int row, int col) const { return FRows[size_t(row)].Value(*FLayout, col); }
    std::vector<TPackedRow>& Rows() { return FRows; }
    std::vector<TPackedRow> TakeRows() { return std::move(FRows); }

private:
    std::vector<TColumnDef> FColumns;
    std::shared_ptr<const TRowLayout> FLayout = std::make_shared<TRowLayout>();
    std::vector<TPackedRow> FRows;
};
