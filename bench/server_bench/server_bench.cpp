// The providers against the raw database APIs doing the same work: one description pass (ten
// point lookups with prepared statements) and opening NM_PASAL with 100,000 rows.
// PostgreSQL runs too when NMPASAL_PG_* point at a server (./test's cluster or one of your own).
#include "BenchUtil.h"
#include "BrevaloServer.h"
#include "DemoData.h"
#include "Schema.h"
#include "db/Params.h"
#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

constexpr int kRows = 100000;

struct TLookup {
    const char* Provider;
    const char* Sql;
    std::vector<std::pair<const char*, int>> Params;
};

// What one calculation pass of the parameter record asks: seven names plus three repeated ones.
const std::vector<TLookup>& Pass()
{
    static const std::vector<TLookup> pass = {
        {"DtsPNmGruno", "SELECT COD_EMPR, COD_GRUN, NOM_GRUN\r\nFROM NM_GRUNO\r\nWHERE COD_GRUN = :P_COD_GRUN\r\nAND COD_EMPR = :P_COD_EMPR\r\n", {{"P_COD_GRUN", 2}, {"P_COD_EMPR", 1}}},
        {"DtsPNmSedes", "SELECT COD_EMPR, COD_SEDE, NOM_SEDE\r\nFROM NM_SEDES\r\nWHERE COD_SEDE = :P_COD_SEDE\r\nAND COD_EMPR = :P_COD_EMPR\r\n", {{"P_COD_SEDE", 3}, {"P_COD_EMPR", 1}}},
        {"DtsPGnPais", "SELECT COD_PAIS, NOM_PAIS\r\nFROM GN_PAISE\r\nWHERE COD_PAIS = :P_COD_PAIS\r\n", {{"P_COD_PAIS", 169}}},
        {"DtsPGnDpto", "SELECT COD_PAIS, COD_MPIO, NOM_MPIO\r\nFROM GN_DIVIP\r\nWHERE COD_MPIO = 0\r\nAND COD_DPTO = :P_COD_DPTO\r\nAND COD_PAIS = :P_COD_PAIS\r\n", {{"P_COD_DPTO", 5}, {"P_COD_PAIS", 169}}},
        {"DtsPGnMpio", "SELECT COD_PAIS, COD_MPIO, NOM_MPIO\r\nFROM GN_DIVIP\r\nWHERE COD_MPIO = :P_COD_MPIO\r\nAND COD_DPTO = :P_COD_DPTO\r\nAND COD_PAIS = :P_COD_PAIS\r\n", {{"P_COD_MPIO", 360}, {"P_COD_DPTO", 5}, {"P_COD_PAIS", 169}}},
        {"DtsPGnPais", "SELECT COD_PAIS, NOM_PAIS\r\nFROM GN_PAISE\r\nWHERE COD_PAIS = :P_COD_PAIS\r\n", {{"P_COD_PAIS", 169}}},
        {"DtsPGnDpto", "SELECT COD_PAIS, COD_MPIO, NOM_MPIO\r\nFROM GN_DIVIP\r\nWHERE COD_MPIO = 0\r\nAND COD_DPTO = :P_COD_DPTO\r\nAND COD_PAIS = :P_COD_PAIS\r\n", {{"P_COD_DPTO", 76}, {"P_COD_PAIS", 169}}},
        {"DtsPGnMpio", "SELECT COD_PAIS, COD_MPIO, NOM_MPIO\r\nFROM GN_DIVIP\r\nWHERE COD_MPIO = :P_COD_MPIO\r\nAND COD_DPTO = :P_COD_DPTO\r\nAND COD_PAIS = :P_COD_PAIS\r\n", {{"P_COD_MPIO", 1}, {"P_COD_DPTO", 76}, {"P_COD_PAIS", 169}}},
        {"DtsPNmModdi", nullptr, {}},   // text parameter, filled below
        {"DtsPNmConce", "SELECT COD_EMPR, COD_CONC, NOM_CONC\r\nFROM NM_CONCE\r\nWHERE COD_CONC = :P_COD_CONC\r\nAND COD_EMPR = :P_COD_EMPR\r\n", {{"P_COD_CONC", 110}, {"P_COD_EMPR", 1}}},
    };
    return pass;
}
const char* kModdSql = "SELECT COD_EMPR, COD_MODD, NOM_MODD\r\nFROM NM_MODDI\r\nWHERE COD_MODD = :P_COD_MODD\r\nAND COD_EMPR = :P_COD_EMPR\r\n";

// The same statement with positional markers for the raw APIs.
QByteArray Positional(const char* sql, bool pg)
{
    QString s = QString::fromLatin1(sql);
    int n = 0;
    for (qsizetype i = s.indexOf(u':'); i >= 0; i = s.indexOf(u':', i)) {
        qsizetype j = i + 1;
        while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == u'_'))
            ++j;
        const QString mark = pg ? QStringLiteral("$%1").arg(++n) : QStringLiteral("?");
        s.replace(i, j - i, mark);
        i += mark.size();
    }
    return s.toUtf8();
}

int ServerPass(IApplicationServer& s)
{
    int rows = 0;
    for (const auto& l : Pass()) {
        TParams p;
        const char* sql = l.Sql;
        if (!sql) {
            sql = kModdSql;
            p.CreateParam(ftString, QStringLiteral("P_COD_MODD"), ptInput).SetAsString(QStringLiteral("NOCTUR"));
            p.CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput).SetAsInteger(1);
        }
        for (const auto& [name, v] : l.Params)
            p.CreateParam(ftInteger, QString::fromLatin1(name), ptInput).SetAsInteger(v);
        rows += s.AS_GetRecords(QString::fromLatin1(l.Provider), QString::fromLatin1(sql), p).RowCount();
    }
    return rows;
}

// Raw SQLite: one prepared statement per lookup, kept across passes.
struct TRawSqlite {
    sqlite3* Db = nullptr;
    std::vector<sqlite3_stmt*> Stmts;
    explicit TRawSqlite(const QString& file)
    {
        sqlite3_open_v2(file.toUtf8().constData(), &Db, SQLITE_OPEN_READWRITE, nullptr);
        for (const auto& l : Pass()) {
            sqlite3_stmt* st = nullptr;
            const QByteArray sql = Positional(l.Sql ? l.Sql : kModdSql, false);
            sqlite3_prepare_v2(Db, sql.constData(), -1, &st, nullptr);
            Stmts.push_back(st);
        }
    }
    ~TRawSqlite()
    {
        for (auto* s : Stmts)
            sqlite3_finalize(s);
        sqlite3_close(Db);
    }
    int Pass_()
    {
        int rows = 0;
        for (size_t i = 0; i < Stmts.size(); ++i) {
            sqlite3_stmt* st = Stmts[i];
            const auto& l = Pass()[i];
            if (!l.Sql) {
                sqlite3_bind_text(st, 1, "NOCTUR", -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 2, 1);
            }
            int k = 1;
            for (const auto& pr : l.Params)
                sqlite3_bind_int(st, k++, pr.second);
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++rows;
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    Sink(sqlite3_column_text(st, c));
            }
            sqlite3_reset(st);
        }
        return rows;
    }
    int ReadAll()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db, "SELECT * FROM NM_PASAL", -1, &st, nullptr);
        int rows = 0;
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: Sink(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: Sink(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: break;
                default: Sink(sqlite3_column_text(st, c)); break;
                }
            }
        }
        sqlite3_finalize(st);
        return rows;
    }
};

struct TRawPg {
    PGconn* Conn = nullptr;
    explicit TRawPg(const TServerLogin& l)
    {
        const QString host = l.Server.section(u':', 0, 0), port = l.Server.section(u':', 1);
        const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
        const QByteArray h = host.toUtf8(), p = port.toUtf8(), d = l.Alias.toUtf8(), u = l.User.toUtf8(), w = l.Password.toUtf8();
        const char* vals[] = {h.constData(), p.constData(), d.constData(), u.constData(), w.constData(), nullptr};
        Conn = PQconnectdbParams(keys, vals, 0);
        int i = 0;
        for (const auto& lk : Pass()) {
            const QByteArray sql = Positional(lk.Sql ? lk.Sql : kModdSql, true);
            PQclear(PQprepare(Conn, ("s" + std::to_string(i++)).c_str(), sql.constData(), 0, nullptr));
        }
    }
    ~TRawPg() { PQfinish(Conn); }
    int Pass_()
    {
        int rows = 0;
        int i = 0;
        for (const auto& l : Pass()) {
            std::vector<std::string> vals;
            if (!l.Sql)
                vals = {"NOCTUR", "1"};
            for (const auto& pr : l.Params)
                vals.push_back(std::to_string(pr.second));
            std::vector<const char*> ptrs;
            for (const auto& v : vals)
                ptrs.push_back(v.c_str());
            PGresult* r = PQexecPrepared(Conn, ("s" + std::to_string(i++)).c_str(), int(ptrs.size()), ptrs.data(), nullptr, nullptr, 0);
            rows += PQntuples(r);
            for (int c = 0; c < PQnfields(r); ++c)
                if (PQntuples(r) > 0)
                    Sink(PQgetvalue(r, 0, c));
            PQclear(r);
        }
        return rows;
    }
    int ReadAll()
    {
        PGresult* r = PQexec(Conn, "SELECT * FROM NM_PASAL");
        const int rows = PQntuples(r), n = PQnfields(r);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < n; ++c)
                Sink(PQgetvalue(r, i, c));
        PQclear(r);
        return rows;
    }
};

void Measure(const char* engine, IApplicationServer& server, auto& raw)
{
    if (ServerPass(server) != raw.Pass_())
        std::printf("%s: los dos lados no devuelven las mismas filas\n", engine);
    auto [ours, base] = MedianPair(301, [&] { Sink(ServerPass(server)); }, [&] { Sink(raw.Pass_()); });
    PrintRatio((std::string(engine) + ": description pass, ten lookups").c_str(), ours, base, 2.5);
    std::tie(ours, base) = MedianPair(5, [&] {
        Sink(server.AS_GetRecords(QStringLiteral("DtsPNmPasal"), QStringLiteral("SELECT * FROM NM_PASAL\r\n"), TParams()).RowCount());
    }, [&] { Sink(raw.ReadAll()); });
    PrintRatio((std::string(engine) + ": open NM_PASAL, 100,000 rows").c_str(), ours, base, 3.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    RegisterBrevaloServer();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    const auto demo = Brevalo::CreateDemoDatabase(file, kRows, Brevalo::GeneratePassword());
    {
        auto server = CreateBrevaloServer({QStringLiteral("sqlite"), file, {}, demo.UserCode, demo.Password});
        TRawSqlite raw(file);
        Measure("SQLite", *server, raw);
    }

    const QString host = qEnvironmentVariable("NMPASAL_PG_HOST");
    if (host.isEmpty()) {
        std::printf("PostgreSQL: omitido (NMPASAL_PG_HOST no definido)\n");
        return 0;
    }
    const QString dbName = QStringLiteral("nmpasal_bench_%1").arg(QCoreApplication::applicationPid());
    const QString port = qEnvironmentVariable("NMPASAL_PG_PORT");
    auto connect = [&](const QString& name, const QString& database) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(host);
        db.setPort(port.toInt());
        db.setDatabaseName(database);
        db.setUserName(qEnvironmentVariable("NMPASAL_PG_USER"));
        db.setPassword(qEnvironmentVariable("NMPASAL_PG_PASSWORD"));
        db.open();
        return db;
    };
    {
        QSqlDatabase admin = connect(QStringLiteral("admin"), qEnvironmentVariable("NMPASAL_PG_DATABASE"));
        QSqlQuery(admin).exec(QStringLiteral("CREATE DATABASE %1").arg(dbName));
        QSqlDatabase db = connect(QStringLiteral("fill"), dbName);
        Brevalo::MigrateDatabase(db);
        QSqlQuery(db).exec(QStringLiteral("BEGIN"));
        Brevalo::FillDemoData(db, kRows);
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        QSqlQuery(db).exec(QStringLiteral("ANALYZE NM_PASAL"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    {
        const TServerLogin login{QStringLiteral("postgresql"), dbName, host + u':' + port,
                                 qEnvironmentVariable("NMPASAL_PG_USER"), qEnvironmentVariable("NMPASAL_PG_PASSWORD")};
        auto server = CreateBrevaloServer(login);
        TRawPg raw(login);
        Measure("PostgreSQL", *server, raw);
    }
    {
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(dbName));
        admin.close();
    }
    return 0;
}
