// Tests of logging in on both engines, its errors and a PostgreSQL outage.
#include "fixtures/ServerFixture.h"
#include "db/Params.h"
#include <QProcess>
#include <QSqlQuery>

namespace {

QString ErrorOf(const TServerLogin& login)
{
    try {
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

class LoginTest : public TServerTest {};
NMPASAL_BOTH_ENGINES(LoginTest);

TEST_P(LoginTest, RightLoginOpensASessionFromTheUsersTable)
{
    auto server = Open();
    EXPECT_EQ(server->Session().UserCode, IsPg() ? FPg.User.toUpper() : QString::fromLatin1(kUser));
    EXPECT_EQ(server->Session().CompanyCode, QStringLiteral("1"));
    EXPECT_EQ(server->Session().UserType, QStringLiteral("A"));
    EXPECT_EQ(server->AS_GetProviderNames().size(), 22);
}

TEST_P(LoginTest, WrongPasswordIsRefusedAtConnectTime)
{
    TServerLogin login = Login();
    login.Password += u"x";
    const QString msg = ErrorOf(login);
    EXPECT_TRUE(msg.contains(u"Usuario o contraseña incorrectos")) << msg.toStdString();
    EXPECT_FALSE(msg.contains(login.Password)) << "la contraseña no se muestra";
    if (!IsPg()) {
        login = Login();
        login.User = QStringLiteral("NADIE");
        EXPECT_TRUE(ErrorOf(login).contains(u"Usuario o contraseña incorrectos"));
        // Only a salted slow hash is kept.
        const QString stored = Scalar(QStringLiteral("SELECT CLA_USUA FROM GN_USUAR")).toString();
        EXPECT_TRUE(stored.startsWith(u"pbkdf2-sha256$")) << stored.toStdString();
        EXPECT_FALSE(stored.contains(QString::fromLatin1(kPassword)));
    }
}

TEST(LoginErrors, BadProtocolMissingFileAndUnreachableServer)
{
    RegisterBrevaloServer();
    QTemporaryDir dir;
    const QString port = QStringLiteral("1");  // nobody listens there
    const struct {
        TServerLogin Login;
        const char16_t* Expected;
    } cases[] = {
        {{u"firebird"_qs, u"x.db"_qs, {}, u"U"_qs, u"P"_qs}, u"El protocolo de conexión «firebird» no es válido"},
        {{u"sqlite"_qs, dir.filePath(u"falta.db"_qs), {}, u"U"_qs, u"P"_qs}, u"No existe el archivo de base de datos"},
        {{u"sqlite"_qs, dir.path(), {}, u"U"_qs, u"P"_qs}, u"es una carpeta, no un archivo de base de datos"},
        {{u"postgresql"_qs, u"nmpasal"_qs, u"127.0.0.1:"_qs + port, u"U"_qs, u"P"_qs},
         u"No se pudo conectar con el servidor de base de datos 127.0.0.1:"},
        {{u"postgresql"_qs, u"nmpasal"_qs, u"127.0.0.1:puerto"_qs, u"U"_qs, u"P"_qs}, u"no es válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Login.Protocol.toStdString() + " " + c.Login.Alias.toStdString());
        const QString msg = ErrorOf(c.Login);
        EXPECT_TRUE(msg.contains(QString::fromUtf16(c.Expected))) << msg.toStdString();
    }
    // A file that is not a database.
    QFile junk(dir.filePath(u"basura.db"_qs));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_TRUE(
        ErrorOf({u"sqlite"_qs, junk.fileName(), {}, u"U"_qs, u"P"_qs}).contains(u"no es una base de datos de Teruvo"));
}

TEST(LoginErrors, RegistryNeedsTheRightClassId)
{
    RegisterBrevaloServer();
    EXPECT_TRUE(TServerRegistry::IsRegistered(u"brevalo.brevalodmr"_qs, u"{6d9a6342-44a7-4c04-a301-9f2088c04c88}"_qs));
    try {
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUIDNet),
                                TServerLogin());
        FAIL() << "sin error";
    } catch (const EOleError& e) {
        EXPECT_TRUE(e.Message().contains(QString::fromUtf16(kBrevaloServerGUIDNet))) << e.what();
    }
}

// Stops and starts a cluster of its own, so the tests running beside it keep theirs.
TEST(PostgreSQLOutage, ClearErrorWhileDownThenApplyOnceBack)
{
    const TPgEnv env = TPgEnv::FromEnvironment();
    NMPASAL_REQUIRE_PG(env);
    TOwnPgCluster cluster;
    ASSERT_TRUE(cluster.Started()) << cluster.Error().toStdString();

    RegisterBrevaloServer();
    const TServerLogin login = cluster.Login();
    PrepareSuiteDatabase(login,
                         {u"INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')"_qs,
                          u"INSERT INTO NM_SEDES VALUES (1, 3, 'Sede')"_qs,
                          u"INSERT INTO NM_CONCE VALUES (1, 110, 'Subsidio')"_qs});
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    const QString sql = u"SELECT * FROM NM_PASAL"_qs;
    const TDataPacket empty = server->AS_GetRecords(u"DtsPNmPasal"_qs, sql, TParams());

    TDelta delta;
    delta.Columns = empty.Columns();
    TDeltaRow row;
    row.Kind = ukInsert;
    row.RecordId = 5;
    row.NewValues.assign(delta.Columns.size(), Variant::Null());
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_EMPR"_qs))] = Variant(int16_t(1));
    row.NewValues[size_t(empty.IndexOfColumn(u"VAL_SUBS"_qs))] = Variant(99.5);
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_CONC"_qs))] = Variant(int16_t(110));
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_GRUN"_qs))] = Variant(int16_t(2));
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_SEDE"_qs))] = Variant(int16_t(3));
    row.NewValues[size_t(empty.IndexOfColumn(u"FEC_NOVE"_qs))] = Variant(TDateTime(46000));

    delta.Rows.push_back(row);

    ASSERT_TRUE(cluster.Stop());
    for (int i = 0; i < 2; ++i) {
        try {
            server->AS_ApplyUpdates(u"DtsPNmPasal"_qs, delta);
            ADD_FAILURE() << "con el servidor detenido se aceptó la grabación";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(u"Se perdió la conexión")) << e.what();
        }
    }
    ASSERT_TRUE(cluster.Start());
    const TApplyResult r = server->AS_ApplyUpdates(u"DtsPNmPasal"_qs, delta);
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    const TDataPacket after = server->AS_GetRecords(u"DtsPNmPasal"_qs, sql, TParams());
    ASSERT_EQ(after.RowCount(), 1);
    EXPECT_DOUBLE_EQ(after.Value(0, after.IndexOfColumn(u"VAL_SUBS"_qs)).AsFloat(), 99.5);
}
