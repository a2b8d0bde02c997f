// Provider reads cannot write, configure the database or hand out the credentials, whatever
// statement a client sends; every refusal names the provider.
#include "fixtures/ServerFixture.h"
#include "platform/db/Params.h"
#include <QSqlError>
#include <QFile>
#include <QSqlQuery>

namespace {

// A statement that must be refused. Expected is a fragment to be found in the error message, not
// the whole of it, and is kept as UTF-16 because the texts contain characters beyond ASCII.
struct TAttempt {
    const char* Sql;
    const char16_t* Expected;  // in the refusal
};

// Both texts name DtsPTemporal, the default provider of Attempt, so an attempt through another
// provider must bring its own expected text.
const char16_t kReadOnly[] = u"El proveedor «DtsPTemporal» solo acepta una consulta de lectura";
const char16_t kCredential[] = u"El proveedor «DtsPTemporal» no entrega las claves de los usuarios";

}  // namespace

class ReadOnlyTest : public TServerTest {
protected:
    // Passes only if the read throws EDatabaseError with the expected fragment in its message.
    // Both ways of failing are non-fatal, so the remaining statements of a list still run, and the
    // trace shows which one failed.
    void Attempt(IApplicationServer& server, const TAttempt& a,
                 const QString& provider = QStringLiteral("DtsPTemporal"))
    {
        SCOPED_TRACE(a.Sql);
        try {
            server.AS_GetRecords(provider, QString::fromUtf8(a.Sql), TParams());
            ADD_FAILURE() << "se aceptó";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf16(a.Expected))) << e.what();
        }
    }

    // Counts through the fixture rather than the server under test. The figures are the one
    // NM_PASAL row the test inserts itself, plus three groups and one user from SeedLookups;
    // changing that seed means changing them here.
    void ExpectIntact()
    {
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_GRUNO")).toInt(), 3);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")).toInt(), 1);
    }
};
NMPASAL_BOTH_ENGINES(ReadOnlyTest);

TEST_P(ReadOnlyTest, StatementsThatWouldChangeAnythingAreRefused)
{
    SeedLookups();
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    auto server = Open();
    const TAttempt common[] = {
        {"UPDATE NM_PASAL SET VAL_SUBS = 0", kReadOnly},
        {"DELETE FROM NM_PASAL", kReadOnly},
        {"DROP TABLE NM_PASAL", kReadOnly},
        {"SELECT 1; DELETE FROM NM_PASAL", kReadOnly},
        {"SELECT 1 /* ; */ ; DELETE FROM NM_PASAL -- ;", kReadOnly},
        {"INSERT INTO NM_GRUNO VALUES (1, 9, 'x')", kReadOnly},
        {"CREATE TABLE X (A INTEGER)", kReadOnly},
        {"ATTACH DATABASE '/tmp/nmpasal-ataque.db' AS X", kReadOnly},
    };
    for (const auto& a : common)
        Attempt(*server, a);
    if (IsPg()) {
        // Forms that can pass for a read: a WITH whose DELETE returns rows, a SELECT that locks
        // rows, and functions that change a setting or advance a sequence. For the first
        // set_config only the provider's name is required in the message, not the read-only
        // wording.
        const TAttempt pg[] = {
            {"WITH d AS (DELETE FROM NM_PASAL RETURNING *) SELECT * FROM d", kReadOnly},
            {"SELECT * FROM NM_PASAL FOR UPDATE", kReadOnly},
            {"SELECT set_config('transaction_read_only', 'off', true)", u"DtsPTemporal"},
            {"SELECT nextval(pg_get_serial_sequence('nm_pasal', 'ide_pasa'))", kReadOnly},
        };
        for (const auto& a : pg)
            Attempt(*server, a);
        // A setting changed inside a read goes back with it: the next read is still read-only.
        server->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                              QStringLiteral("SELECT set_config('default_transaction_read_only', 'off', false)"),
                              TParams());
        // Must follow the set_config call above. Its last argument, false, makes the setting last
        // for the session instead of the transaction, so it would reach this statement unless
        // undone with the read that made it.
        Attempt(*server, {"WITH d AS (DELETE FROM NM_PASAL RETURNING *) SELECT * FROM d", kReadOnly});
    } else {
        // The credential cases reach CLA_USUA in different ways: by name, through *, in a subquery
        // renamed X, and in a WHERE that never returns it. The last one matters because the rows
        // that match would still tell something about the value.
        const TAttempt lite[] = {
            {"SELECT load_extension('/tmp/nmpasal-ataque.so')", kReadOnly},
            {"PRAGMA writable_schema = 1", kReadOnly},
            {"SELECT * FROM pragma_journal_mode", kReadOnly},
            {"SELECT COD_USUA, CLA_USUA FROM GN_USUAR", kCredential},
            {"SELECT * FROM GN_USUAR", kCredential},
            {"SELECT COD_USUA FROM GN_USUAR WHERE CLA_USUA LIKE 'pbkdf2%'", kCredential},
            {"SELECT (SELECT MAX(CLA_USUA) FROM GN_USUAR) AS X", kCredential},
        };
        for (const auto& a : lite)
            Attempt(*server, a);
        // Through any provider, not only the lookup dialog's.
        Attempt(*server,
                {"SELECT COD_USUA, CLA_USUA FROM GN_USUAR", u"El proveedor «DtsPNmGruno» no entrega las claves"},
                QStringLiteral("DtsPNmGruno"));
        // Reading what users may see still works.
        EXPECT_EQ(server
                      ->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                      QStringLiteral("SELECT COD_USUA, NOM_USUA FROM GN_USUAR"), TParams())
                      .RowCount(),
                  1);
    }
    // Runs after all the attempts, so a row added or removed by one of them shows up here even if
    // its error message was right.
    ExpectIntact();
    // The ATTACH statement names this file, and SQLite could have created it had the statement
    // been carried out.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/nmpasal-ataque.db")));
    // The server is still usable afterwards.
    EXPECT_EQ(server->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM NM_PASAL"), TParams())
                  .RowCount(),
              1);
}

// On PostgreSQL the clerks' group role keeps the credential column and every other table out of
// reach, and lets a clerk save a record.
class ClerkRoleTest : public ReadOnlyTest {};
// Runs on PostgreSQL only, as it depends on roles and grants, which SQLite does not have. The
// class inherits Attempt but not the tests of ReadOnlyTest, which belong to that suite.
INSTANTIATE_TEST_SUITE_P(Engines, ClerkRoleTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

TEST_P(ClerkRoleTest, ReadsOnlyItsGrantsAndSavesARecord)
{
    SeedLookups();
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    // Roles belong to the whole PostgreSQL cluster, not to one database, so the name is built from
    // the test database's name to keep it from clashing.
    const QString clerk = FDbName + QStringLiteral("_aux");
    const QString password = QStringLiteral("Clave auxiliar 9!");
    Exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE nmpasal_auxiliares").arg(clerk, password));
    // Created after the group role and never granted to it, so it stands for every table outside
    // the clerks' reach.
    Exec(QStringLiteral("CREATE TABLE OTRA (A INTEGER)"));
    TServerLogin login = Login();
    login.User = clerk;
    login.Password = password;
    {
        // The server logs in as the clerk, while Exec and Scalar keep using the fixture's own
        // connection.
        auto server = TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName),
                                              QString::fromUtf16(kBrevaloServerGUID), login);
        // The expected text is the one for a lacking permission, not kCredential: here the refusal
        // comes from the grants.
        Attempt(*server, {"SELECT COD_USUA, CLA_USUA FROM GN_USUAR", u"no tiene permiso"});
        Attempt(*server, {"SELECT * FROM OTRA", u"no tiene permiso"});
        EXPECT_EQ(server
                      ->AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                      QStringLiteral("SELECT COD_USUA, NOM_USUA FROM GN_USUAR"), TParams())
                      .RowCount(),
                  1);
        const TDataPacket p =
            server->AS_GetRecords(QStringLiteral("DtsPNmPasal"), QStringLiteral("SELECT * FROM NM_PASAL"), TParams());
        ASSERT_EQ(p.RowCount(), 1);
        // The change is built from the row just read. OldValues, NewValues and Changed are all
        // indexed by the packet's column positions, so they must stay the same length and in the
        // order of d.Columns.
        TDelta d;
        d.Columns = p.Columns();
        TDeltaRow row;
        row.Kind = ukModify;
        row.RecordId = 1;
        row.OldValues = p.Row(0).ToValues(p.Layout());
        row.NewValues = row.OldValues;
        row.NewValues[size_t(p.IndexOfColumn(QStringLiteral("VAL_SUBS")))] = Variant(777.0);
        // Everything starts as unchanged and only VAL_SUBS is then marked, going from the inserted
        // 100 to 777.
        row.Changed.assign(row.OldValues.size(), false);
        row.Changed[size_t(p.IndexOfColumn(QStringLiteral("VAL_SUBS")))] = true;
        d.Rows.push_back(row);
        d.ChangeSetId = QStringLiteral("clerk-change-1");
        const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), d);
        // The row's error text is evaluated only when the check fails, so Rows may be empty on
        // success.
        ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    }
    // Read back outside the clerk's session, which shows the saved value was committed.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(), 777.0);
    // The same role, straight through the engine: no drop, no other table, no credential column.
    QSqlDatabase direct = FPg.AddDatabase(clerk, FDbName, clerk, password);
    ASSERT_TRUE(direct.open()) << direct.lastError().text().toStdString();
    // These go past the provider and its own checks, so nothing but the role's grants can refuse
    // them.
    for (const char* sql :
         {"DROP TABLE NM_PASAL", "SELECT * FROM OTRA", "SELECT CLA_USUA FROM GN_USUAR", "DELETE FROM NM_GRUNO",
          "UPDATE GN_USUAR SET TIP_USUA = 'X'", "CREATE TABLE NM_OTRA (A INTEGER)", "TRUNCATE NM_PASAL"}) {
        QSqlQuery q(direct);
        EXPECT_FALSE(q.exec(QString::fromLatin1(sql))) << sql;
    }
    // A permitted read on the same connection shows that the failures above came from missing
    // rights and not from a broken connection.
    QSqlQuery ok(direct);
    EXPECT_TRUE(ok.exec(QStringLiteral("SELECT COUNT(*) FROM NM_GRUNO"))) << ok.lastError().text().toStdString();
    direct.close();
    direct = QSqlDatabase();
    QSqlDatabase::removeDatabase(clerk);
}
