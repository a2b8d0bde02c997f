// The three programs as a user runs them with a mistyped command line: every refusal in Spanish,
// none of Qt's own words, and the exit code each program gives its argument errors.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// What one finished run left behind. Standard output and standard error are kept apart, so a test
// can demand a refusal in one and look for a password in the other. The defaults stand only until
// Correr fills them in: -1 is no exit code that a test here expects.
struct TRun {
    int ExitCode = -1;
    bool Crashed = false;
    QString Out, Err;
};

// Runs a program to its end and blocks meanwhile, so the caller gets complete output and a final
// exit code. The folder is both the working directory, where relative names such as x.db land, and
// the place where settings are looked for.
TRun Correr(const QString& program, const QStringList& args, const QMap<QString, QString>& env, const QString& dir)
{
    // The order of the next steps decides who wins: the machine's variables first, then the fixed
    // ones, then the removal of passwords, and the caller's entries last. A password passed in env
    // therefore survives the removal.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir);  // no settings file of the machine's
    // A password exported in the shell that runs the tests would otherwise reach the programs, and
    // the cases that give none would run with one.
    for (const char* v : {"NMPASAL_PASSWORD", "NMPASAL_ADMIN_PASSWORD"})
        e.remove(QString::fromLatin1(v));
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(dir);
    p.start(program, args);
    // Standard input is at its end from the start, so a program that tries to read from it gets
    // nothing instead of waiting for the time limit.
    p.closeWriteChannel();
    TRun r;
    // After two minutes the program is killed, and the second wait collects it so that its exit
    // status is known. A killed process does not end normally, so a hang is seen by the tests as
    // Crashed.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    r.Crashed = p.exitStatus() != QProcess::NormalExit;
    r.ExitCode = p.exitCode();
    // Decoded with the encoding of the locale. The accented refusals compare equal only when the
    // programs write in that same encoding.
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The three macros must expand to string literals, because QStringLiteral does not take a
// variable.
const QString Host = QStringLiteral(NMPASAL_HOST_EXE);
const QString Report = QStringLiteral(NMPASAL_REPORT_EXE);
const QString Demo = QStringLiteral(NMPASAL_DEMO_EXE);

// A demo database made by the demo program, with a password of the test's.
struct TDemo {
    // Must stay the first member: members are initialised in the order of declaration, and Db is
    // built from Dir. The folder is deleted with the object, so a TDemo has to outlive each use of
    // its paths.
    QTemporaryDir Dir;
    QString Db = Dir.filePath(QStringLiteral("demo.db"));
    QString Password = QStringLiteral("clave de la demo");
    TRun Made;
    // Only runs the program and keeps the result in Made. A constructor cannot use the ASSERT
    // macros, so each test checks Made.ExitCode itself before it relies on the database.
    TDemo()
    {
        Made = Correr(Demo, {QStringLiteral("--database"), Db, QStringLiteral("--records"), QStringLiteral("12")},
                      {{QStringLiteral("NMPASAL_PASSWORD"), Password}}, Dir.path());
    }
};

// Permission bits of a file, or -1 when it cannot be examined, so that a missing file fails a
// comparison with 0600 instead of passing unnoticed. The mask drops the file type: a regular file
// with st_mode 0100600 gives 0600.
int Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

// One table serves the three programs: each row is a separate run in the same temporary folder,
// with the exit code and the piece of standard error it must give.
TEST(ProgramArguments, EveryMistakeIsAnsweredInSpanishWithTheProgramsExitCode)
{
    QTemporaryDir dir;
    // The folder really exists, so the cases that name it are refused for what it is and not
    // because the path is missing.
    QDir(dir.path()).mkdir(QStringLiteral("carpeta"));
    const QString folder = dir.filePath(QStringLiteral("carpeta"));
    struct TCase {
        const char* Name;
        QString Program;
        QStringList Args;
        QMap<QString, QString> Env;
        int ExitCode;
        QString Err;  // contained in standard error
    };
    // The literals are read as UTF-8, so an argument with accents would reach the program intact.
    const auto args = [](std::initializer_list<const char*> list) {
        QStringList l;
        for (const char* a : list)
            l << QString::fromUtf8(a);
        return l;
    };
    // With no entries here and the removal in Correr, these runs have neither password variable
    // set.
    const QMap<QString, QString> none;
    // The report keeps the exit codes schedulers know from its help: 1 for bad arguments.
    const std::vector<TCase> cases{
        {"host: falta un valor", Host, args({"--alias"}), none, 2,
         QStringLiteral("Falta el valor de la opción --alias.")},
        {"host: opción desconocida", Host, args({"--bogus"}), none, 2, QStringLiteral("Opción desconocida: bogus.")},
        {"host: valor de más", Host, args({"--sobrescribir=si"}), none, 2,
         QStringLiteral("La opción --sobrescribir no lleva valor.")},
        {"host: configuración que es carpeta", Host, QStringList{QStringLiteral("--config"), folder}, none, 2,
         QStringLiteral("«%1» es una carpeta, no un archivo de configuración.").arg(folder)},
        {"host: captura sobre una carpeta",
         Host,
         QStringList{QStringLiteral("--screenshot"), folder},
         {{QStringLiteral("NMPASAL_PASSWORD"), QStringLiteral("x")}},
         2,
         QStringLiteral("«%1» es una carpeta, no un archivo.").arg(folder)},
        {"reporte: falta un valor", Report, args({"--usuario", "DEMO", "--alias"}), none, 1,
         QStringLiteral("Error en los argumentos: falta el valor de la opción --alias.")},
        {"reporte: opción desconocida", Report, args({"--bogus"}), none, 1,
         QStringLiteral("Error en los argumentos: opción desconocida: bogus.")},
        {"reporte: valor de más", Report, args({"--unir=si"}), none, 1,
         QStringLiteral("Error en los argumentos: la opción --unir no lleva valor.")},
        {"demo: contraseña como argumento", Demo, args({"--database", "x.db", "--password", "secreta1"}), none, 2,
         QStringLiteral("La contraseña no se acepta en la línea de órdenes (--password)")},
        {"demo: opción desconocida", Demo, args({"--bogus"}), none, 2, QStringLiteral("Opción desconocida: bogus.")},
        {"demo: falta un valor", Demo, args({"--database"}), none, 2,
         QStringLiteral("Falta el valor de la opción --database.")},
        {"demo: registros no numéricos", Demo, args({"--database", "x.db", "--records", "abc"}), none, 2,
         QStringLiteral("--records debe ser un número entero no negativo.")},
        {"demo: contraseña corta",
         Demo,
         args({"--database", "x.db"}),
         {{QStringLiteral("NMPASAL_PASSWORD"), QStringLiteral("corta")}},
         2,
         QStringLiteral("La contraseña del usuario DEMO debe tener al menos 8 caracteres.")},
        {"demo: nombre de base no válido", Demo,
         args({"--protocolo", "postgresql", "--base", "x; DROP", "--administrador", "postgres"}), none, 2,
         QStringLiteral("El nombre de base de datos «x; DROP» no es válido")},
        {"demo: pedir la clave sin terminal", Demo, args({"--database", "x.db", "--pedir-clave"}), none, 2,
         QStringLiteral("--pedir-clave necesita una terminal")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun r = Correr(c.Program, c.Args, c.Env, dir.path());
        // An ASSERT ends the whole test, not just this case: after a crash the exit code and the
        // text would say nothing. The EXPECT checks below let the remaining cases run.
        ASSERT_FALSE(r.Crashed) << r.Err.toStdString();
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err.toStdString();
        // Looks for a part and not for equality, so a program may print more around it. The case
        // with the invalid database name, for example, gives only the beginning of its message.
        EXPECT_TRUE(r.Err.contains(c.Err)) << r.Err.toStdString();
        // The search respects upper and lower case, and none of these words occurs inside the
        // expected Spanish texts: «opción» does not contain "option".
        for (const char* english : {"Missing", "Unknown", "Unexpected", "option", "Usage"})
            EXPECT_FALSE(r.Err.contains(QString::fromLatin1(english))) << english << ": " << r.Err.toStdString();
        // This is the value that one case passes after --password. The refusal may name the option
        // but must not repeat what was typed after it. The check costs nothing in the other cases.
        EXPECT_FALSE(r.Err.contains(QStringLiteral("secreta1")));
    }
    // Nothing was made by a refused run.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.db"))));
}

// The demo file and the engine's files beside it are the owner's alone, whatever the umask; a
// password given in the environment is the one that opens it, and none is shown.
TEST(ProgramArguments, TheDemoDatabaseIsItsOwnersAloneAndTakesThePasswordFromTheEnvironment)
{
    // With this umask a file created in the usual way would get 0644 (0666 without 022), so 0600
    // has to come from the program itself. The child inherits the umask. It belongs to the whole
    // process, so it is put back before the first ASSERT could leave the test.
    const mode_t before = ::umask(022);
    TDemo demo;
    ::umask(before);
    ASSERT_EQ(demo.Made.ExitCode, 0) << demo.Made.Err.toStdString();
    // This line would announce a password made up by the program, and here one was supplied.
    EXPECT_FALSE(demo.Made.Out.contains(QStringLiteral("Contraseña generada"))) << demo.Made.Out.toStdString();
    EXPECT_FALSE(demo.Made.Out.contains(demo.Password));
    EXPECT_EQ(Mode(demo.Db), 0600);

    // Whoever opens it makes the -wal and -shm files beside it: the same mode, umask or not.
    {
        // The connection has its own name, and its handles live in an inner block: Qt warns that a
        // connection is still in use if removeDatabase is called while a QSqlDatabase or QSqlQuery
        // refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("modos"));
        db.setDatabaseName(demo.Db);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Reading a table makes the engine really use the file, which opening alone need not do.
        // The modes are checked while the connection is open, because SQLite normally deletes both
        // side files when the last connection closes.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")) && q.next());
        for (const char* suffix : {"-wal", "-shm"})
            EXPECT_EQ(Mode(demo.Db + QLatin1String(suffix)), 0600) << suffix;
        // Assigning an empty query releases the finished statement before the connection is
        // closed.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("modos"));
}

// The host and the report never write their output over the database they have open, nor over
// a file that exists unless told to; the host refuses a company the database does not have.
TEST(ProgramArguments, OutputNeverLandsOnTheOpenDatabaseAndAnUnknownCompanyIsRefused)
{
    TDemo demo;
    ASSERT_EQ(demo.Made.ExitCode, 0) << demo.Made.Err.toStdString();
    const QString dir = demo.Dir.path();
    // The whole file is kept in memory and compared after each run, so even a one-byte change to
    // the database is noticed, whatever the program reported.
    const QByteArray original = [&] {
        QFile f(demo.Db);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The link has the name of a picture, so comparing names is not enough to recognise the
    // database: the path has to be followed to the file behind it.
    const QString link = demo.Dir.filePath(QStringLiteral("enlace.png"));
    ASSERT_TRUE(QFile::link(demo.Db, link));
    const QString existing = demo.Dir.filePath(QStringLiteral("previa.png"));
    {
        // The inner block closes the file, and so writes out its contents, before any program is
        // started.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("imagen anterior");
    }
    // The company is left out of the host's common arguments because the cases vary it. The report
    // always runs for company 1.
    const QStringList host{QStringLiteral("--modulo"),  QStringLiteral(NMPASAL_REAL_MODULE),
                           QStringLiteral("--alias"),   demo.Db,
                           QStringLiteral("--usuario"), QStringLiteral("DEMO")};
    const QStringList report{QStringLiteral("--alias"),   demo.Db,
                             QStringLiteral("--usuario"), QStringLiteral("DEMO"),
                             QStringLiteral("--empresa"), QStringLiteral("1")};
    const QMap<QString, QString> password{{QStringLiteral("NMPASAL_PASSWORD"), demo.Password}};
    struct TCase {
        const char* Name;
        QString Program;
        QStringList Args;
        int ExitCode;
        QString Err;
    };
    // The part that both programs' refusals share. One report case checks the full sentence with
    // the path in it.
    const QString refusal = QStringLiteral("base de datos abierta");
    // The first case gives --sobrescribir as well, and so does the report on the link: permission
    // to replace a file does not extend to the open database. The report answers 4 for a failed
    // write, apart from its 1 for bad arguments. The twenty-digit company is larger than
    // 9223372036854775807, the largest signed 64-bit number, so it must be refused and not turned
    // into some other number.
    const std::vector<TCase> cases{
        {"captura sobre la base", Host,
         host
             + QStringList{QStringLiteral("--empresa"), QStringLiteral("1"), QStringLiteral("--screenshot"), demo.Db,
                           QStringLiteral("--sobrescribir")},
         2, refusal},
        {"captura sobre un enlace a la base", Host,
         host + QStringList{QStringLiteral("--empresa"), QStringLiteral("1"), QStringLiteral("--screenshot"), link}, 2,
         refusal},
        {"captura sobre un archivo que existe", Host,
         host + QStringList{QStringLiteral("--empresa"), QStringLiteral("1"), QStringLiteral("--screenshot"), existing},
         2, QStringLiteral("Ya existe «%1»; para reemplazarlo use --sobrescribir.").arg(existing)},
        {"reporte sobre la base", Report, report + QStringList{QStringLiteral("--pdf"), demo.Db}, 4,
         QStringLiteral("Error al escribir el reporte: «%1» es la base de datos abierta: no se escribe sobre ella.")
             .arg(demo.Db)},
        {"reporte sobre un enlace a la base", Report,
         report + QStringList{QStringLiteral("--pdf"), link, QStringLiteral("--sobrescribir")}, 4, refusal},
        {"empresa que no existe", Host,
         host
             + QStringList{QStringLiteral("--empresa"), QStringLiteral("7"), QStringLiteral("--screenshot"),
                           QStringLiteral("n.png")},
         2, QStringLiteral("La empresa «7» no está registrada.")},
        {"empresa con letras", Host,
         host
             + QStringList{QStringLiteral("--empresa"), QStringLiteral("abc"), QStringLiteral("--screenshot"),
                           QStringLiteral("n.png")},
         2, QStringLiteral("La empresa «abc» no está registrada.")},
        {"empresa de veinte cifras", Host,
         host
             + QStringList{QStringLiteral("--empresa"), QStringLiteral("12345678901234567890"),
                           QStringLiteral("--screenshot"), QStringLiteral("n.png")},
         2, QStringLiteral("La empresa «12345678901234567890» no está registrada.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The programs work in the demo's own folder, so the relative n.png would appear there,
        // where the check below looks for it.
        const TRun r = Correr(c.Program, c.Args, password, dir);
        ASSERT_FALSE(r.Crashed) << r.Err.toStdString();
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(c.Err)) << r.Err.toStdString();
        QFile f(demo.Db);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), original);
        EXPECT_FALSE(QFileInfo::exists(demo.Dir.filePath(QStringLiteral("n.png"))));
    }
    // Read after all the refused runs: the earlier contents must still be there. The file is
    // closed afterwards so that the same object can open the replaced picture further down.
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("imagen anterior"));
    f.close();

    // Asked to, the host replaces the earlier picture; the company is found by its initials too.
    const TRun r = Correr(Host,
                          host
                              + QStringList{QStringLiteral("--empresa"), QStringLiteral("cdp"),
                                            QStringLiteral("--screenshot"), existing, QStringLiteral("--sobrescribir")},
                          password, dir);
    // The same path that was refused without --sobrescribir is now accepted.
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The start of the PNG signature: the bytes 89 50 4E 47. The hexadecimal escape ends before
    // the P, which is not a hexadecimal digit.
    EXPECT_EQ(f.read(4), QByteArray("\x89PNG"));
}

// On a terminal, --pedir-clave asks twice without echo: two different answers make nothing, the
// same one twice opens the new demo database.
TEST(ProgramArguments, TheDemoAsksItsPasswordTwiceWithoutEchoOnATerminal)
{
    // QProcess connects its child through pipes, and --pedir-clave refuses to work without a
    // terminal. The script command runs the program inside a pseudo-terminal.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "sin la orden script para abrir una terminal";
    QTemporaryDir dir;
    const QString typed = QStringLiteral("clave tecleada 9");
    // The differing answers go first: both passes share the folder, and the check that no demo.db
    // was made would fail after a successful pass.
    for (const bool same : {false, true}) {
        SCOPED_TRACE(same ? "iguales" : "distintas");
        // Correr does not serve here, because it closes the input at once and the answers must be
        // written while the program runs. The environment is prepared again for that reason,
        // without a password in it.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("NMPASAL_PASSWORD"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(dir.path());
        // Both outputs go into one transcript, so the checks cover whichever of them a prompt or
        // an error was written to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // With -e, script returns the exit code of the command, on which the checks below depend;
        // -q drops its own notices, and the recording goes to /dev/null. The command passes
        // through a shell, hence the quotes around the program's path.
        p.start(script,
                {QStringLiteral("-qec"), QStringLiteral("'%1' --database demo.db --records 3 --pedir-clave").arg(Demo),
                 QStringLiteral("/dev/null")});
        QByteArray seen;
        const std::pair<QByteArray, QString> steps[] = {
            {QByteArrayLiteral("Contraseña del usuario DEMO: "), typed},
            {QByteArrayLiteral("Repita la contraseña: "), same ? typed : QStringLiteral("otra clave 99")}};
        for (const auto& [prompt, answer] : steps) {
            // A prompt may arrive split over several reads, so the text accumulates until it is
            // complete. Waiting for it also matters for the echo: an answer sent before the
            // program turned echo off could be repeated by the terminal and spoil the check below.
            while (!seen.contains(prompt) && p.waitForReadyRead(30000))
                seen += p.readAll();
            ASSERT_TRUE(seen.contains(prompt)) << seen.toStdString();
            p.write((answer + u'\n').toUtf8());
        }
        ASSERT_TRUE(p.waitForFinished(120000));
        seen += p.readAll();
        // With echo on, the terminal would have copied the typed password into the transcript.
        EXPECT_FALSE(seen.contains(typed.toUtf8())) << seen.toStdString();
        EXPECT_FALSE(seen.contains("Contraseña generada")) << seen.toStdString();
        if (!same) {
            EXPECT_EQ(p.exitCode(), 2) << seen.toStdString();
            EXPECT_TRUE(seen.contains("Las dos contraseñas escritas no son iguales")) << seen.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("demo.db"))));
            continue;
        }
        EXPECT_EQ(p.exitCode(), 0) << seen.toStdString();
        // The typed password opens it: the report, with it in its environment, writes the PDF.
        const TRun r = Correr(Report,
                              {QStringLiteral("--alias"), QStringLiteral("demo.db"), QStringLiteral("--usuario"),
                               QStringLiteral("DEMO"), QStringLiteral("--empresa"), QStringLiteral("1"),
                               QStringLiteral("--pdf"), QStringLiteral("d.pdf"), QStringLiteral("--silencioso")},
                              {{QStringLiteral("NMPASAL_PASSWORD"), typed}}, dir.path());
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    }
}
