// Running a provider's read and packing its rows.
#pragma once
#include "SqlConnection.h"
#include "variants/Variant.h"
#include <QVariant>
#include <vector>

namespace Brevalo {

// A parameter value as Qt Sql binds it; the engines' own APIs bind the same value.
QVariant ToSqlValue(const Variant& v, TFieldType declared);

// Runs a provider's read (from PrepareRead) with its values in placeholder order and packs the
// rows. keyColumn is the provider's generated key: it comes back marked key and read-only.
TDataPacket FetchRows(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                      const QString& provider, const QString& keyColumn);

// PostgreSQL: the result columns of a statement from PreparePgWrite, described once (false when
// a column has a type without a reader here), and one row of its binary result read as a
// provider read reads it.
bool DescribePgWrite(TSqlConnection& conn, TSqlStatement& st, const QString& key);
// A call of st with values in placeholder order, in the text form libpq sends for a read's values.
TSqlConnection::TPgCall PgCall(const TSqlStatement& st, const std::vector<QVariant>& values);
std::vector<Variant> PgRowValues(const TSqlStatement& st, const pg_result* result, int row);

}  // namespace Brevalo
