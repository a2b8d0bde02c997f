// Provider reads. Rows go straight from the engine's statement into packed rows: building a
// QVariant per cell was most of the time of a large fetch. Cells are read as Qt Sql read them,
// so a packet is the same whichever path built it; Qt Sql remains for PostgreSQL results with
// types that have no reader here.
#include "server/Fetch.h"
#include "server/PgDialect.h"
#include "server/Schema.h"
#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <exception>
#include <string>
#include <charconv>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace Brevalo {

namespace {

enum TReader { rdInt, rdFloat, rdText, rdDateText, rdDateQt, rdBytes, rdBool };

template <typename T> T ResultHandle(const QSqlQuery& q, const char* typeName)
{
    const QVariant v = q.result() ? q.result()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), typeName) == 0)
        return *static_cast<T const*>(v.constData());
    return nullptr;
}

void MarkKey(TColumnDef& c, const QString& key)
{
    if (!key.isEmpty() && c.Name.compare(key, Qt::CaseInsensitive) == 0) {
        c.Key = true;
        c.ReadOnly = true;
    }
}

// Declared SQL type to field type; false when the text says nothing we know.
bool FromDeclaredType(const QString& declared, TColumnDef& c)
{
    const QString t = declared.trimmed().toUpper();
    if (t.isEmpty())
        return false;
    int size = 0;
    const qsizetype open = t.indexOf(u'(');
    if (open > 0)
        size = t.mid(open + 1, t.indexOf(u')', open) - open - 1).section(u',', 0, 0).trimmed().toInt();
    const QString base = open > 0 ? t.left(open).trimmed() : t;
    if (base.contains(u"CHAR")) {
        c.DataType = ftString;
        c.Size = size > 0 ? size : 255;
    } else if (base == u"TEXT" || base == u"CLOB") {
        c.DataType = ftMemo;
    } else if (base.startsWith(u"SMALLINT") || base == u"INT2") {
        c.DataType = ftSmallint;
    } else if (base.startsWith(u"BIGINT") || base == u"INT8") {
        c.DataType = ftLargeint;
    } else if (base.contains(u"INT")) {
        c.DataType = ftInteger;
    } else if (base.startsWith(u"TIMESTAMP") || base.startsWith(u"DATE") || base == u"TIME") {
        c.DataType = ftDateTime;
    } else if (base.contains(u"DOUB") || base.contains(u"REAL") || base.contains(u"FLOA") || base.startsWith(u"NUMERIC")
               || base.startsWith(u"DECIMAL")) {
        c.DataType = ftFloat;
    } else if (base.contains(u"BLOB") || base == u"BYTEA") {
        c.DataType = IsGraphicColumn(c.Name) ? ftGraphic : ftBlob;
    } else if (base.startsWith(u"BOOL")) {
        c.DataType = ftBoolean;
    } else {
        return false;
    }
    return true;
}

int ReaderFor(TFieldType t, bool datesAsText)
{
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: return rdInt;
    case ftBoolean: return rdBool;
    case ftFloat: return rdFloat;
    case ftDateTime: return datesAsText ? rdDateText : rdDateQt;
    case ftBlob:
    case ftGraphic: return rdBytes;
    default: return rdText;
    }
}

// How a native PostgreSQL read decodes each column from the binary result format.
enum TPgReader {
    pgInt2,
    pgInt4,
    pgOid,
    pgInt8,
    pgBool,
    pgFloat4,
    pgFloat8,
    pgNumeric,
    pgDate,
    pgTimestamp,
    pgBytes,
    pgText
};

// A PostgreSQL type oid's field type and, where this file decodes its binary form, its reader
// (-1: none, Qt Sql reads it); false for an oid it does not know.
bool PgFieldType(Oid oid, int mod, TColumnDef& c, int& reader)
{
    auto is = [&](TFieldType type, int r) {
        c.DataType = type;
        reader = r;
        return true;
    };
    reader = -1;
    switch (oid) {
    case 21: return is(ftSmallint, pgInt2);
    case 23: return is(ftInteger, pgInt4);
    case 26: return is(ftInteger, pgOid);
    case 20: return is(ftLargeint, pgInt8);
    case 16: return is(ftBoolean, pgBool);
    case 700: return is(ftFloat, pgFloat4);
    case 701: return is(ftFloat, pgFloat8);
    case 1700: return is(ftFloat, pgNumeric);
    case 1082: return is(ftDateTime, pgDate);
    case 1114: return is(ftDateTime, pgTimestamp);
    case 1083:
    case 1184: return is(ftDateTime, -1);
    case 17: return is(IsGraphicColumn(c.Name) ? ftGraphic : ftBlob, pgBytes);
    case 1042:
    case 1043: c.Size = mod > 4 ? mod - 4 : 255; return is(ftString, pgText);
    case 25: return is(ftMemo, pgText);
    default: return false;
    }
}

// The same for a native binary read: false where there is no reader here for the column (Qt Sql
// reads the statement then). Timestamps are read as integers only where the server counts them so.
bool FromPgType(Oid oid, int mod, bool integerTimes, TColumnDef& c, int& reader)
{
    return PgFieldType(oid, mod, c, reader) && reader >= 0 && (reader != pgTimestamp || integerTimes);
}

QString ConsultContext(const QString& provider)
{
    return QStringLiteral("Error al consultar en el proveedor «%1»").arg(provider);
}

QString ReadContext(const QString& provider)
{
    return QStringLiteral("Error al leer los registros del proveedor «%1»").arg(provider);
}

// ---- Qt Sql -------------------------------------------------------------------------------------

// Column descriptions of an executed statement. On SQLite the declared types of the statement's
// columns (the driver reports loose types); on PostgreSQL the result's type oids and modifiers.
void Describe(TSqlStatement& st, const TSqlDialect& dialect, const QString& key)
{
    const QSqlRecord rec = st.Query.record();
    const int n = rec.count();
    st.Columns.assign(size_t(n), TColumnDef());
    st.Readers.assign(size_t(n), rdText);
    bool stable = true;
    // The result's handle type names the engine.
    sqlite3_stmt* ls = ResultHandle<sqlite3_stmt*>(st.Query, "sqlite3_stmt*");
    PGresult* pr = ResultHandle<PGresult*>(st.Query, "pg_result*");
    for (int i = 0; i < n; ++i) {
        TColumnDef& c = st.Columns[size_t(i)];
        c.Name = dialect.ColumnName(rec.fieldName(i));
        bool known = false;
        if (ls) {
            known = FromDeclaredType(QString::fromUtf8(sqlite3_column_decltype(ls, i)), c);
            if (!known) {
                // An expression: the first row's storage class, and describe again next time.
                stable = false;
                switch (sqlite3_column_type(ls, i)) {
                case SQLITE_INTEGER: c.DataType = ftLargeint; break;
                case SQLITE_FLOAT: c.DataType = ftFloat; break;
                case SQLITE_BLOB: c.DataType = ftBlob; break;
                default:
                    c.DataType = ftString;
                    c.Size = 255;
                    break;
                }
                known = true;
            }
        } else if (pr && i < PQnfields(pr)) {
            int binaryReader = -1;  // this read goes through Qt Sql, in text
            known = PgFieldType(PQftype(pr, i), PQfmod(pr, i), c, binaryReader);
        }
        if (!known) {
            const QMetaType mt = rec.field(i).metaType();
            switch (mt.id()) {
            case QMetaType::Int:
            case QMetaType::Short: c.DataType = ftInteger; break;
            case QMetaType::LongLong: c.DataType = ftLargeint; break;
            case QMetaType::Double: c.DataType = ftFloat; break;
            case QMetaType::Bool: c.DataType = ftBoolean; break;
            case QMetaType::QDateTime:
            case QMetaType::QDate: c.DataType = ftDateTime; break;
            case QMetaType::QByteArray: c.DataType = ftBlob; break;
            default:
                c.DataType = ftString;
                c.Size = 255;
                break;
            }
        }
        MarkKey(c, key);
        st.Readers[size_t(i)] = ReaderFor(c.DataType, dialect.DatesAsText());
        if (c.DataType == ftDateTime && !dialect.DatesAsText() && !pr)
            st.Readers[size_t(i)] = rdDateQt;
    }
    st.ColumnsKnown = stable;
}

// One cell as Qt Sql gives it into the row.
void WriteVariant(TRowWriter& w, int c, int reader, const QVariant& v)
{
    switch (reader) {
    case rdInt: w.SetInteger(c, v.toLongLong()); break;
    case rdBool: w.SetInteger(c, v.toBool() ? 1 : 0); break;
    case rdFloat: w.SetFloat(c, v.toDouble()); break;
    case rdText: w.SetString(c, v.toString()); break;
    case rdBytes: w.SetBytes(c, v.toByteArray()); break;
    case rdDateText: {
        TDateTime dt;
        if (v.metaType().id() == QMetaType::QString && SqlTextToDateTime(v.toString(), dt))
            w.SetDateTime(c, dt);
        else if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::LongLong)
            w.SetDateTime(c, TDateTime(v.toDouble()));
        else
            w.SetNull(c);
        break;
    }
    case rdDateQt: {
        const QDateTime d = v.toDateTime();
        if (d.isValid())
            w.SetDateTime(c, DateAndTimeToDateTime(d.date(), d.time()));
        else
            w.SetNull(c);
        break;
    }
    }
}

TDataPacket FetchQt(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                    const QString& provider, const QString& key)
{
    QSqlQuery& q = st.Query;
    for (size_t i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values[i]);
    if (!conn.Run(q))
        conn.Raise(q.lastError(), ConsultContext(provider));
    if (!st.ColumnsKnown)
        Describe(st, conn.Dialect(), key);
    TDataPacket packet(st.Columns);
    TRowWriter w(packet.Layout());
    const int n = int(st.Readers.size());
    while (q.next()) {
        w.BeginRow();
        for (int c = 0; c < n; ++c) {
            if (q.isNull(c))
                w.SetNull(c);
            else
                WriteVariant(w, c, st.Readers[size_t(c)], q.value(c));
        }
        packet.AppendRow(w.EndRow());
    }
    const QSqlError err = q.lastError();
    q.finish();
    if (err.isValid())
        conn.Raise(err, ReadContext(provider));
    return packet;
}

// Qt Sql's read of the rows in a read-only transaction of its own, rolled back whatever happens.
TDataPacket FetchQtInReadTransaction(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                                     const QString& provider, const QString& key)
{
    conn.BeginTransaction(false);
    try {
        TDataPacket packet = FetchQt(conn, st, values, provider, key);
        conn.Rollback();
        return packet;
    } catch (...) {
        conn.Rollback();
        throw;
    }
}

// Null strings and byte arrays bind as SQL NULL, as Qt Sql binds them.
bool IsNullValue(const QVariant& v)
{
    if (v.isNull())
        return true;
    if (v.metaType().id() == QMetaType::QString)
        return static_cast<const QString*>(v.constData())->isNull();
    if (v.metaType().id() == QMetaType::QByteArray)
        return static_cast<const QByteArray*>(v.constData())->isNull();
    return false;
}

// ---- SQLite -------------------------------------------------------------------------------------

// A cell as Qt's SQLite driver builds it, for storage classes a column's reader does not take
// directly (a text in an integer column, say).
QVariant SqliteValue(sqlite3_stmt* s, int c, int type)
{
    switch (type) {
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(s, c)), sqlite3_column_bytes(s, c)));
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(s, c)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(s, c));
    default: {
        const auto* text = static_cast<const QChar*>(sqlite3_column_text16(s, c));
        return QVariant(QString(text, sqlite3_column_bytes16(s, c) / qsizetype(sizeof(QChar))));
    }
    }
}

void DescribeSqlite(TSqlStatement& st, sqlite3_stmt* s, bool hasRow, const QString& key)
{
    const int n = sqlite3_column_count(s);
    st.Columns.assign(size_t(n), TColumnDef());
    st.Readers.assign(size_t(n), rdText);
    bool stable = true;
    for (int i = 0; i < n; ++i) {
        TColumnDef& c = st.Columns[size_t(i)];
        // Named as Qt's driver names them.
        c.Name = QString(static_cast<const QChar*>(sqlite3_column_name16(s, i))).remove(u'"');
        if (!FromDeclaredType(QString::fromUtf8(sqlite3_column_decltype(s, i)), c)) {
            // An expression: the first row's storage class, and describe again next time.
            stable = false;
            switch (hasRow ? sqlite3_column_type(s, i) : SQLITE_NULL) {
            case SQLITE_INTEGER: c.DataType = ftLargeint; break;
            case SQLITE_FLOAT: c.DataType = ftFloat; break;
            case SQLITE_BLOB: c.DataType = ftBlob; break;
            default:
                c.DataType = ftString;
                c.Size = 255;
                break;
            }
        }
        MarkKey(c, key);
        st.Readers[size_t(i)] = ReaderFor(c.DataType, true);
    }
    st.ColumnsKnown = stable;
}

int BindSqlite(sqlite3_stmt* s, const std::vector<QVariant>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        const int at = int(i) + 1;
        int rc;
        if (IsNullValue(v)) {
            rc = sqlite3_bind_null(s, at);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::LongLong: rc = sqlite3_bind_int64(s, at, v.toLongLong()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(s, at, v.toDouble()); break;
            case QMetaType::QByteArray: {
                const auto* ba = static_cast<const QByteArray*>(v.constData());
                rc = sqlite3_bind_blob(s, at, ba->constData(), int(ba->size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = v.toString();
                rc = sqlite3_bind_text16(s, at, text.utf16(), int(text.size() * qsizetype(sizeof(QChar))),
                                         SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// One row of a stepping statement into the writer's row.
void PackSqliteRow(sqlite3_stmt* s, TRowWriter& w, const int* readers, int n)
{
    w.BeginRow();
    for (int c = 0; c < n; ++c) {
        const int type = sqlite3_column_type(s, c);
        if (type == SQLITE_NULL) {
            w.SetNull(c);
            continue;
        }
        switch (readers[c]) {
        case rdInt:
            if (type != SQLITE_INTEGER)
                break;
            w.SetInteger(c, sqlite3_column_int64(s, c));
            continue;
        case rdBool:
            if (type != SQLITE_INTEGER)
                break;
            w.SetInteger(c, sqlite3_column_int64(s, c) != 0 ? 1 : 0);
            continue;
        case rdFloat:
            if (type == SQLITE_FLOAT)
                w.SetFloat(c, sqlite3_column_double(s, c));
            else if (type == SQLITE_INTEGER)
                w.SetFloat(c, double(sqlite3_column_int64(s, c)));
            else
                break;
            continue;
        case rdText: {
            if (type != SQLITE_TEXT)
                break;
            // Mostly ASCII: widened straight into the row, without a QString per cell.
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            if (!w.SetAscii(c, p, sqlite3_column_bytes(s, c))) {
                const auto* wide = static_cast<const QChar*>(sqlite3_column_text16(s, c));
                w.SetString(c, wide, sqlite3_column_bytes16(s, c) / qsizetype(sizeof(QChar)));
            }
            continue;
        }
        case rdBytes:
            if (type != SQLITE_BLOB)
                break;
            w.SetBytes(c,
                       QByteArray::fromRawData(static_cast<const char*>(sqlite3_column_blob(s, c)),
                                               sqlite3_column_bytes(s, c)));
            continue;
        case rdDateText: {
            TDateTime dt;
            if (type == SQLITE_TEXT) {
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                if (StoredTextToDateTime(p, sqlite3_column_bytes(s, c), dt))
                    w.SetDateTime(c, dt);
                else
                    break;
            } else if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
                w.SetDateTime(c, TDateTime(sqlite3_column_double(s, c)));
            } else {
                w.SetNull(c);
            }
            continue;
        }
        }
        WriteVariant(w, c, readers[c], SqliteValue(s, c, type));
    }
}

TDataPacket FetchSqlite(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                        const QString& provider, const QString& key)
{
    sqlite3_stmt* s = st.Lite;
    sqlite3* db = sqlite3_db_handle(s);
    // A statement left stepping would hold its read snapshot: it is reset however the fetch ends.
    struct TReset {
        sqlite3_stmt* S;
        ~TReset() { sqlite3_reset(S); }
    } reset{s};
    auto fail = [&](const QString& context) {
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(s);
        conn.Raise(text, QString(), context);
    };
    if (BindSqlite(s, values) != SQLITE_OK)
        fail(ConsultContext(provider));
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(ConsultContext(provider));
    if (!st.ColumnsKnown || int(st.Columns.size()) != sqlite3_column_count(s))
        DescribeSqlite(st, s, rc == SQLITE_ROW, key);
    TDataPacket packet(st.Columns);
    TRowWriter w(packet.Layout());
    const int n = int(st.Readers.size());
    const int* readers = st.Readers.data();
    for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
        PackSqliteRow(s, w, readers, n);
        packet.AppendRow(w.EndRow());
    }
    if (rc != SQLITE_DONE)
        fail(ReadContext(provider));
    return packet;
}

// ---- PostgreSQL ---------------------------------------------------------------------------------

struct TPgResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using TPgResult = std::unique_ptr<PGresult, TPgResultDeleter>;

// The result's columns from the prepared statement's description; false when a column has a
// type without a reader here.
bool DescribePg(TSqlStatement& st, PGconn* pg, const PGresult* d, const QString& key)
{
    const char* times = PQparameterStatus(pg, "integer_datetimes");
    const bool integerTimes = times && qstrcmp(times, "on") == 0;
    const int n = PQnfields(d);
    std::vector<TColumnDef> cols(static_cast<size_t>(n));
    std::vector<int> readers(static_cast<size_t>(n), int(pgText));
    for (int i = 0; i < n; ++i) {
        TColumnDef& c = cols[size_t(i)];
        c.Name = PgColumnName(QString::fromUtf8(PQfname(d, i)));
        if (!FromPgType(PQftype(d, i), PQfmod(d, i), integerTimes, c, readers[size_t(i)]))
            return false;
        MarkKey(c, key);
    }
    st.Columns = std::move(cols);
    st.Readers = std::move(readers);
    st.ColumnsKnown = true;
    return true;
}

// Values in the text form PostgreSQL reads for any parameter type.
QByteArray PgText(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::LongLong: return QByteArray::number(v.toLongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isnan(d))
            return QByteArrayLiteral("NaN");
        if (std::isinf(d))
            return d < 0 ? QByteArrayLiteral("-Infinity") : QByteArrayLiteral("Infinity");
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QByteArray: return "\\x" + static_cast<const QByteArray*>(v.constData())->toHex();
    default: return v.toString().toUtf8();
    }
}

// ---- PostgreSQL binary values: each read as the same value its text form gives.

template <typename T> T PgNet(const char* p) { return qFromBigEndian<T>(p); }

// A number in decimal text, as PostgreSQL writes NUMERIC and the special values.
double PgDecimal(const char* p, qsizetype n)
{
    double d = 0;
    if (std::from_chars(p, p + n, d).ec == std::errc())
        return d;
    if (qstrnicmp(p, n, "NaN", 3) == 0)
        return std::nan("");
    if (qstrnicmp(p, n, "Infinity", 8) == 0)
        return HUGE_VAL;
    if (qstrnicmp(p, n, "-Infinity", 9) == 0)
        return -HUGE_VAL;
    return 0;  // Qt Sql reads an unreadable number as an empty value, that is 0
}

// REAL as its shortest text, which is what the text form gives and the clerk typed: 1.1, not
// the float's 1.100000023841858.
double PgFloat4(const char* p)
{
    const float f = std::bit_cast<float>(PgNet<quint32>(p));
    if (std::isnan(f))
        return std::nan("");
    if (std::isinf(f))
        return f < 0 ? -HUGE_VAL : HUGE_VAL;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, f).ptr;
    return PgDecimal(text, end - text);
}

// NUMERIC: digit count, weight of the first digit, sign, display scale, then base-10000 digits.
// Written out as decimal digits with an exponent, so the double is rounded from the exact
// decimal value as the text form's is.
double PgNumeric(const char* p, int n)
{
    if (n < 8)
        return 0;
    const int digits = PgNet<qint16>(p), weight = PgNet<qint16>(p + 2);
    const quint16 sign = PgNet<quint16>(p + 4);
    if (sign == 0xC000)
        return std::nan("");
    if (sign == 0xD000)
        return HUGE_VAL;
    if (sign == 0xF000)
        return -HUGE_VAL;
    if (digits <= 0 || n < 8 + 2 * digits)
        return 0;
    std::string text;
    text.reserve(size_t(digits) * 4 + 16);
    if (sign == 0x4000)
        text += '-';
    for (int i = 0; i < digits; ++i) {
        const int d = PgNet<quint16>(p + 8 + 2 * i);
        const char group[4] = {char('0' + d / 1000 % 10), char('0' + d / 100 % 10), char('0' + d / 10 % 10),
                               char('0' + d % 10)};
        text.append(group, 4);
    }
    text += 'e';
    text += std::to_string(4 * (weight - digits + 1));
    return PgDecimal(text.data(), qsizetype(text.size()));
}

// Days from PostgreSQL's epoch (2000-01-01) to the first and the last day its text form writes
// with a four-digit year of our era; outside them (infinity, before Christ, year 10000 on) the
// text was never read as a date, and neither is the value.
constexpr qint64 kPgFirstDay = -730119;  // 0001-01-01
constexpr qint64 kPgLastDay = 2921939;   // 9999-12-31
constexpr qint64 kPgEpochDay = 36526;    // 2000-01-01 counted from 1899-12-30
constexpr qint64 kUsPerDay = 86400000000LL;

bool PgDate(qint64 day, qint64 msOfDay, TDateTime& dt)
{
    if (day < kPgFirstDay || day > kPgLastDay)
        return false;
    dt = DayAndMsToDateTime(day + kPgEpochDay, msOfDay);
    return true;
}

bool PgTimestamp(qint64 us, TDateTime& dt)
{
    // Milliseconds of the day truncated, as the text's fraction is read.
    qint64 day = us / kUsPerDay, rest = us % kUsPerDay;
    if (rest < 0) {
        rest += kUsPerDay;
        --day;
    }
    return PgDate(day, rest / 1000, dt);
}

void WritePgCell(TRowWriter& w, int c, int reader, const char* p, int len)
{
    switch (reader) {
    case pgInt2: w.SetInteger(c, PgNet<qint16>(p)); return;
    case pgInt4: w.SetInteger(c, PgNet<qint32>(p)); return;
    case pgOid: w.SetInteger(c, PgNet<quint32>(p)); return;
    case pgInt8: w.SetInteger(c, PgNet<qint64>(p)); return;
    case pgBool: w.SetInteger(c, p[0] != 0 ? 1 : 0); return;
    case pgFloat4: w.SetFloat(c, PgFloat4(p)); return;
    case pgFloat8: w.SetFloat(c, std::bit_cast<double>(PgNet<quint64>(p))); return;
    case pgNumeric: w.SetFloat(c, PgNumeric(p, len)); return;
    case pgDate: {
        TDateTime dt;
        if (PgDate(PgNet<qint32>(p), 0, dt))
            w.SetDateTime(c, dt);
        else
            w.SetNull(c);  // Qt Sql read anything but the plain form as empty
        return;
    }
    case pgTimestamp: {
        TDateTime dt;
        if (PgTimestamp(PgNet<qint64>(p), dt))
            w.SetDateTime(c, dt);
        else
            w.SetNull(c);
        return;
    }
    case pgBytes: w.SetBytes(c, QByteArray::fromRawData(p, len)); return;
    default:
        if (!w.SetAscii(c, p, len))
            w.SetString(c, QString::fromUtf8(p, len));
        return;
    }
}

// A fixed-width value of the wrong width would be read past its end: such a result is refused.
bool PgWidthFits(int reader, int len)
{
    switch (reader) {
    case pgInt2: return len == 2;
    case pgInt4:
    case pgOid:
    case pgFloat4:
    case pgDate: return len == 4;
    case pgInt8:
    case pgFloat8:
    case pgTimestamp: return len == 8;
    case pgBool: return len == 1;
    default: return true;
    }
}

// One statement of a read: its prepared name and its values as text.
struct TPgRead {
    const QByteArray* Name;
    const std::vector<const char*>* Values;
    bool PlanOnce = false;
};

// The statements inside a read-only transaction of the server's own, sent in one go (pipeline):
// nothing a statement does can make its transaction write, and it costs no extra round trip.
// It ends in ROLLBACK: a read has nothing to keep, and a setting a statement changed goes back.
// A statement's rows come in binary form one at a time (single-row mode): each is decoded into
// the packet while the next is on its way, and no second copy of every row is held meanwhile.
// onRows(i, result) gets every result of reads[i] that carries rows, in order.
template <typename OnRows>
void RunReadOnly(TSqlConnection& conn, PGconn* pg, const std::vector<TPgRead>& reads, const QString& provider,
                 OnRows&& onRows)
{
    auto raise = [&](const PGresult* r) {
        QString code;
        const QString text = TSqlConnection::PgErrorText(pg, r, &code);
        // A failed statement leaves the transaction aborted: end it before anything else runs.
        if (PQstatus(pg) == CONNECTION_OK && PQtransactionStatus(pg) != PQTRANS_IDLE) {
            try {
                conn.Exec(QStringLiteral("ROLLBACK"));
            } catch (const EWaitAbandoned&) {
                throw;
            } catch (const EDatabaseError&) {
                // The statement's own error is the one to tell.
            }
        }
        if (code == u"25006")
            throw EDatabaseError(ReadOnlyRefusedMessage(provider) + DetailLine(text));
        conn.Raise(text, code, ConsultContext(provider));
    };
    // Qt Sql may leave the tail of a single-row result unread; PQexec would drop it, and so do we.
    while (PGresult* left = conn.PgNextResult(pg))
        PQclear(left);
    conn.PreparePgReadTransaction();
    if (PQenterPipelineMode(pg) != 1)
        raise(nullptr);
    bool sent = PQsendQueryPrepared(pg, TSqlConnection::kPgReadBegin, 0, nullptr, nullptr, nullptr, 0) == 1;
    // A custom plan for each of a statement's first five reads costs more than the reads
    // themselves for the walks of the records in force; their generic plan is the same seeks.
    const bool planOnce = std::any_of(reads.begin(), reads.end(), [](const TPgRead& r) { return r.PlanOnce; });
    if (planOnce)
        sent = sent && PQsendQueryPrepared(pg, TSqlConnection::kPgReadPlanOnce, 0, nullptr, nullptr, nullptr, 0) == 1;
    for (const TPgRead& r : reads)
        sent = sent
            && PQsendQueryPrepared(pg, r.Name->constData(), int(r.Values->size()), r.Values->data(), nullptr, nullptr,
                                   1)
                == 1;
    sent = sent && PQsendQueryPrepared(pg, TSqlConnection::kPgReadEnd, 0, nullptr, nullptr, nullptr, 0) == 1
        && PQpipelineSync(pg) == 1;
    TPgResult failed;
    std::exception_ptr decodeFailed;
    bool lost = !sent;
    size_t complete = 0;
    // The statements and the sync; each statement's results end with a null.
    const int first = planOnce ? 2 : 1, reading = int(reads.size()), end = first + reading + 1;
    for (int step = 0; step <= end && !lost; ++step) {
        const bool rows = step >= first && step < first + reading;
        // Only for the reads' own results; where libpq refuses, they come in one result.
        if (rows)
            PQsetSingleRowMode(pg);
        for (;;) {
            TPgResult res(conn.PgNextResult(pg));
            if (!res) {
                if (step != end && PQstatus(pg) != CONNECTION_OK)
                    lost = true;
                break;  // past the sync nothing more comes
            }
            const ExecStatusType status = PQresultStatus(res.get());
            if (status == PGRES_PIPELINE_SYNC) {
                step = end;
                break;
            }
            if (rows && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)) {
                if (status == PGRES_TUPLES_OK)
                    ++complete;
                // Whatever the decoding meets, the rest is still read, so the session stays in step.
                if (!decodeFailed && !failed) {
                    try {
                        onRows(size_t(step - first), res.get());
                    } catch (...) {
                        decodeFailed = std::current_exception();
                    }
                }
            } else if ((status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) && !failed) {
                failed = std::move(res);
            }
        }
    }
    PQexitPipelineMode(pg);
    if (lost || failed || complete != reads.size())
        raise(failed.get());
    if (decodeFailed)
        std::rethrow_exception(decodeFailed);
}

// The rows of one binary result, appended to into.
void PackPgRows(const PGresult* res, TRowWriter& w, const int* readers, int columns, const QString& provider,
                std::vector<TPackedRow>& into)
{
    const int rows = PQntuples(res);
    const int n = std::min(columns, PQnfields(res));
    if (rows > 1)
        into.reserve(into.size() + size_t(rows));  // the whole result at once
    for (int row = 0; row < rows; ++row) {
        w.BeginRow();
        for (int c = 0; c < n; ++c) {
            // A null has length 0, which only texts and blobs have besides: asked only then.
            const int len = PQgetlength(res, row, c);
            if (len == 0 && PQgetisnull(res, row, c)) {
                w.SetNull(c);
                continue;
            }
            if (!PgWidthFits(readers[c], len))
                throw EDatabaseError(ReadContext(provider)
                                     + DetailLine(QStringLiteral("el servidor envió un valor de tamaño inesperado")));
            WritePgCell(w, c, readers[c], PQgetvalue(res, row, c), len);
        }
        into.push_back(w.EndRow());
    }
}

// The statement's columns, described once; false when a column has a type without a reader here.
bool DescribedPg(TSqlConnection& conn, TSqlStatement& st, const QString& provider, const QString& key)
{
    if (st.ColumnsKnown)
        return true;
    PGconn* pg = st.Pg;
    const TPgResult d(conn.PgTake(pg, PQsendDescribePrepared(pg, st.PgName.constData()) == 1));
    if (PQresultStatus(d.get()) != PGRES_COMMAND_OK) {
        QString code;
        const QString text = TSqlConnection::PgErrorText(pg, d.get(), &code);
        conn.Raise(text, code, ConsultContext(provider));
    }
    return DescribePg(st, pg, d.get(), key);
}

// A read's values in the text form libpq sends, and the pointers to them (null for a null).
struct TPgValues {
    explicit TPgValues(const std::vector<QVariant>& values) : Texts(values.size()), Ptrs(values.size(), nullptr)
    {
        for (size_t i = 0; i < values.size(); ++i) {
            if (IsNullValue(values[i]))
                continue;
            Texts[i] = PgText(values[i]);
            Ptrs[i] = Texts[i].constData();
        }
    }
    std::vector<QByteArray> Texts;
    std::vector<const char*> Ptrs;
};

TDataPacket FetchPg(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                    const QString& provider, const QString& key)
{
    if (!DescribedPg(conn, st, provider, key)) {
        st.DropNative();
        // On PostgreSQL the whole answer comes within the bounded call: a forward-only query would read
        // its rows later, one by one, with no bound on the wait.
        st.Query.setForwardOnly(conn.Dialect().ForwardOnlyQueries());
        bool prepared = false;
        conn.RunBlocking([&] { prepared = st.Query.prepare(st.Parsed.Text); });
        if (!prepared)
            conn.Raise(st.Query.lastError(), QStringLiteral("No se pudo preparar la consulta"));
        return FetchQtInReadTransaction(conn, st, values, provider, key);
    }
    const TPgValues texts(values);
    TDataPacket packet(st.Columns);
    TRowWriter w(packet.Layout());
    const int* readers = st.Readers.data();
    const int columns = int(st.Readers.size());
    RunReadOnly(conn, st.Pg, {{&st.PgName, &texts.Ptrs, st.PlanOnce}}, provider,
                [&](size_t, const PGresult* res) { PackPgRows(res, w, readers, columns, provider, packet.Rows()); });
    return packet;
}

}  // namespace

bool DescribePgWrite(TSqlConnection& conn, TSqlStatement& st, const QString& key)
{
    if (st.ColumnsKnown)
        return true;
    PGconn* pg = st.Pg;
    const TPgResult d(conn.PgTake(pg, PQsendDescribePrepared(pg, st.PgName.constData()) == 1));
    if (PQresultStatus(d.get()) != PGRES_COMMAND_OK) {
        QString code;
        const QString text = TSqlConnection::PgErrorText(pg, d.get(), &code);
        conn.Raise(text, code, QStringLiteral("No se pudo preparar la consulta"));
    }
    return DescribePg(st, pg, d.get(), key);
}

TSqlConnection::TPgCall PgCall(const TSqlStatement& st, const std::vector<QVariant>& values)
{
    TSqlConnection::TPgCall call;
    call.Statement = &st;
    call.Values.resize(values.size());
    call.Null.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        call.Null[i] = IsNullValue(values[i]);
        if (!call.Null[i])
            call.Values[i] = PgText(values[i]);
    }
    return call;
}

std::vector<Variant> PgRowValues(const TSqlStatement& st, const PGresult* result, int row)
{
    TDataPacket packet(st.Columns);
    TRowWriter w(packet.Layout());
    w.BeginRow();
    const int n = std::min(int(st.Readers.size()), PQnfields(result));
    for (int c = 0; c < n; ++c) {
        const int len = PQgetlength(result, row, c);
        if (PQgetisnull(result, row, c))
            w.SetNull(c);
        else if (!PgWidthFits(st.Readers[size_t(c)], len))
            throw EDatabaseError(QStringLiteral("No se pudo leer lo grabado")
                                 + DetailLine(QStringLiteral("el servidor envió un valor de tamaño inesperado")));
        else
            WritePgCell(w, c, st.Readers[size_t(c)], PQgetvalue(result, row, c), len);
    }
    packet.AppendRow(w.EndRow());
    return packet.Row(0).ToValues(packet.Layout());
}

QVariant ToSqlValue(const Variant& v, TFieldType declared)
{
    if (v.IsNull() || v.IsEmpty())
        return QVariant();
    TFieldType t = declared;
    if (t == ftUnknown) {
        switch (v.Type() & varTypeMask) {
        case varSmallint:
        case varInteger:
        case varByte:
        case varInt64: t = ftLargeint; break;
        case varBoolean: t = ftBoolean; break;
        case varDouble: t = ftFloat; break;
        case varDate: t = ftDateTime; break;
        default: t = v.Type() == (varArray | varByte) ? ftBlob : ftString; break;
        }
    }
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: return QVariant(qlonglong(v.AsInt64()));
    case ftBoolean: return QVariant(qlonglong(v.AsBoolean() ? 1 : 0));
    case ftFloat: return QVariant(v.AsFloat());
    case ftDateTime: return QVariant(DateTimeToSqlText(v.AsDateTime()));
    case ftBlob:
    case ftGraphic: return QVariant(v.Type() == (varArray | varByte) ? v.AsBytes() : v.AsString().toUtf8());
    default: return QVariant(v.AsString());
    }
}

TDataPacket FetchRows(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                      const QString& provider, const QString& keyColumn)
{
    if (st.Native && st.Lite) {
        // A schema change prepares the statement again while it steps: still under the authorizer.
        TSqlConnection::TReadScope scope(conn);
        return FetchSqlite(conn, st, values, provider, keyColumn);
    }
    if (st.Native && st.Pg)
        return FetchPg(conn, st, values, provider, keyColumn);
    if (!conn.Dialect().QtReadsNeedTransaction())
        return FetchQt(conn, st, values, provider, keyColumn);
    // Result types without a reader here are rare: the transaction costs two more round trips.
    return FetchQtInReadTransaction(conn, st, values, provider, keyColumn);
}

bool FetchPgTogether(TSqlConnection& conn, TSqlStatement& first, const std::vector<QVariant>& firstValues,
                     const QString& firstKey, TSqlStatement& second, const std::vector<QVariant>& secondValues,
                     const QString& secondKey, const QString& provider, TDataPacket& firstRows, TDataPacket& secondRows)
{
    if (!first.Native || !first.Pg || !second.Native || second.Pg != first.Pg
        || !DescribedPg(conn, first, provider, firstKey) || !DescribedPg(conn, second, provider, secondKey))
        return false;
    const TPgValues a(firstValues), b(secondValues);
    TDataPacket packets[2] = {TDataPacket(first.Columns), TDataPacket(second.Columns)};
    TRowWriter writers[2] = {TRowWriter(packets[0].Layout()), TRowWriter(packets[1].Layout())};
    const TSqlStatement* sts[2] = {&first, &second};
    RunReadOnly(conn, first.Pg, {{&first.PgName, &a.Ptrs, first.PlanOnce}, {&second.PgName, &b.Ptrs, second.PlanOnce}},
                provider, [&](size_t i, const PGresult* res) {
                    PackPgRows(res, writers[i], sts[i]->Readers.data(), int(sts[i]->Readers.size()), provider,
                               packets[i].Rows());
                });
    firstRows = std::move(packets[0]);
    secondRows = std::move(packets[1]);
    return true;
}

// ---- reads a part at a time ------------------------------------------------------------------------

namespace {

constexpr const char* kPgCursorName = "brevalo_filas";

}  // namespace

TRowCursor::TRowCursor(std::unique_ptr<TSqlConnection> conn, const QString& provider, const QString& keyColumn)
    : FConn(std::move(conn)), FProvider(provider), FKey(keyColumn)
{}

TRowCursor::~TRowCursor() { End(); }

std::vector<TColumnDef> TRowCursor::Describe(const QString& sql, const std::vector<QVariant>& values)
{
    FConn->EnsureOpen();
    return FetchRows(*FConn, FConn->PrepareRead(FProvider, sql), values, FProvider, FKey).Columns();
}

bool TRowCursor::Start(const QString& sql, const QString& countSql, const std::vector<QVariant>& values, int rows,
                       TDataPacket& first)
{
    TSqlConnection& conn = *FConn;
    conn.EnsureOpen();
    TSqlStatement& count = conn.PrepareRead(FProvider, countSql);
    TSqlStatement& st = conn.PrepareRead(FProvider, sql);
    FSt = &st;
    // The engine's own statements, as each engine's PrepareRead made them.
    const bool lite = st.Native && st.Lite && count.Native && count.Lite;
    if (!lite && !(st.Native && st.Pg && count.Native && count.Pg))
        return false;
    if (lite) {
        // The count and the rows in one read transaction: one snapshot for both.
        conn.BeginTransaction(false);
        FBegun = true;
        const TDataPacket n = FetchRows(conn, count, values, FProvider, QString());
        FTotal = n.RowCount() == 1 ? int(n.Row(0).Value(n.Layout(), 0).AsInteger()) : 0;
        sqlite3_stmt* s = st.Lite;
        TSqlConnection::TReadScope scope(conn);
        if (BindSqlite(s, values) != SQLITE_OK)
            conn.Raise(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))), QString(), ConsultContext(FProvider));
        FStep = sqlite3_step(s);
        if (FStep != SQLITE_ROW && FStep != SQLITE_DONE)
            conn.Raise(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))), QString(), ConsultContext(FProvider));
        if (!st.ColumnsKnown || int(st.Columns.size()) != sqlite3_column_count(s))
            DescribeSqlite(st, s, FStep == SQLITE_ROW, FKey);
    } else {
        PGconn* pg = st.Pg;
        if (!st.ColumnsKnown) {
            const TPgResult d(conn.PgTake(pg, PQsendDescribePrepared(pg, st.PgName.constData()) == 1));
            if (PQresultStatus(d.get()) != PGRES_COMMAND_OK) {
                QString code;
                const QString text = TSqlConnection::PgErrorText(pg, d.get(), &code);
                conn.Raise(text, code, ConsultContext(FProvider));
            }
            if (!DescribePg(st, pg, d.get(), FKey))
                return false;
        }
        std::vector<QByteArray> texts(values.size());
        std::vector<const char*> ptrs(values.size(), nullptr);
        for (size_t i = 0; i < values.size(); ++i) {
            if (IsNullValue(values[i]))
                continue;
            texts[i] = PgText(values[i]);
            ptrs[i] = texts[i].constData();
        }
        auto check = [&](const TPgResult& r, ExecStatusType wanted) {
            if (PQresultStatus(r.get()) == wanted)
                return;
            QString code;
            const QString text = TSqlConnection::PgErrorText(pg, r.get(), &code);
            End();
            conn.Raise(text, code, ConsultContext(FProvider));
        };
        // Repeatable read: the count and the cursor see one snapshot.
        conn.Exec(QStringLiteral("START TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        FBegun = true;
        const TPgResult n(conn.PgTake(
            pg,
            PQsendQueryPrepared(pg, count.PgName.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0)
                == 1));
        check(n, PGRES_TUPLES_OK);
        FTotal = PQntuples(n.get()) == 1 ? QByteArray(PQgetvalue(n.get(), 0, 0)).toInt() : 0;
        const QByteArray declare =
            QByteArray("DECLARE ") + kPgCursorName + " NO SCROLL CURSOR FOR " + NumberedPlaceholderText(st.Parsed);
        const TPgResult d(conn.PgTake(
            pg,
            PQsendQueryParams(pg, declare.constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr, nullptr, 0)
                == 1));
        check(d, PGRES_COMMAND_OK);
    }
    first = TDataPacket(st.Columns);
    FLayout = first.SharedLayout();
    FWriter = std::make_unique<TRowWriter>(*FLayout);
    Next(rows, first.Rows());
    return true;
}

bool TRowCursor::Next(int rows, std::vector<TPackedRow>& into)
{
    if (FDone || !FSt)
        return false;
    TSqlConnection& conn = *FConn;
    const int n = int(FSt->Readers.size());
    const int* readers = FSt->Readers.data();
    if (sqlite3_stmt* s = FSt->Lite) {
        {
            TSqlConnection::TReadScope scope(conn);
            into.reserve(into.size() + size_t(std::min(rows, std::max(FTotal - FFetched, 0))));
            for (int taken = 0; FStep == SQLITE_ROW && taken < rows; ++taken) {
                PackSqliteRow(s, *FWriter, readers, n);
                into.push_back(FWriter->EndRow());
                ++FFetched;
                FStep = sqlite3_step(s);
            }
        }
        if (FStep == SQLITE_ROW)
            return true;
        const int rc = FStep;
        const QString text = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s)));
        End();
        if (rc != SQLITE_DONE)
            conn.Raise(text, QString(), ReadContext(FProvider));
        return false;
    }
    PGconn* pg = FSt->Pg;
    const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(rows) + " FROM " + kPgCursorName;
    const TPgResult r(
        conn.PgTake(pg, PQsendQueryParams(pg, fetch.constData(), 0, nullptr, nullptr, nullptr, nullptr, 1) == 1));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        QString code;
        const QString text = TSqlConnection::PgErrorText(pg, r.get(), &code);
        End();
        conn.Raise(text, code, ReadContext(FProvider));
    }
    const int got = PQntuples(r.get());
    try {
        PackPgRows(r.get(), *FWriter, readers, n, FProvider, into);
    } catch (...) {
        End();
        throw;
    }
    FFetched += got;
    // The count of the same snapshot says when the last one came, without asking once more.
    if (got >= rows && FFetched < FTotal)
        return true;
    End();
    return false;
}

void TRowCursor::End() noexcept
{
    FDone = true;
    if (FSt && FSt->Lite)
        sqlite3_reset(FSt->Lite);
    if (!FBegun)
        return;
    FBegun = false;
    if (FConn->Lost())
        return;
    // Ends the snapshot; on PostgreSQL the cursor goes with it.
    if (FConn->InTransaction()) {
        FConn->Rollback();
        return;
    }
    try {
        FConn->Exec(QStringLiteral("ROLLBACK"));
    } catch (const Exception&) {
        // The session's next statement tells whether it is still there.
    }
}

std::unique_ptr<TSqlConnection> TRowCursor::Finish()
{
    End();
    if (FConn && FConn->Lost())
        FConn.reset();
    return std::move(FConn);
}

}  // namespace Brevalo
