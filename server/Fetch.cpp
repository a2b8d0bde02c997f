// Provider reads. Rows go straight from the engine's statement into packed rows: building a
// QVariant per cell was most of the time of a large fetch. Cells are read as Qt Sql read them,
// so a packet is the same whichever path built it; Qt Sql remains for PostgreSQL results with
// types that have no reader here.
#include "Fetch.h"
#include "Schema.h"
#include <QDateTime>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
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

// Unquoted names come back folded to lower case from PostgreSQL; the suite's names are upper case.
QString ColumnName(const QString& name, TSqlEngine engine)
{
    if (engine == TSqlEngine::PostgreSQL && name == name.toLower())
        return name.toUpper();
    return name;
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
    } else if (base.contains(u"DOUB") || base.contains(u"REAL") || base.contains(u"FLOA") ||
               base.startsWith(u"NUMERIC") || base.startsWith(u"DECIMAL")) {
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

int ReaderFor(TFieldType t, TSqlEngine engine)
{
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: return rdInt;
    case ftBoolean: return rdBool;
    case ftFloat: return rdFloat;
    case ftDateTime: return engine == TSqlEngine::SQLite ? rdDateText : rdDateQt;
    case ftBlob:
    case ftGraphic: return rdBytes;
    default: return rdText;
    }
}

// A PostgreSQL type oid to field type and the reader of its text form; false when there is no
// reader here for it (Qt Sql reads the statement then).
bool FromPgType(Oid oid, int mod, TColumnDef& c, int& reader)
{
    switch (oid) {
    case 21: c.DataType = ftSmallint; reader = rdInt; return true;
    case 23: case 26: c.DataType = ftInteger; reader = rdInt; return true;
    case 20: c.DataType = ftLargeint; reader = rdInt; return true;
    case 16: c.DataType = ftBoolean; reader = rdBool; return true;
    case 700: case 701: case 1700: c.DataType = ftFloat; reader = rdFloat; return true;
    case 1082: case 1114: c.DataType = ftDateTime; reader = rdDateText; return true;
    case 17: c.DataType = IsGraphicColumn(c.Name) ? ftGraphic : ftBlob; reader = rdBytes; return true;
    case 1042: case 1043: c.DataType = ftString; c.Size = mod > 4 ? mod - 4 : 255; reader = rdText; return true;
    case 25: c.DataType = ftMemo; reader = rdText; return true;
    default: return false;
    }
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
void Describe(TSqlStatement& st, TSqlEngine engine, const QString& key)
{
    const QSqlRecord rec = st.Query.record();
    const int n = rec.count();
    st.Columns.assign(size_t(n), TColumnDef());
    st.Readers.assign(size_t(n), rdText);
    bool stable = true;
    sqlite3_stmt* ls = engine == TSqlEngine::SQLite ? ResultHandle<sqlite3_stmt*>(st.Query, "sqlite3_stmt*") : nullptr;
    PGresult* pr = engine == TSqlEngine::PostgreSQL ? ResultHandle<PGresult*>(st.Query, "pg_result*") : nullptr;
    for (int i = 0; i < n; ++i) {
        TColumnDef& c = st.Columns[size_t(i)];
        c.Name = ColumnName(rec.fieldName(i), engine);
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
                default: c.DataType = ftString; c.Size = 255; break;
                }
                known = true;
            }
        } else if (pr && i < PQnfields(pr)) {
            const Oid oid = PQftype(pr, i);
            const int mod = PQfmod(pr, i);
            known = true;
            switch (oid) {
            case 21: c.DataType = ftSmallint; break;
            case 23: case 26: c.DataType = ftInteger; break;
            case 20: c.DataType = ftLargeint; break;
            case 16: c.DataType = ftBoolean; break;
            case 700: case 701: case 1700: c.DataType = ftFloat; break;
            case 1082: case 1083: case 1114: case 1184: c.DataType = ftDateTime; break;
            case 17: c.DataType = IsGraphicColumn(c.Name) ? ftGraphic : ftBlob; break;
            case 1042: case 1043: c.DataType = ftString; c.Size = mod > 4 ? mod - 4 : 255; break;
            case 25: c.DataType = ftMemo; break;
            default: known = false; break;
            }
        }
        if (!known) {
            const QMetaType mt = rec.field(i).metaType();
            switch (mt.id()) {
            case QMetaType::Int: case QMetaType::Short: c.DataType = ftInteger; break;
            case QMetaType::LongLong: c.DataType = ftLargeint; break;
            case QMetaType::Double: c.DataType = ftFloat; break;
            case QMetaType::Bool: c.DataType = ftBoolean; break;
            case QMetaType::QDateTime: case QMetaType::QDate: c.DataType = ftDateTime; break;
            case QMetaType::QByteArray: c.DataType = ftBlob; break;
            default: c.DataType = ftString; c.Size = 255; break;
            }
        }
        MarkKey(c, key);
        st.Readers[size_t(i)] = ReaderFor(c.DataType, engine);
        if (c.DataType == ftDateTime && engine == TSqlEngine::PostgreSQL && !pr)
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
    if (!q.exec())
        conn.Raise(q.lastError(), ConsultContext(provider));
    if (!st.ColumnsKnown)
        Describe(st, conn.Engine(), key);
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

// Texts are mostly ASCII: widened in place, without a QString per cell.
class TTextBuffer {
public:
    const QChar* Widen(const char* p, qsizetype n, bool& ascii)
    {
        if (qsizetype(FBuf.size()) < n)
            FBuf.resize(size_t(n));
        char16_t* out = FBuf.data();
        unsigned char any = 0;
        for (qsizetype k = 0; k < n; ++k) {
            const unsigned char ch = static_cast<unsigned char>(p[k]);
            any |= ch;
            out[k] = ch;
        }
        ascii = any < 0x80;
        return reinterpret_cast<const QChar*>(out);
    }

private:
    std::vector<char16_t> FBuf;
};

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
            default: c.DataType = ftString; c.Size = 255; break;
            }
        }
        MarkKey(c, key);
        st.Readers[size_t(i)] = ReaderFor(c.DataType, TSqlEngine::SQLite);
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
                rc = sqlite3_bind_text16(s, at, text.utf16(), int(text.size() * qsizetype(sizeof(QChar))), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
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
    TTextBuffer text;
    const int n = int(st.Readers.size());
    const int* readers = st.Readers.data();
    for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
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
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                bool ascii;
                const QChar* chars = text.Widen(p, sqlite3_column_bytes(s, c), ascii);
                if (ascii) {
                    w.SetString(c, chars, sqlite3_column_bytes(s, c));
                } else {
                    const auto* wide = static_cast<const QChar*>(sqlite3_column_text16(s, c));
                    w.SetString(c, wide, sqlite3_column_bytes16(s, c) / qsizetype(sizeof(QChar)));
                }
                continue;
            }
            case rdBytes:
                if (type != SQLITE_BLOB)
                    break;
                w.SetBytes(c, QByteArray::fromRawData(static_cast<const char*>(sqlite3_column_blob(s, c)),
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
bool DescribePg(TSqlStatement& st, const PGresult* d, const QString& key)
{
    const int n = PQnfields(d);
    std::vector<TColumnDef> cols(static_cast<size_t>(n));
    std::vector<int> readers(static_cast<size_t>(n), int(rdText));
    for (int i = 0; i < n; ++i) {
        TColumnDef& c = cols[size_t(i)];
        c.Name = ColumnName(QString::fromUtf8(PQfname(d, i)), TSqlEngine::PostgreSQL);
        if (!FromPgType(PQftype(d, i), PQfmod(d, i), c, readers[size_t(i)]))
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

double PgFloat(const char* p, int n)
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
    return 0;   // Qt Sql reads an unreadable number as an empty value, that is 0
}

QByteArray PgBytes(const char* p, int n)
{
    if (n >= 2 && p[0] == '\\' && p[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(p + 2, n - 2));
    size_t len = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(p), &len);
    QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(len));
    PQfreemem(raw);
    return out;
}

// The statement inside a read-only transaction of the server's own, sent in one go (pipeline):
// nothing the statement does can make its transaction write, and it costs no extra round trip.
// It ends in ROLLBACK: a read has nothing to keep, and a setting the statement changed goes back.
TPgResult RunReadOnly(TSqlConnection& conn, PGconn* pg, const QByteArray& name, const std::vector<const char*>& ptrs,
                      const QString& provider)
{
    auto raise = [&](const PGresult* r) {
        QString code;
        const QString text = TSqlConnection::PgErrorText(pg, r, &code);
        // A failed statement leaves the transaction aborted: end it before anything else runs.
        if (PQstatus(pg) == CONNECTION_OK && PQtransactionStatus(pg) != PQTRANS_IDLE)
            PQclear(PQexec(pg, "ROLLBACK"));
        if (code == u"25006")
            throw EDatabaseError(ReadOnlyRefusedMessage(provider) + DetailLine(text));
        conn.Raise(text, code, ConsultContext(provider));
    };
    // Qt Sql may leave the tail of a single-row result unread; PQexec would drop it, and so do we.
    while (PGresult* left = PQgetResult(pg))
        PQclear(left);
    conn.PreparePgReadTransaction();
    if (PQenterPipelineMode(pg) != 1)
        raise(nullptr);
    const bool sent = PQsendQueryPrepared(pg, TSqlConnection::kPgReadBegin, 0, nullptr, nullptr, nullptr, 0) == 1 &&
                      PQsendQueryPrepared(pg, name.constData(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0) == 1 &&
                      PQsendQueryPrepared(pg, TSqlConnection::kPgReadEnd, 0, nullptr, nullptr, nullptr, 0) == 1 &&
                      PQpipelineSync(pg) == 1;
    TPgResult rows, failed;
    bool lost = !sent;
    // Three statements and the sync; each statement's results end with a null.
    for (int step = 0; step < 4 && !lost; ++step) {
        for (;;) {
            PGresult* res = PQgetResult(pg);
            if (!res) {
                if (step == 3)
                    break;   // past the sync: nothing more comes
                if (PQstatus(pg) != CONNECTION_OK)
                    lost = true;
                break;
            }
            const ExecStatusType status = PQresultStatus(res);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(res);
                step = 3;
                break;
            }
            if (status == PGRES_TUPLES_OK && step == 1)
                rows.reset(res);
            else if ((status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) && !failed)
                failed.reset(res);
            else
                PQclear(res);
        }
    }
    PQexitPipelineMode(pg);
    if (lost || failed || !rows)
        raise(failed.get());
    return rows;
}

TDataPacket FetchPg(TSqlConnection& conn, TSqlStatement& st, const std::vector<QVariant>& values,
                    const QString& provider, const QString& key)
{
    PGconn* pg = st.Pg;
    auto fail = [&](const PGresult* r, const QString& context) {
        QString code;
        const QString text = TSqlConnection::PgErrorText(pg, r, &code);
        conn.Raise(text, code, context);
    };
    if (!st.ColumnsKnown) {
        const TPgResult d(PQdescribePrepared(pg, st.PgName.constData()));
        if (PQresultStatus(d.get()) != PGRES_COMMAND_OK)
            fail(d.get(), ConsultContext(provider));
        if (!DescribePg(st, d.get(), key)) {
            st.DropNative();
            st.Query.setForwardOnly(true);
            if (!st.Query.prepare(st.Parsed.Text))
                conn.Raise(st.Query.lastError(), QStringLiteral("No se pudo preparar la consulta"));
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
    }
    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> ptrs(values.size(), nullptr);
    for (size_t i = 0; i < values.size(); ++i) {
        if (IsNullValue(values[i]))
            continue;
        texts[i] = PgText(values[i]);
        ptrs[i] = texts[i].constData();
    }
    const TPgResult r = RunReadOnly(conn, pg, st.PgName, ptrs, provider);
    const PGresult* res = r.get();
    TDataPacket packet(st.Columns);
    const int rows = PQntuples(res);
    const int n = std::min(int(st.Readers.size()), PQnfields(res));
    packet.Reserve(rows);
    TRowWriter w(packet.Layout());
    TTextBuffer text;
    const int* readers = st.Readers.data();
    for (int row = 0; row < rows; ++row) {
        w.BeginRow();
        for (int c = 0; c < n; ++c) {
            if (PQgetisnull(res, row, c)) {
                w.SetNull(c);
                continue;
            }
            const char* p = PQgetvalue(res, row, c);
            const int len = PQgetlength(res, row, c);
            switch (readers[c]) {
            case rdInt: {
                qint64 v = 0;
                std::from_chars(p, p + len, v);
                w.SetInteger(c, v);
                break;
            }
            case rdBool: w.SetInteger(c, p[0] == 't' ? 1 : 0); break;
            case rdFloat: w.SetFloat(c, PgFloat(p, len)); break;
            case rdBytes: w.SetBytes(c, PgBytes(p, len)); break;
            case rdDateText: {
                // Qt Sql read anything but the plain form (infinity, years before Christ) as empty.
                TDateTime dt;
                if (StoredTextToDateTime(p, len, dt))
                    w.SetDateTime(c, dt);
                else
                    w.SetNull(c);
                break;
            }
            default: {
                bool ascii;
                const QChar* chars = text.Widen(p, len, ascii);
                if (ascii)
                    w.SetString(c, chars, len);
                else
                    w.SetString(c, QString::fromUtf8(p, len));
                break;
            }
            }
        }
        packet.AppendRow(w.EndRow());
    }
    return packet;
}

} // namespace

QVariant ToSqlValue(const Variant& v, TFieldType declared)
{
    if (v.IsNull() || v.IsEmpty())
        return QVariant();
    TFieldType t = declared;
    if (t == ftUnknown) {
        switch (v.Type() & varTypeMask) {
        case varSmallint: case varInteger: case varByte: case varInt64: t = ftLargeint; break;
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
    if (conn.Engine() != TSqlEngine::PostgreSQL)
        return FetchQt(conn, st, values, provider, keyColumn);
    // Result types without a reader here are rare: the transaction costs two more round trips.
    conn.BeginTransaction(false);
    try {
        TDataPacket packet = FetchQt(conn, st, values, provider, keyColumn);
        conn.Rollback();
        return packet;
    } catch (...) {
        conn.Rollback();
        throw;
    }
}

} // namespace Brevalo
