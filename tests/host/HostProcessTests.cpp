// The real host executable, run as a user would, with the fixture module.
#include "FakeModuleRecord.h"
#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Starts the host as a separate process and judges it from outside: by its exit code, its error
// output, the log the fixture module writes and the screenshot it saves. RunHost prepares the
// environment and a temporary directory, waits for the end and gathers these into a TRun, which
// most tests then compare with fixed texts. The tests with the real module first make a database
// with the demo program and pick the generated password out of its output, since the host needs it
// to open. The last test compares whole pictures, so that a filter is proved by what the window
// shows.
struct TRun {
    int ExitCode = -1;
    bool Crashed = false;
    QString Err;
    QString Log;  // what the fixture module wrote
};

TRun RunHost(const QStringList& args, const QMap<QString, QString>& env, const QTemporaryDir& dir)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A password set in the environment of whoever runs the tests would spoil the case that
    // expects a refusal for want of one. The cases that need it put it back through env.
    e.remove(QStringLiteral("NMPASAL_PASSWORD"));
    const QString log = dir.filePath(QStringLiteral("fake.log"));
    e.insert(QStringLiteral("NMPASAL_FAKE_LOG"), log);
    // Applied last, so a test's own values win over the settings above.
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(e);
    // A relative name such as x.png is then written inside the temporary directory, where the
    // tests look for it.
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(NMPASAL_HOST_EXE), args);
    TRun r;
    // A host that hangs is killed after a minute and QProcess reports that as a crash, so it shows
    // up in Crashed. The second wait is needed for the exit status to be known.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    r.Crashed = p.exitStatus() != QProcess::NormalExit;
    r.ExitCode = p.exitCode();
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    QFile f(log);
    // With no log file Log stays empty, which is what the cases expect where the module is never
    // loaded.
    if (f.open(QIODevice::ReadOnly))
        r.Log = QString::fromUtf8(f.readAll());
    return r;
}

const QString Fake = QStringLiteral(NMPASAL_FAKE_MODULE);

}  // namespace

TEST(HostProcess, ScreenshotShowsTheModuleAndClosesCleanly)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("host.png"));
    // The password travels in the environment, as the command line refuses it. The same text goes
    // in both variables, so the log can answer clave-esperada=si without spelling it out.
    const TRun r = RunHost({QStringLiteral("--modulo"), Fake, QStringLiteral("--usuario"), QStringLiteral("DEMO"),
                            QStringLiteral("--empresa"), QStringLiteral("1"), QStringLiteral("--screenshot"), png},
                           {{QStringLiteral("NMPASAL_PASSWORD"), QStringLiteral("clave de prueba")},
                            {QStringLiteral("NMPASAL_FAKE_EXPECTED_CLAVE"), QStringLiteral("clave de prueba")}},
                           dir);
    ASSERT_FALSE(r.Crashed) << r.Err.toStdString();
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The password arrived, had already left the environment, and the module was asked and then
    // closed once.
    EXPECT_EQ(
        r.Log,
        QStringLiteral("load usuario=DEMO empresa=1 clave-esperada=si entorno-sin-clave=si\nclosequery\nunload\n"));

    QImage image(png);
    ASSERT_FALSE(image.isNull());
    // At this size the colour below is sampled at x 365, y 580, twenty pixels above the lower
    // edge.
    EXPECT_EQ(image.size(), QSize(730, 600));
    // The fixture's form paints its own background below the menu bar: it is inside the picture.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 20), QColor(0xe8, 0xf0, 0xe0));
}

TEST(HostProcess, RefusalsAndFailuresExitWithAMessage)
{
    // Err needs only to occur somewhere in the error output, while Log must match whole. In the
    // cases below exit code 2 stands for a command line or password refused before loading, 1 for
    // a module that could not be loaded or opened.
    struct TCase {
        const char* Name;
        QStringList Args;
        QMap<QString, QString> Env;
        int ExitCode;
        QString Err;  // contained in stderr
        QString Log;
    };
    const QMap<QString, QString> password{{QStringLiteral("NMPASAL_PASSWORD"), QStringLiteral("x")}};
    // The log of an opening that fails: the module is still unloaded, but there is no closequery
    // line because no window was there to ask. clave-esperada is "no" as the case names no
    // expected password, and empresa is empty as --empresa is not given.
    const QString loaded =
        QStringLiteral("load usuario=DEMO empresa= clave-esperada=no entorno-sin-clave=si\nunload\n");
    const std::vector<TCase> cases{
        {"clave en la línea de órdenes",
         {QStringLiteral("--modulo"), Fake, QStringLiteral("--clave"), QStringLiteral("secreta")},
         password,
         2,
         QStringLiteral("La contraseña no se acepta en la línea de órdenes"),
         QString()},
        {"captura sin contraseña",
         {QStringLiteral("--modulo"), Fake, QStringLiteral("--screenshot"), QStringLiteral("x.png")},
         {},
         2,
         QStringLiteral("ponga la contraseña en la variable de entorno NMPASAL_PASSWORD"),
         QString()},
        {"módulo inexistente",
         {QStringLiteral("--modulo"), QStringLiteral("/no/existe.so"), QStringLiteral("--screenshot"),
          QStringLiteral("x.png")},
         password,
         1,
         QStringLiteral("No existe el módulo «/no/existe.so»."),
         QString()},
        {"el módulo lanza al abrir",
         {QStringLiteral("--modulo"), Fake, QStringLiteral("--usuario"), QStringLiteral("DEMO"),
          QStringLiteral("--screenshot"), QStringLiteral("x.png")},
         {{QStringLiteral("NMPASAL_PASSWORD"), QStringLiteral("x")},
          {QStringLiteral("NMPASAL_FAKE_MODE"), QStringLiteral("throw")}},
         1,
         QStringLiteral("No se pudo abrir el módulo:\n") + QString::fromUtf8(FakeModuleOpenError),
         loaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new directory for each case, so neither the log nor x.png of one can be taken for that
        // of the next.
        QTemporaryDir dir;
        const TRun r = RunHost(c.Args, c.Env, dir);
        ASSERT_FALSE(r.Crashed) << r.Err.toStdString();
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(c.Err)) << r.Err.toStdString();
        // The refusal may not repeat the password it was given.
        EXPECT_FALSE(r.Err.contains(QStringLiteral("secreta")));
        EXPECT_EQ(r.Log, c.Log);
        // A failed run leaves no picture behind, not even one of an empty window.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png"))));
    }
}

TEST(HostProcess, HelpAndVersionNeedNoDisplay)
{
    for (const char* option : {"--help", "--version", "-v"}) {
        SCOPED_TRACE(option);
        QTemporaryDir dir;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // RunHost is not used here because it sets the offscreen platform. With all three
        // variables gone, a host that started its graphical side before answering would have no
        // display to connect to.
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(NMPASAL_HOST_EXE), {QString::fromLatin1(option)});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // Read from standard output: an answer sent to standard error would leave this text empty
        // and fail.
        if (QLatin1String(option) == QLatin1String("--help"))
            EXPECT_TRUE(out.startsWith(QStringLiteral("Uso: nmpasal-host"))) << out.toStdString();
        else
            EXPECT_TRUE(out.startsWith(QStringLiteral("nmpasal-host 21.0.1.1"))) << out.toStdString();
    }
}

// The real module on a demo database: opened, shown, closed and unloaded while the application
// object lives on, as the host does when its window closes.
TEST(HostProcess, RealModuleOpensAndUnloadsCleanly)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("demo.db"));
    QProcess demo;
    demo.start(QStringLiteral(NMPASAL_DEMO_EXE), {QStringLiteral("--database"), db});
    ASSERT_TRUE(demo.waitForFinished(120000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    QString password;
    // "Contraseña generada: abc" gives "abc". The prefix is 21 characters once decoded; in UTF-8
    // it is 22 bytes, as the ñ takes two, so the output is decoded before it is cut.
    for (const QString& line : QString::fromUtf8(demo.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Contraseña generada: ")))
            password = line.mid(21).trimmed();
    ASSERT_FALSE(password.isEmpty());

    // For sqlite the path of the database goes in as the alias.
    const QString png = dir.filePath(QStringLiteral("host.png"));
    const TRun r = RunHost({QStringLiteral("--modulo"), QStringLiteral(NMPASAL_REAL_MODULE),
                            QStringLiteral("--protocolo"), QStringLiteral("sqlite"), QStringLiteral("--alias"), db,
                            QStringLiteral("--usuario"), QStringLiteral("DEMO"), QStringLiteral("--empresa"),
                            QStringLiteral("1"), QStringLiteral("--screenshot"), png},
                           {{QStringLiteral("NMPASAL_PASSWORD"), password}}, dir);
    ASSERT_FALSE(r.Crashed) << r.Err.toStdString();
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // Any readable picture will do here; what the module shows is compared in the last test.
    EXPECT_FALSE(QImage(png).isNull());
}

namespace {

// A demo database of n records made by the demo program; its generated password, or empty.
QString MakeDemo(const QString& db, int records)
{
    QProcess demo;
    demo.start(QStringLiteral(NMPASAL_DEMO_EXE),
               {QStringLiteral("--database"), db, QStringLiteral("--records"), QString::number(records)});
    if (!demo.waitForFinished(120000) || demo.exitCode() != 0)
        return QString();
    for (const QString& line : QString::fromUtf8(demo.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Contraseña generada: ")))
            return line.mid(21).trimmed();
    // A run that succeeds without printing a password ends like a failed one, with an empty text,
    // so callers need only one check.
    return QString();
}

// Runs one statement through the sqlite3 command-line program, which must be on the PATH. A
// program that does not start, a timeout, a crash and an SQL error all give false.
bool Sqlite(const QString& db, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), db, sql});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

// The host hands the module a condition a host of the suite writes: the module opens and shows
// exactly what a database holding only those sites' records shows.
TEST(HostProcess, RealModuleOpensWithTheHostsConditionAndShowsOnlyItsRows)
{
    QTemporaryDir dir;
    const QString todas = dir.filePath(QStringLiteral("todas.db"));
    const QString password = MakeDemo(todas, 120);
    ASSERT_FALSE(password.isEmpty());
    // The same records without sites 3 and 4.
    const QString dos = dir.filePath(QStringLiteral("dos.db"));
    // VACUUM INTO writes a full copy to a new file and leaves the source as it was. The users are
    // copied too, so the one password opens both databases.
    ASSERT_TRUE(Sqlite(todas, QStringLiteral("VACUUM INTO '%1'").arg(dos)));
    ASSERT_TRUE(Sqlite(dos, QStringLiteral("DELETE FROM NM_PASAL WHERE COD_SEDE NOT IN (1, 2)")));

    // Opens the real module on db and returns its picture. The checks inside are EXPECT because
    // ASSERT cannot be used in a function that returns a value; a run that fails gives a null
    // image.
    auto shot = [&](const QString& db, const QString& parametros, const QString& name) {
        const QString png = dir.filePath(name);
        QStringList args{QStringLiteral("--modulo"),     QStringLiteral(NMPASAL_REAL_MODULE),
                         QStringLiteral("--protocolo"),  QStringLiteral("sqlite"),
                         QStringLiteral("--alias"),      db,
                         QStringLiteral("--usuario"),    QStringLiteral("DEMO"),
                         QStringLiteral("--empresa"),    QStringLiteral("1"),
                         QStringLiteral("--screenshot"), png};
        // Without a condition the option is left out altogether instead of being passed empty.
        if (!parametros.isEmpty())
            args << QStringLiteral("--parametros") << parametros;
        const TRun r = RunHost(args, {{QStringLiteral("NMPASAL_PASSWORD"), password}}, dir);
        EXPECT_FALSE(r.Crashed) << r.Err.toStdString();
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        // Exit code 0 is not taken as proof that the condition was accepted: a message about it
        // also fails the test.
        EXPECT_FALSE(r.Err.contains(QStringLiteral("condición"))) << r.Err.toStdString();
        return QImage(png);
    };
    // The quotes keep the condition, blanks and all, as one parameter between X and Y, and its
    // leading AND marks it as the condition.
    const QImage filtrada =
        shot(todas, QStringLiteral("X \"AND COD_SEDE IN (1, 2)\" Y"), QStringLiteral("filtrada.png"));
    const QImage soloDos = shot(dos, QString(), QStringLiteral("dos.png"));
    // The control picture: if it equalled the filtered one, the match with the two-site database
    // would prove nothing.
    const QImage sinFiltro = shot(todas, QString(), QStringLiteral("todas.png"));
    ASSERT_FALSE(filtrada.isNull());
    ASSERT_FALSE(soloDos.isNull());
    // The status panel at the foot says that a filter is in force; the rest is the same picture.
    ASSERT_EQ(filtrada.size(), soloDos.size());
    // Height in pixels of the strip left out of the comparison: a picture 600 high is compared
    // over its upper 574 rows.
    const int pie = 26;
    const QRect arriba(0, 0, filtrada.width(), filtrada.height() - pie);
    EXPECT_TRUE(filtrada.copy(arriba) == soloDos.copy(arriba)) << "the condition shows what only sites 1 and 2 show";
    // The other half of the proof: the strip left out above has to differ, or the user would not
    // be told that rows are hidden.
    EXPECT_FALSE(filtrada == soloDos) << "the status panel tells of the filter";
    EXPECT_FALSE(filtrada == sinFiltro) << "the pictures tell the record counts apart";
}
