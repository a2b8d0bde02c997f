// Every engine error a clerk can meet, caused for real, reads as Spanish in the system's voice;
// the engine's own words come only as the "Detalle:" line.
#include "server/BrevaloDmr.h"
#include "fixtures/Deltas.h"
#include "server/Schema.h"
#include "server/Users.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

namespace {

// The sentence before the detail line is Spanish: none of the engines' words in it.
void ExpectSpanish(const QString& message, const QString& sentence, const QString& detail)
{
    // Without a detail line the whole message counts as the head and the English words are looked
    // for in all of it.
    const QString head = message.section(QStringLiteral("\nDetalle: "), 0, 0);
    EXPECT_TRUE(head.contains(sentence, Qt::CaseInsensitive)) << message.toStdString();
    // An empty detail is contained in any text, so passing one switches this check off.
    EXPECT_TRUE(message.section(QStringLiteral("\nDetalle: "), 1).contains(detail, Qt::CaseInsensitive))
        << message.toStdString();
    // The match is by substring, ignoring case. "error:" keeps its colon because "error" alone is
    // a Spanish word too.
    for (const char* english : {"database", "locked", "readonly", "failed", "error:", "refused", "malformed", "full",
                                "timeout", "terminating", "shutting", "canceling", "connection to"})
        EXPECT_FALSE(head.contains(QString::fromLatin1(english), Qt::CaseInsensitive))
            << english << ": " << message.toStdString();
}

// Only Exception is caught; any other type escapes and fails the test. When nothing is thrown, the
// empty text returned also makes the caller's check on the sentence fail.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    ADD_FAILURE() << "sin error";
    return QString();
}

// A folder of its own, read-only or size-limited through a mount when the machine allows it
// (root ignores file modes), else through the file modes.
class TPlace {
public:
    TPlace() { FPath = FDir.path(); }
    ~TPlace()
    {
        // Undone from last to first, and lazily, so that a mount still in use is detached too.
        // This body runs before FDir's destructor, which could not delete a folder with mounts
        // inside.
        for (auto it = FMounts.rbegin(); it != FMounts.rend(); ++it)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
    }
    QString Path() const { return FPath; }
    bool Root() const { return ::geteuid() == 0; }
    bool Mount(const QStringList& args, const QString& target)
    {
        if (QProcess::execute(QStringLiteral("mount"), args) != 0)
            return false;
        // Only mounts that succeeded are noted, so the destructor never unmounts anything else.
        FMounts << target;
        return true;
    }
    // A small file system of its own for the disk-full case.
    bool SmallDisk(const QString& size)
    {
        // The path moves to the subfolder even when the mount fails, and the caller can go on
        // there with another limit. Call this before creating files: a mount hides what the folder
        // already held.
        FPath = FDir.filePath(QStringLiteral("disco"));
        QDir().mkpath(FPath);
        return Root()
            && Mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=") + size, QStringLiteral("tmpfs"), FPath},
                     FPath);
    }
    bool ReadOnlyFile(const QString& file)
    {
        if (!Root())
            return QFile::setPermissions(file,
                                         QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // A bind mount starts with the flags of the original, so read-only takes a second step,
        // the remount. If that step fails, the first mount is already noted and still gets undone.
        return Mount({QStringLiteral("--bind"), file, file}, file)
            && QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), file})
            == 0;
    }
    bool ReadOnlyFolder(const QString& folder)
    {
        // Execute permission stays, since without it the files inside could not be reached at all;
        // only creating new ones is blocked.
        if (!Root())
            return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return Mount({QStringLiteral("--bind"), folder, folder}, folder)
            && QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder})
            == 0;
    }

private:
    QTemporaryDir FDir;
    QString FPath;
    QStringList FMounts;
};

const char kUser[] = "PRUEBA";
const char kPassword[] = "Clave de prueba 7!";

TServerLogin MakeSqliteDatabase(const QString& file)
{
    Brevalo::CreateSqliteDatabase(file);
    // The connection name is derived from the path, so databases in different folders get names of
    // their own.
    const QString name = QStringLiteral("errors-%1").arg(qHash(file));
    {
        // The inner scope ends this handle before removeDatabase is called with its name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        Brevalo::AddUser(
            db, Brevalo::TUserRecord{QString::fromLatin1(kUser), QStringLiteral("Prueba"), 1, QStringLiteral("A")},
            QString::fromLatin1(kPassword), 1000);
        // The lookups cover company 1 with group 2 and site 3, as used by the stored record. That
        // record also gives the damaged-file case a row to read.
        for (
            const char* sql :
            {"INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')", "INSERT INTO NM_SEDES VALUES (1, 3, 'Sede')",
             "INSERT INTO NM_MODDI VALUES (1, 'NOCTUR', 'Noche')", "INSERT INTO NM_CONCE VALUES (1, 110, 'Subsidio')",
             "INSERT INTO NM_PASAL (COD_EMPR, COD_GRUN, COD_SEDE, FEC_NOVE, VAL_SUBS) VALUES (1, 2, 3, '2021-01-01', 5)"})
            EXPECT_TRUE(QSqlQuery(db).exec(QString::fromLatin1(sql))) << sql;
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Alias carries the file's path, and the tests below use it to reach the file directly.
    return TServerLogin{QStringLiteral("sqlite"), file, QString(), QString::fromLatin1(kUser),
                        QString::fromLatin1(kPassword)};
}

std::shared_ptr<IApplicationServer> OpenServer(const TServerLogin& login)
{
    // Failures to open must come out of this function as exceptions: several cases wrap the call
    // in ErrorOf to get their text.
    RegisterBrevaloServer();
    return TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID),
                                   login);
}

// One new record of company 1, under a new novelty date each time.
TDelta NewRecords(IApplicationServer& server, int count, int firstDay = 0)
{
    // Callers build the delta before ApplyError starts, outside its ErrorOf, so this read has to
    // work even where the save is going to fail.
    const TDataPacket p = Fetch(server);
    std::vector<TDeltaRow> rows;
    for (int i = 0; i < count; ++i) {
        TDeltaRow r = Insert(p, i + 1);
        // The date value counts in days: with firstDay 10 and count 3 the records fall on 11, 12
        // and 13 January 2030. A second batch needs another firstDay to get new dates.
        r.NewValues[size_t(Col(p, "FEC_NOVE"))] = Variant(TDateTime(EncodeDate(2030, 1, 1).Value + firstDay + i));
        // These four are cleared so that a save does not depend on codes which the small seed may
        // lack.
        r.NewValues[size_t(Col(p, "COD_MODD"))] = Variant::Null();
        r.NewValues[size_t(Col(p, "PAI_SREM"))] = Variant::Null();
        r.NewValues[size_t(Col(p, "DTO_SREM"))] = Variant::Null();
        r.NewValues[size_t(Col(p, "MPI_SREM"))] = Variant::Null();
        rows.push_back(std::move(r));
    }
    return DeltaOf(p, std::move(rows));
}

QString ApplyError(IApplicationServer& server, const TDelta& delta)
{
    // The server may throw or report the error in a row of the result; the first row error is
    // rethrown so that both ways end in the same text. A save with no error at all counts as a
    // failure.
    return ErrorOf([&] {
        const TApplyResult r = server.AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), delta);
        for (const auto& row : r.Rows)
            if (!row.Error.isEmpty())
                throw EDatabaseError(row.Error);
    });
}

}  // namespace

TEST(SqliteErrors, EveryOneReadsAsSpanishWithTheEngineTextAsDetail)
{
    // Locked: a second process holds the write lock for longer than the server waits.
    {
        QTemporaryDir dir;
        const TServerLogin login = MakeSqliteDatabase(dir.filePath(QStringLiteral("ocupada.db")));
        auto server = OpenServer(login);
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {login.Alias});
        ASSERT_TRUE(holder.waitForStarted());
        // The SELECT is the signal: its output appears only after BEGIN EXCLUSIVE has succeeded,
        // so once something can be read the lock is held. Readers still get in because the
        // database uses a write-ahead log.
        holder.write("BEGIN EXCLUSIVE;\nSELECT 'tengo';\n");
        ASSERT_TRUE(holder.waitForReadyRead(5000));
        const QString m = ApplyError(*server, NewRecords(*server, 1));
        ExpectSpanish(m, QStringLiteral("está ocupada por otro usuario o proceso: se esperó 5 segundos"),
                      QStringLiteral("locked"));
        // Waiting for the process to end makes sure that the lock is gone before the next save.
        holder.write("ROLLBACK;\n.quit\n");
        holder.waitForFinished();
        // The same server object must work again after the error, without being reopened.
        EXPECT_EQ(server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), NewRecords(*server, 1, 10)).ErrorCount, 0);
    }
    // A read-only file.
    {
        TPlace place;
        const TServerLogin login = MakeSqliteDatabase(QDir(place.Path()).filePath(QStringLiteral("lectura.db")));
        ASSERT_TRUE(place.ReadOnlyFile(login.Alias));
        // Opening works on a read-only file while its folder can be written; the refusal comes
        // with the save.
        auto server = OpenServer(login);
        ExpectSpanish(ApplyError(*server, NewRecords(*server, 1)),
                      QStringLiteral("es de solo lectura: no se pueden grabar cambios"), QStringLiteral("readonly"));
    }
    // A read-only folder: the engine cannot make its -wal and -shm files beside the database.
    {
        TPlace place;
        const QString folder = QDir(place.Path()).filePath(QStringLiteral("carpeta"));
        QDir().mkpath(folder);
        const TServerLogin login = MakeSqliteDatabase(QDir(folder).filePath(QStringLiteral("nmpasal.db")));
        // If a -shm file were left over from the setup, the engine would have nothing to create
        // and the case would not arise.
        ASSERT_FALSE(QFile::exists(login.Alias + QStringLiteral("-shm")));
        ASSERT_TRUE(place.ReadOnlyFolder(folder));
        // Unlike the read-only file, this fails already on opening.
        const QString m = ErrorOf([&] { OpenServer(login); });
        ExpectSpanish(m, QStringLiteral("es de solo lectura: la base de datos necesita crear a su lado los archivos"),
                      QString());
        EXPECT_FALSE(m.contains(u"no es una base de datos")) << m.toStdString();
    }
    // Disk full: a small file system of its own, or else the engine's own size limit.
    {
        TPlace place;
        const bool small = place.SmallDisk(QStringLiteral("400k"));
        // Created after the mount, so that the file lies on the small disk.
        const TServerLogin login = MakeSqliteDatabase(QDir(place.Path()).filePath(QStringLiteral("llena.db")));
        auto server = OpenServer(login);
        // SQLite keeps max_page_count per connection and not in the file, so it must be set on the
        // server's own connection. With pages of 4096 bytes, 60 of them make 245,760 bytes.
        if (!small)
            dynamic_cast<Brevalo::TBrevaloDmr&>(*server).Connection().Exec(
                QStringLiteral("PRAGMA max_page_count = 60"));
        // 6000 records in one delta are meant to outgrow either limit, the 400k disk or the 60
        // pages.
        ExpectSpanish(ApplyError(*server, NewRecords(*server, 6000)), QStringLiteral("No queda espacio en el disco"),
                      QStringLiteral("full"));
    }
    // A damaged file: the parameter table's pages overwritten.
    {
        QTemporaryDir dir;
        const TServerLogin login = MakeSqliteDatabase(dir.filePath(QStringLiteral("danada.db")));
        int root = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("danada"));
            db.setDatabaseName(login.Alias);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // Moves the pages from the log into the main file; a newer copy left in the log would
            // hide the damage done below.
            ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
            ASSERT_TRUE(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'NM_PASAL'"))
                        && q.next());
            root = q.value(0).toInt();
            // The query lets go of the connection before it is closed and removed.
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("danada"));
        QFile f(login.Alias);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1, so root page 5 would start at byte 16,384. The sum assumes
        // the default page size of 4096.
        f.seek(qint64(root - 1) * 4096);
        // A page of one repeated byte has no valid b-tree header, so reading NM_PASAL must fail.
        f.write(QByteArray(4096, char(0x5a)));
        f.close();
        // The server still opens, as only the root page of NM_PASAL was overwritten; the error
        // appears when Fetch reads that table.
        auto server = OpenServer(login);
        ExpectSpanish(ErrorOf([&] { Fetch(*server); }), QStringLiteral("está dañado y no se puede leer"),
                      QStringLiteral("malformed"));
    }
}

TEST(PostgreSqlErrors, EveryOneReadsAsSpanishWithTheEngineTextAsDetail)
{
    const TPgEnv env = TPgEnv::FromEnvironment();
    NMPASAL_REQUIRE_PG(env);
    // The test stops and restarts the server and changes database settings, so it needs a cluster
    // that no other test is using.
    TOwnPgCluster cluster;
    ASSERT_TRUE(cluster.Started()) << cluster.Error().toStdString();
    const TServerLogin login = cluster.Login();
    PrepareSuiteDatabase(login, {QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 2, 'Operativo')")});

    // Refused connection: nothing listens on that port.
    TServerLogin nobody = login;
    nobody.Server = QStringLiteral("127.0.0.1:1");
    ExpectSpanish(ErrorOf([&] { OpenServer(nobody); }), QStringLiteral("no está en marcha o no acepta conexiones"),
                  QStringLiteral("Connection refused"));
    // Authentication.
    TServerLogin wrong = login;
    // This works only because the cluster asks for a password; under trust authentication any
    // would do.
    wrong.Password = QStringLiteral("otra");
    ExpectSpanish(ErrorOf([&] { OpenServer(wrong); }), QStringLiteral("Usuario o contraseña incorrectos"),
                  QStringLiteral("password authentication failed"));
    // Statement timeout, set on the database by its administrator.
    {
        // PostgreSQL applies such a setting to sessions opened afterwards, so it has to come
        // before OpenServer.
        PrepareSuiteDatabase(login,
                             {QStringLiteral("ALTER DATABASE %1 SET statement_timeout = '200ms'").arg(login.Alias)});
        auto timed = OpenServer(login);
        ExpectSpanish(
            ErrorOf([&] {
                // Sleeps ten times longer than the 200 ms allowed.
                timed->AS_GetRecords(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT pg_sleep(2)"), TParams());
            }),
            QStringLiteral("tardó más de lo permitido y el servidor la canceló"), QStringLiteral("statement timeout"));
        // Lifted so that the sessions of the later cases start without the limit.
        PrepareSuiteDatabase(login, {QStringLiteral("ALTER DATABASE %1 RESET statement_timeout").arg(login.Alias)});
    }
    // Shutting down: a smart stop waits for the open session and refuses new ones meanwhile.
    {
        // This session holds the smart stop open; without it the server would be gone at once and
        // refuse connections instead of saying that it is shutting down.
        auto open = OpenServer(login);
        ASSERT_TRUE(cluster.BeginSmartStop());
        QString m;
        // Tries up to 50 times with a pause of 50 ms, so about 2.5 seconds plus the connection
        // attempts, until the message speaks of shutting down.
        for (int i = 0; i < 50 && !m.contains(u"apagando"); ++i) {
            QThread::msleep(50);
            m = ErrorOf([&] { OpenServer(login); });
        }
        ExpectSpanish(m, QStringLiteral("se está apagando o reiniciando"), QStringLiteral("shutting down"));
        open.reset();    // the last session goes: the server stops
        cluster.Stop();  // waits until it has (fails when it already had)
    }
    // Stopped while a session was open: the connection is lost, then refused.
    ASSERT_TRUE(cluster.Start());
    // Opened before the stop, so the failure is met by a session that was already working.
    auto server = OpenServer(login);
    ASSERT_TRUE(cluster.Stop());
    // The sentence tells of the lost connection, while the detail is the text that a new
    // connection attempt gets from a stopped server.
    ExpectSpanish(ErrorOf([&] { Fetch(*server); }), QStringLiteral("Se perdió la conexión"),
                  QStringLiteral("Connection refused"));
}

// The three ways a PostgreSQL session ends from the server's side read differently: one ended by
// an administrator (pg_terminate_backend, 57P01) is not a server going down.
TEST(PostgreSqlErrors, AnEndedSessionIsNotCalledAServerGoingDown)
{
    // No server is contacted here: the message is built from a state code, a text and this place,
    // whose name must reappear in each expected sentence.
    const Brevalo::TErrorPlace place{QStringLiteral("la base de datos «nmpasal»"), QString(), 0};
    // The first two texts both begin with "terminating connection", so wording alone is a poor
    // guide; each state code must lead to its own sentence.
    const struct {
        const char* State;
        const char* Text;
        const char16_t* Sentence;
    } cases[] = {
        {"57P01", "terminating connection due to administrator command",
         u"Un administrador del servidor cerró la conexión con la base de datos «nmpasal»."},
        {"57P02", "terminating connection because of crash of another server process",
         u"El servidor de la base de datos «nmpasal» se está reiniciando tras una falla."},
        {"57P03", "the database system is shutting down",
         u"El servidor de la base de datos «nmpasal» se está apagando o reiniciando."},
    };
    for (const auto& c : cases) {
        // Adds the state code to any failure reported inside the loop, since the checks are the
        // same for all three.
        SCOPED_TRACE(c.State);
        const QString m = Brevalo::EngineErrorMessage({&Brevalo::SqlDialect(Brevalo::TSqlEngine::PostgreSQL),
                                                       QString::fromLatin1(c.State), QString::fromLatin1(c.Text)},
                                                      place);
        ExpectSpanish(m, QString::fromUtf16(c.Sentence), QString::fromLatin1(c.Text));
    }
}
