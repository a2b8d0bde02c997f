// Running a provider's read and packing its rows.
#pragma once
#include "server/SqlConnection.h"
#include "platform/variants/Variant.h"
#include <QVariant>
#include <memory>
#include <vector>

namespace Brevalo {

// A parameter value as Qt Sql binds it; the engines' own APIs bind the same value.
QVariant ToSqlValue(const Variant& v, TFieldType declared);

// Runs a provider's read (from PrepareRead) with its values in placeholder order and packs the
// rows. keyColumn is the provider's generated key: it comes back marked key and read-only.
TDataPacket FetchRows(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                      const QString& provider, const QString& keyColumn);

// PostgreSQL: two reads in one round trip and one read-only transaction, so both answers come
// from one snapshot. False, with nothing read, when either cannot be read that way.
bool FetchPgTogether(TSqlConnection& conn, TSqlStatement& first, const std::vector<QVariant>& firstValues,
                     const QString& firstKey, TSqlStatement& second, const std::vector<QVariant>& secondValues,
                     const QString& secondKey, const QString& provider, TDataPacket& firstRows,
                     TDataPacket& secondRows);

// PostgreSQL: the result columns of a statement from PreparePgWrite, described once (false when
// a column has a type without a reader here), and one row of its binary result read as a
// provider read reads it.
bool DescribePgWrite(TSqlConnection& conn, TSqlStatement& st, const QString& key);
// A call of st with values in placeholder order, in the text form libpq sends for a read's values.
TSqlConnection::TPgCall PgCall(const TSqlStatement& st, const std::vector<QVariant>& values);
std::vector<Variant> PgRowValues(const TSqlStatement& st, const pg_result* result, int row);

// A provider's read handed over a part at a time, on a connection that does nothing else
// meanwhile: the count and every row come from one snapshot (one read transaction), so rows read
// later are the ones there were when the read began, whatever others save meanwhile.
class TRowCursor {
public:
    TRowCursor(std::unique_ptr<TSqlConnection> conn, const QString& provider, const QString& keyColumn);
    ~TRowCursor();
    TRowCursor(const TRowCursor&) = delete;
    TRowCursor& operator=(const TRowCursor&) = delete;

    // Counts the rows of countSql and reads the first rows of sql; both take the same values in
    // placeholder order. False, with nothing begun, when this read cannot go a part at a time
    // (result types without a reader of ours): the caller reads it whole.
    bool Start(const QString& sql, const QString& countSql, const std::vector<QVariant>& values, int rows,
               TDataPacket& first);
    // The columns sql gives, read with no rows (before Start).
    std::vector<TColumnDef> Describe(const QString& sql, const std::vector<QVariant>& values);
    int Total() const { return FTotal; }
    bool AtEnd() const { return FDone; }
    // Up to rows more rows appended to into; false once the read has ended.
    bool Next(int rows, std::vector<TPackedRow>& into);
    // Ends the read and hands the connection back for the next one (null when it was lost).
    std::unique_ptr<TSqlConnection> Finish();
    TSqlConnection& Connection() { return *FConn; }

private:
    void End() noexcept;

    std::unique_ptr<TSqlConnection> FConn;
    QString FProvider, FKey;
    TSqlStatement* FSt = nullptr;
    std::shared_ptr<const TRowLayout> FLayout;
    std::unique_ptr<TRowWriter> FWriter;
    int FTotal = -1;
    int FFetched = 0;
    int FStep = 0;  // SQLite: the last step's result
    bool FBegun = false;
    bool FDone = false;
};

}  // namespace Brevalo
