// Tests of logging in on both engines, its errors and a PostgreSQL outage.
#include "fixtures/ServerFixture.h"
#include "fixtures/BrevaloConnection.h"
#include "server/Schema.h"
#include "server/Users.h"
#include "platform/db/Params.h"
#include <QPasswordDigestor>
#include <QSet>
#include <QProcess>
#include <QSqlQuery>

namespace {

// Checks what a login attempt ends in by reducing it to one string, a user code or an error
// message, so that different ways of opening a server can be compared. ErrorOf opens at once and
// gives an empty string when the login is accepted. The other helpers build on it or run the same
// login through Begin and Finish. The parameterized tests take a good login from their fixture,
// spoil one value and look at the message, or rewrite the stored hash first. The plain tests have
// no fixture, so they call RegisterBrevaloServer themselves before using the registry.
QString ErrorOf(const TServerLogin& login)
{
    try {
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// The same opening begun ahead and finished later: the user it logged in, or its error.
QString OutcomeBegunAhead(const TServerLogin& login)
{
    std::unique_ptr<TServerOpening> opening;
    try {
        opening = TServerRegistry::Begin(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID),
                                         login);
    } catch (const Exception& e) {
        // The prefix keeps an error raised by Begin from matching the same text raised by Finish,
        // so a comparison with OutcomeAtOnce also fails when a refusal comes too early.
        return QStringLiteral("Begin raised: ") + e.Message();
    }
    try {
        return opening->Finish()->Session().UserCode;
    } catch (const Exception& e) {
        return e.Message();
    }
}

// An accepted login is made twice here: ErrorOf opens a server and drops it, then a second one is
// created to read its user code.
QString OutcomeAtOnce(const TServerLogin& login)
{
    const QString error = ErrorOf(login);
    return error.isEmpty() ? CreateBrevaloServer(login)->Session().UserCode : error;
}

}  // namespace

class LoginTest : public TServerTest {};
NMPASAL_BOTH_ENGINES(LoginTest);

TEST_P(LoginTest, RightLoginOpensASessionFromTheUsersTable)
{
    auto server = Open();
    // On PostgreSQL the session's user code is the role name in upper case; on SQLite it is the
    // seeded user.
    EXPECT_EQ(server->Session().UserCode, IsPg() ? FPg.User.toUpper() : QString::fromLatin1(kUser));
    EXPECT_EQ(server->Session().CompanyCode, QStringLiteral("1"));
    EXPECT_EQ(server->Session().UserType, QStringLiteral("A"));
    // The parameters' provider and every lookup's, each registered once.
    const QStringList names = server->AS_GetProviderNames();
    EXPECT_EQ(names.count(QStringLiteral("DtsPNmPasal")), 1) << names.join(u' ').toStdString();
    for (const Brevalo::TLookupSource& l : Brevalo::LookupSources())
        EXPECT_EQ(names.count(QString::fromLatin1(l.Provider)), 1) << l.Provider;
    // A set drops repeats, so equal sizes mean that no name in the whole list is registered twice,
    // including those not counted above.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
}

TEST_P(LoginTest, WrongPasswordIsRefusedAtConnectTime)
{
    TServerLogin login = Login();
    // The user stays valid and only the password is wrong; further down it is the other way round.
    // Both must give the same message, so the answer does not tell which of the two was wrong.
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

// The login begun ahead (the password's derivation running while the forms are built) ends as
// the one made at once: the same session, the same refusals.
TEST_P(LoginTest, AnOpeningBegunAheadEndsAsOneMadeAtOnce)
{
    TServerLogin wrong = Login();
    wrong.Password += u"x";
    TServerLogin nobody = Login();
    nobody.User = QStringLiteral("NADIE");
    // The trace shows only the user, so the right and the wrong password appear under the same
    // name in a failure.
    for (const TServerLogin& login : {Login(), wrong, nobody}) {
        SCOPED_TRACE(login.User.toStdString());
        EXPECT_EQ(OutcomeBegunAhead(login), OutcomeAtOnce(login));
    }
    // The loop proves only that both ways agree, and two equal errors would agree too. This ties
    // the accepted case to the user of a session that really opened.
    EXPECT_EQ(OutcomeBegunAhead(Login()), Open()->Session().UserCode);
    // Begun and never finished: nothing is left half-open that stops the next login.
    TServerRegistry::Begin(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), wrong);
    EXPECT_NE(Open(), nullptr);
}

// A connection takes the opening begun ahead for its own names and values, once; any other
// opens as always.
class ConnectionAhead : public TServerTest {};
INSTANTIATE_TEST_SUITE_P(Engines, ConnectionAhead, ::testing::Values(TTestEngine::SQLite), EngineName);

TEST_P(ConnectionAhead, TakesOnlyTheOpeningBegunForItsValues)
{
    // Static, so the lambdas can count without capturing anything. The checks below use absolute
    // values, which hold for one run of this test in a process.
    static int begun = 0, whole = 0;
    const QString name = QStringLiteral("Prueba.Anticipada"), guid = QString::fromUtf16(kBrevaloServerGUID);
    // Registered under a name of its own with both ways of opening, so the counters tell which one
    // a connection used: begun for an opening started ahead, whole for one made at once.
    TServerRegistry::Register(
        name, guid,
        [](const TServerLogin& l) {
            ++whole;
            return CreateBrevaloServer(l);
        },
        [](const TServerLogin& l) {
            ++begun;
            return BeginBrevaloServer(l);
        });
    // Gives the user code or the refusal's message. Only ELoginRefused is caught, so an error of
    // another type ends the test as a failure. The connection is local and goes away on return, so
    // each call opens anew.
    auto connect = [&](const TServerLogin& login) {
        SDCOMConnection cnx;
        cnx.ServerName = name;
        cnx.ServerGUID = guid;
        cnx.Login = login;
        try {
            cnx.Open();
        } catch (const ELoginRefused& e) {
            EXPECT_FALSE(cnx.Connected());
            return e.Message();
        }
        return cnx.Session().UserCode;
    };
    TServerLogin wrong = Login();
    wrong.Password += u"x";
    {
        TConexionAnticipada ahead(name, guid, Login());
        // The constructor has already begun the opening, before any connection asks for it.
        EXPECT_EQ(begun, 1);
        EXPECT_EQ(connect(Login()), QString::fromLatin1(kUser));
        // Still zero, so the first connection took the waiting opening. The second finds none left
        // and opens whole, which raises the count to 1.
        EXPECT_EQ(whole, 0) << "the opening begun ahead was not taken";
        EXPECT_EQ(connect(Login()), QString::fromLatin1(kUser));
        EXPECT_EQ(whole, 1) << "taken once only";
    }
    {
        // Begun with a wrong password: refused where the connection opens, and only there.
        TConexionAnticipada ahead(name, guid, wrong);
        // The waiting opening holds the wrong password, so this login does not match it and opens
        // whole, taking the count from 1 to 2. The waiting one must survive for the next call.
        EXPECT_EQ(connect(Login()), QString::fromLatin1(kUser));
        EXPECT_EQ(whole, 2);
        EXPECT_EQ(connect(wrong), Brevalo::WrongLoginMessage());
        // Unchanged at 2: the refusal came from the opening begun ahead, not from a second
        // attempt.
        EXPECT_EQ(whole, 2);
    }
    // The registry outlives the test, so the name is taken out again together with the counting
    // lambdas.
    TServerRegistry::Unregister(name, guid);
}

// Passwords of embedded databases: hashes stored by earlier versions keep logging in, and a hash
// stored now is plain PBKDF2-HMAC-SHA256 that any of those versions reads.
class StoredHashTest : public TServerTest {};
INSTANTIATE_TEST_SUITE_P(Engines, StoredHashTest, ::testing::Values(TTestEngine::SQLite), EngineName);

TEST_P(StoredHashTest, HashesStoredByEarlierVersionsStillLogIn)
{
    // Made by the demo program of the version before this one, at the iteration count it stores.
    const struct {
        const char* Stored;
        const char* Password;
    } cases[] = {
        {"pbkdf2-sha256$210000$Ewo8Qn3wCqwFA+QKQdYVVg==$PP9RxEY9qIEUHj0SyX09FBogbIRbVP6f2rVU96hwyls=",
         "Clave-Antigua-2026"},
        {"pbkdf2-sha256$210000$yfBn1KIYjAxUANlIEk/J9A==$/0+bcmvZBLOYP/48y1EhDfenqKVbgM1uUIeHr+MUuQY=",
         "Contraseña ñandú €1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Password);
        // There is no WHERE, so every user gets this hash. The text has no quotes, so it can go
        // straight into the SQL literal.
        Exec(QStringLiteral("UPDATE GN_USUAR SET CLA_USUA = '%1'").arg(QLatin1String(c.Stored)));
        TServerLogin login = Login();
        // Read as UTF-8 because the second password has letters outside ASCII; other characters
        // would derive another hash.
        login.Password = QString::fromUtf8(c.Password);
        EXPECT_EQ(ErrorOf(login), QString());
        // One character less, as in "Clave-Antigua-202", must fail, which shows that the stored
        // hash is really compared.
        login.Password.chop(1);
        EXPECT_TRUE(ErrorOf(login).contains(u"Usuario o contraseña incorrectos"));
    }
}

TEST_P(StoredHashTest, AUserWithoutAUsableHashIsRefusedWhateverThePassword)
{
    // The hash of kPassword at one iteration, the right password for the texts that spoil it.
    const QString good = Scalar(u"SELECT CLA_USUA FROM GN_USUAR"_qs).toString();
    const QStringList parts = good.split(u'$');
    // Stops here if the format differs, since parts[1] to parts[3] are indexed below.
    ASSERT_EQ(parts.size(), 4);
    // The untouched hash logs in, so each refusal below is due to the change made to it.
    ASSERT_EQ(ErrorOf(Login()), QString());
    // Each entry is a complete SQL literal with its own quotes, so that NULL can go in without
    // them. In order: no hash, an empty one, the password in plain text, another algorithm's name,
    // a count of zero, and a trailing separator that adds a fifth, empty field.
    const QString stored[] = {
        u"NULL"_qs,
        u"''"_qs,
        u"'%1'"_qs.arg(QString::fromLatin1(kPassword)),
        u"'%1'"_qs.arg(QStringList{u"pbkdf2-sha1"_qs, parts[1], parts[2], parts[3]}.join(u'$')),
        u"'%1'"_qs.arg(QStringList{parts[0], u"0"_qs, parts[2], parts[3]}.join(u'$')),
        u"'%1$'"_qs.arg(good),
    };
    for (const QString& s : stored) {
        SCOPED_TRACE(s.toStdString());
        Exec(u"UPDATE GN_USUAR SET CLA_USUA = %1"_qs.arg(s));
        EXPECT_TRUE(ErrorOf(Login()).contains(u"Usuario o contraseña incorrectos"));
    }
}

TEST_P(StoredHashTest, NewHashIsPlainPbkdf2WithItsSaltAndCount)
{
    const QString password = QStringLiteral("Otra clave ñ 9");
    // The count is passed in explicitly, so finding 4321 in the second field shows that the hash
    // records the count it was made with.
    Brevalo::AddUser(FSeed, Brevalo::TUserRecord{u"NUEVO"_qs, u"Nuevo"_qs, 1, u"A"_qs}, password, 4321);
    const QStringList parts =
        Scalar(u"SELECT CLA_USUA FROM GN_USUAR WHERE COD_USUA = 'NUEVO'"_qs).toString().split(u'$');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], u"pbkdf2-sha256"_qs);
    EXPECT_EQ(parts[1], u"4321"_qs);
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    EXPECT_EQ(salt.size(), 16);
    // Qt's own derivation, which stored the hashes before, as the independent reference.
    EXPECT_EQ(QByteArray::fromBase64(parts[3].toLatin1()),
              QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 4321, 32));
    // Two users with one password keep different hashes.
    Brevalo::AddUser(FSeed, Brevalo::TUserRecord{u"OTRO"_qs, u"Otro"_qs, 1, u"A"_qs}, password, 4321);
    // The password and count are the same, so only a fresh salt for each user can make the two
    // texts differ.
    EXPECT_NE(Scalar(u"SELECT CLA_USUA FROM GN_USUAR WHERE COD_USUA = 'OTRO'"_qs).toString(), parts.join(u'$'));
}

TEST(LoginErrors, BadProtocolMissingFileAndUnreachableServer)
{
    RegisterBrevaloServer();
    QTemporaryDir dir;
    const QString port = QStringLiteral("1");  // nobody listens there
    // Each login lists protocol, database, server address, user and password, and Expected is only
    // a part of the message. The first SQLite path is never created and the second is the
    // temporary folder itself.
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
        // Begun ahead, even a bad protocol or port must be reported by Finish: an error from Begin
        // would carry the helper's prefix and not equal msg.
        EXPECT_EQ(OutcomeBegunAhead(c.Login), msg);
    }
    // A file that is not a database.
    QFile junk(dir.filePath(u"basura.db"_qs));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A SQLite file starts with a fixed header text, which a run of x does not have, so the file
    // exists and can be read but is no database.
    junk.write(QByteArray(4096, 'x'));
    // Closing writes out the buffered bytes before the login opens the file.
    junk.close();
    EXPECT_TRUE(
        ErrorOf({u"sqlite"_qs, junk.fileName(), {}, u"U"_qs, u"P"_qs}).contains(u"no es una base de datos de Teruvo"));
}

TEST(LoginErrors, RegistryNeedsTheRightClassId)
{
    RegisterBrevaloServer();
    EXPECT_TRUE(TServerRegistry::IsRegistered(u"brevalo.brevalodmr"_qs, u"{6d9a6342-44a7-4c04-a301-9f2088c04c88}"_qs));
    try {
        // The name is right but the class id is another one, and the error must quote the id that
        // was asked for.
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
    // Seeds the group 2, site 3 and concept 110 of company 1 that the row inserted below refers
    // to.
    PrepareSuiteDatabase(login,
                         {u"INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')"_qs,
                          u"INSERT INTO NM_SEDES VALUES (1, 3, 'Sede')"_qs,
                          u"INSERT INTO NM_CONCE VALUES (1, 110, 'Subsidio')"_qs});
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);
    const QString sql = u"SELECT * FROM NM_PASAL"_qs;
    // Read for its column list, which gives the delta its layout and the positions of the values.
    const TDataPacket empty = server->AS_GetRecords(u"DtsPNmPasal"_qs, sql, TParams());

    TDelta delta;
    delta.Columns = empty.Columns();
    TDeltaRow row;
    row.Kind = ukInsert;
    row.RecordId = 5;
    // One Null for each column, so the positions found by name below fall inside the vector and
    // columns left unset are sent as Null.
    row.NewValues.assign(delta.Columns.size(), Variant::Null());
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_EMPR"_qs))] = Variant(int16_t(1));
    row.NewValues[size_t(empty.IndexOfColumn(u"VAL_SUBS"_qs))] = Variant(99.5);
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_CONC"_qs))] = Variant(int16_t(110));
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_GRUN"_qs))] = Variant(int16_t(2));
    row.NewValues[size_t(empty.IndexOfColumn(u"COD_SEDE"_qs))] = Variant(int16_t(3));
    row.NewValues[size_t(empty.IndexOfColumn(u"FEC_NOVE"_qs))] = Variant(TDateTime(46000));

    delta.Rows.push_back(row);

    ASSERT_TRUE(cluster.Stop());
    // Twice, because the first attempt meets a connection that has just broken and the second one
    // already known to be lost; both must end in the same clear error.
    for (int i = 0; i < 2; ++i) {
        try {
            server->AS_ApplyUpdates(u"DtsPNmPasal"_qs, delta);
            ADD_FAILURE() << "con el servidor detenido se aceptó la grabación";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(u"Se perdió la conexión")) << e.what();
        }
    }
    ASSERT_TRUE(cluster.Start());
    // The same server object and the same delta, with no new login by the caller: the server has
    // to reconnect by itself.
    const TApplyResult r = server->AS_ApplyUpdates(u"DtsPNmPasal"_qs, delta);
    ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    const TDataPacket after = server->AS_GetRecords(u"DtsPNmPasal"_qs, sql, TParams());
    // Exactly one row, so neither of the two refused attempts left a copy behind.
    ASSERT_EQ(after.RowCount(), 1);
    EXPECT_DOUBLE_EQ(after.Value(0, after.IndexOfColumn(u"VAL_SUBS"_qs)).AsFloat(), 99.5);
}
