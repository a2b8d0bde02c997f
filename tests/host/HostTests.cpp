// Tests of the host: its values, window, login dialog, module host and library, over a fake module.
#include "FakeModuleRecord.h"
#include "host/HostValues.h"
#include "host/HostWindow.h"
#include "host/LoginDialog.h"
#include "host/ModuleHost.h"
#include "host/ModuleLibrary.h"
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The tests' own reference to the fixture, to read its record. Opening the same path again gives
// the same loaded instance the host uses.
class TFakeModule {
public:
    // Leaves Record null when the library does not load or lacks the record function, without
    // reporting it, so a test has to check Record before it reads anything through it.
    explicit TFakeModule(QString path = QStringLiteral(NMPASAL_FAKE_MODULE)) : FPath(std::move(path))
    {
        FHandle = dlopen(QFile::encodeName(FPath).constData(), RTLD_NOW | RTLD_LOCAL);
        if (FHandle)
            if (auto proc = reinterpret_cast<TFakeModuleRecordProc>(dlsym(FHandle, FakeModuleRecordName)))
                Record = proc();
        // The record lives in the library, which may already be loaded when this object is made,
        // so counts and modes left by an earlier use are wiped before the test starts.
        if (Record)
            *Record = TFakeModuleRecord{};
    }
    ~TFakeModule()
    {
        // FHandle is null once UnloadedAfterRelease has run, which keeps the same reference from
        // being closed twice.
        if (FHandle)
            dlclose(FHandle);
    }
    // Drops our reference; true when no one else holds the library any longer.
    bool UnloadedAfterRelease()
    {
        // Needs an open handle, so it can run only once per object. Record points into the
        // library's memory and is cleared along with the handle, because that memory may go away
        // with this dlclose.
        dlclose(FHandle);
        FHandle = nullptr;
        Record = nullptr;
        // RTLD_NOLOAD never loads anything: it returns a handle only if the library is still
        // resident. That successful probe also adds a reference of its own, which has to be given
        // back at once.
        void* still = dlopen(QFile::encodeName(FPath).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (still)
            dlclose(still);
        return still == nullptr;
    }
    const QString& Path() const { return FPath; }
    // Null if loading failed, and usable only while a reference to the library is held. Holding
    // this object keeps the record readable after the host has unloaded its own reference.
    TFakeModuleRecord* Record = nullptr;

private:
    QString FPath;
    void* FHandle = nullptr;
};

// Modulo and Parametros are not set here. Tests that call Load pass the path themselves, and those
// that go through OpenWithLogin fill in Modulo first. The accent in Servidor makes an encoding
// loss on the way to the module show up as a failed comparison.
THostValues SampleValues()
{
    THostValues v;
    v.Protocolo = QStringLiteral("sqlite");
    v.Alias = QStringLiteral("/tmp/demo/nmpasal.db");
    v.Servidor = QStringLiteral("servidor-nómina");
    v.Usuario = QStringLiteral("DEMO");
    v.Empresa = QStringLiteral("1");
    v.VersionCliente = QStringLiteral("21.0.1.1;2021-01-28");
    return v;
}

// Puts a program name first, as in a real argument list, and decodes the rest as UTF-8 so that
// values such as «ÑANDÚ» and options such as «--contraseña» arrive intact.
QStringList Args(std::initializer_list<const char*> list)
{
    QStringList a{QStringLiteral("nmpasal-host")};
    for (const char* s : list)
        a << QString::fromUtf8(s);
    return a;
}

const QDate Today(2021, 1, 28);

}  // namespace

// Checks addresses, not just success: each name must resolve to the very pointer dlsym gives for
// it, so two entry points swapped in the library's table would be caught.
TEST(ModuleLibrary, ResolvesAllTwelveEntryPointsByName)
{
    TModuleLibrary lib;
    ASSERT_EQ(lib.Load(QStringLiteral(NMPASAL_FAKE_MODULE)), std::nullopt);
    // RTLD_NOLOAD reaches the instance that Load has just brought in, so both sides compare
    // addresses from a single mapping. It adds a reference, released after the loop.
    void* own = dlopen(NMPASAL_FAKE_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(own, nullptr);
    const QStringList names = TModuleLibrary::ExportNames();
    EXPECT_EQ(names.size(), 12);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        void* expected = dlsym(own, name.toUtf8().constData());
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(lib.Resolved(name), expected);
    }
    dlclose(own);

    // The version record is read from a path, independently of the loaded object. Map equality
    // demands exactly these two entries, with the accents decoded correctly.
    const QMap<QString, QString> record = TModuleLibrary::ReadVersionRecord(QStringLiteral(NMPASAL_FAKE_MODULE));
    EXPECT_EQ(
        record,
        (QMap<QString, QString>{{QStringLiteral("FileVersion"), QStringLiteral("9.8.7.6")},
                                {QStringLiteral("FileDescription"), QStringLiteral("Anfitrión: módulo de prueba")}}));
    // A module without a version record gives an empty map, which the window caption relies on to
    // fall back to the form's own title.
    EXPECT_TRUE(TModuleLibrary::ReadVersionRecord(QStringLiteral(NMPASAL_FAKE_MODULE_BARE)).isEmpty());
}

// One library object goes through three kinds of failure in a row, so each refused Load must also
// leave it fit for the next attempt.
TEST(ModuleLibrary, RefusesWhatIsNotAModule)
{
    TModuleLibrary lib;
    const auto missing = lib.Load(QStringLiteral("/no/existe/libnmpasal.so"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, QStringLiteral("No existe el módulo «/no/existe/libnmpasal.so»."));

    // A real library without the entry points: every missing name is listed, nothing stays open.
    const QString libm = QStringLiteral("/lib/x86_64-linux-gnu/libm.so.6");
    // The skip ends the whole test, so on a system that keeps libm elsewhere the checks on the
    // junk file below do not run either.
    if (!QFile::exists(libm))
        GTEST_SKIP() << "no hay libm en " << libm.toStdString();
    const auto notModule = lib.Load(libm);
    ASSERT_TRUE(notModule);
    EXPECT_TRUE(notModule->contains(QStringLiteral("no es un módulo de Teruvo"))) << notModule->toStdString();
    for (const QString& name : TModuleLibrary::ExportNames())
        EXPECT_TRUE(notModule->contains(name)) << name.toStdString();
    // Names can only be looked up in an opened library, so a refusal at that stage has to close it
    // again.
    EXPECT_FALSE(lib.IsLoaded());

    // A file that is no library at all.
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("libroto.so"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Plain text has no library header, so the system loader itself rejects the file, before any
    // entry point is looked up.
    f.write("no soy una biblioteca");
    f.close();
    const auto broken = lib.Load(junk);
    ASSERT_TRUE(broken);
    // Only the beginning is compared, because what follows the colon is the detail of the failure
    // and not fixed text of the host.
    EXPECT_TRUE(broken->startsWith(QStringLiteral("No se pudo cargar el módulo «%1»: ").arg(junk)))
        << broken->toStdString();
    EXPECT_TRUE(TModuleLibrary::ReadVersionRecord(junk).isEmpty());
    EXPECT_TRUE(TModuleLibrary::ReadVersionRecord(libm).isEmpty());
}

TEST(HostValues, CommandLineAndSettingsFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("host.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Commas, quotes and a backslash stay as written.
    f.write(
        "; conexión de demostración\n[conexion]\nalias = demo/nmpasal.db\nusuario=DEMO\nempresa=2\n"
        "espera_maxima_segundos = 5\nparametros=01 \"AND COD_EMPR IN (1,2)\" C:\\x\nregion = en_US\n[otra]\nusuario=NADIE\nclave=secreta\n");
    // Closing flushes the text to disk; the parser opens the file by its path and would otherwise
    // risk reading it incomplete.
    f.close();

    // With no options given, the module path is the default passed as second argument, and the
    // date in the client version comes from the third.
    const auto defaults = ParseHostArguments(Args({}), QStringLiteral("/opt/bin/libnmpasal.so"), Today);
    ASSERT_EQ(defaults.Kind, TParseOutcome::Ok) << defaults.Message.toStdString();
    EXPECT_EQ(defaults.Options.Values.Modulo, QStringLiteral("/opt/bin/libnmpasal.so"));
    EXPECT_EQ(defaults.Options.Values.Protocolo, QStringLiteral("sqlite"));
    EXPECT_EQ(defaults.Options.Values.VersionCliente, QStringLiteral("21.0.1.1;2021-01-28"));
    // Null means the parameter was never given, while an empty string means it was given as empty.
    // The two compare equal as QString, so isNull is the only way to tell them apart.
    EXPECT_TRUE(defaults.Options.Values.Parametros.isNull());
    EXPECT_TRUE(defaults.Options.Screenshot.isEmpty());

    const auto all =
        ParseHostArguments(Args({"--modulo", "m.so", "--protocolo", "postgresql", "--alias", "nomina", "--servidor",
                                 "db.local", "--usuario", "ÑANDÚ", "--empresa", "7",
                                 "--parametros=", "--version-cliente", "5.2;2020-12-31", "--screenshot", "out.png"}),
                           QString(), Today);
    ASSERT_EQ(all.Kind, TParseOutcome::Ok) << all.Message.toStdString();
    const THostValues& v = all.Options.Values;
    EXPECT_EQ(v.Modulo, QStringLiteral("m.so"));
    EXPECT_EQ(v.Protocolo, QStringLiteral("postgresql"));
    EXPECT_EQ(v.Alias, QStringLiteral("nomina"));
    EXPECT_EQ(v.Servidor, QStringLiteral("db.local"));
    EXPECT_EQ(v.Usuario, QStringLiteral("ÑANDÚ"));
    EXPECT_EQ(v.Empresa, QStringLiteral("7"));
    EXPECT_TRUE(v.Parametros.isEmpty());
    // «--parametros=» with nothing after the sign is a deliberate empty value and must not
    // collapse into the null of an omitted option.
    EXPECT_FALSE(v.Parametros.isNull());
    EXPECT_EQ(v.VersionCliente, QStringLiteral("5.2;2020-12-31"));
    EXPECT_EQ(all.Options.Screenshot, QStringLiteral("out.png"));

    // The file fills in, the command line wins, other sections are ignored.
    const auto withFile = ParseHostArguments(Args({"--config", ini.toUtf8().constData(), "--empresa", "3"}),
                                             QStringLiteral("x.so"), Today);
    ASSERT_EQ(withFile.Kind, TParseOutcome::Ok) << withFile.Message.toStdString();
    EXPECT_EQ(withFile.Options.Values.Alias, QStringLiteral("demo/nmpasal.db"));
    EXPECT_EQ(withFile.Options.Values.Usuario, QStringLiteral("DEMO"));
    EXPECT_EQ(withFile.Options.Values.Empresa, QStringLiteral("3"));
    // The value is taken raw. An ordinary INI reader such as QSettings would split it at the comma
    // and treat the backslash as an escape, which would damage the filter text.
    EXPECT_EQ(withFile.Options.Values.Parametros, QStringLiteral("01 \"AND COD_EMPR IN (1,2)\" C:\\x"));
    // A key absent from both the file and the command line keeps its built-in default.
    EXPECT_EQ(withFile.Options.Values.Protocolo, QStringLiteral("sqlite"));
    EXPECT_EQ(withFile.Options.Values.Region, QStringLiteral("en_US"));
    const auto region = ParseHostArguments(Args({"--config", ini.toUtf8().constData(), "--region", "es_CO"}),
                                           QStringLiteral("x.so"), Today);
    // The same precedence holds for the region: the file's en_US gives way to the option's es_CO.
    EXPECT_EQ(region.Options.Values.Region, QStringLiteral("es_CO"));
    EXPECT_TRUE(defaults.Options.Values.Region.isEmpty()) << "no region given: the system's";

    // The region becomes the default locale, which the module's numbers and dates follow.
    const QLocale before;
    UseRegion(QStringLiteral("en_US"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    UseRegion(QString());
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US")) << "an empty region changes nothing";
    // The default locale belongs to the whole process, so the saved one is put back to keep later
    // tests from running under en_US.
    QLocale::setDefault(before);
    // The file writes «espera_maxima_segundos = 5»: spaces around the equals sign are dropped, and
    // the value is kept as text.
    EXPECT_EQ(withFile.Options.Values.EsperaMaxima, QStringLiteral("5"));
    // Another program's section keeps its password to itself: not read, and its owner is warned.
    ASSERT_EQ(withFile.Options.Avisos.size(), 1);
    EXPECT_TRUE(withFile.Options.Avisos[0].startsWith(
        QStringLiteral("Aviso: el archivo de configuración «%1» guarda una contraseña en la sección [otra] (línea 11)")
            .arg(ini)))
        << withFile.Options.Avisos[0].toStdString();
    // The warning says where the password is but never repeats it, since messages may end up on a
    // screen or in a log.
    EXPECT_FALSE(withFile.Options.Avisos[0].contains(QStringLiteral("secreta")));

    // Help is an outcome of its own, neither Ok nor Error, and its text travels in Message. It has
    // to name the environment variable, as the command line refuses passwords.
    const auto help = ParseHostArguments(Args({"--help"}), QString(), Today);
    EXPECT_EQ(help.Kind, TParseOutcome::Help);
    EXPECT_TRUE(help.Message.contains(QStringLiteral("NMPASAL_PASSWORD")));
}

TEST(HostValues, BadInputIsRefusedInSpanish)
{
    QTemporaryDir dir;
    // Returns std::string because Args takes C strings; the caller keeps the string alive while
    // c_str is in use. The QFile closes on return, so the text is on disk before it is parsed.
    auto write = [&](const char* name, const char* text) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path.toStdString();
    };
    // The capital in «Clave» checks that the password key is recognised whatever its case. Inside
    // [conexion] it is an error, unlike the same key in another program's section, which only
    // gives a warning.
    const std::string withPassword = write("clave.ini", "[conexion]\nusuario=DEMO\nClave=secreta\n");
    const std::string unknownKey = write("rara.ini", "[conexion]\nusuaro=DEMO\n");
    const std::string badLine = write("mala.ini", "[conexion]\nusuario\n");
    const std::string badWait = write("espera.ini", "[conexion]\nusuario=DEMO\nespera_maxima_segundos=0\n");

    struct TCase {
        QStringList Args;
        QString Expected;  // the message starts with this
    };
    // The password options are tried with one and two dashes, with a separate value and with «=»,
    // and the message repeats the option as typed. The waiting time is refused at 0, at 3601 and
    // as a word. «--modulo=» replaces the default path with an empty one, which is then reported
    // as missing.
    const std::vector<TCase> cases{
        {Args({"--clave", "secreta"}), QStringLiteral("La contraseña no se acepta en la línea de órdenes (--clave)")},
        {Args({"--password=secreta"}),
         QStringLiteral("La contraseña no se acepta en la línea de órdenes (--password)")},
        {Args({"-clave", "x"}), QStringLiteral("La contraseña no se acepta en la línea de órdenes (-clave)")},
        {Args({"--contraseña", "x"}),
         QStringLiteral("La contraseña no se acepta en la línea de órdenes (--contraseña)")},
        {Args({"--config", withPassword.c_str()}),
         QStringLiteral("El archivo de configuración «%1» guarda una contraseña (línea 3)")
             .arg(QString::fromStdString(withPassword))},
        {Args({"--config", unknownKey.c_str()}),
         QStringLiteral("Archivo de configuración «%1», línea 2: clave desconocida «usuaro»")
             .arg(QString::fromStdString(unknownKey))},
        {Args({"--config", badLine.c_str()}),
         QStringLiteral("Archivo de configuración «%1», línea 2: se esperaba clave=valor")
             .arg(QString::fromStdString(badLine))},
        {Args({"--config", badWait.c_str()}),
         QStringLiteral("Archivo de configuración «%1», línea 3: el valor «0» de espera_maxima_segundos no es válido")
             .arg(QString::fromStdString(badWait))},
        {Args({"--espera_maxima_segundos", "treinta"}),
         QStringLiteral("En --espera_maxima_segundos, el valor «treinta» de espera_maxima_segundos no es válido")},
        {Args({"--espera_maxima_segundos", "3601"}),
         QStringLiteral("En --espera_maxima_segundos, el valor «3601» de espera_maxima_segundos no es válido")},
        {Args({"--config", "/no/existe.ini"}),
         QStringLiteral("No existe el archivo de configuración «/no/existe.ini».")},
        {Args({"--usuaro", "DEMO"}), QStringLiteral("Opción desconocida: usuaro.")},
        {Args({"--alias"}), QStringLiteral("Falta el valor de la opción --alias.")},
        {Args({"sobrante"}), QStringLiteral("Argumento no reconocido: «sobrante».")},
        {Args({"--modulo="}), QStringLiteral("Falta la ruta del módulo (--modulo).")},
        {Args({"--region", "marciano"}),
         QStringLiteral("No se conoce la región «marciano». Escriba el idioma y el país, por ejemplo es_CO o en_US.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        // A default module path is supplied so that no case fails merely for lacking one, which
        // would hide the error it is meant to trigger.
        const auto r = ParseHostArguments(c.Args, QStringLiteral("libnmpasal.so"), Today);
        ASSERT_EQ(r.Kind, TParseOutcome::Error);
        EXPECT_TRUE(r.Message.startsWith(c.Expected)) << r.Message.toStdString();
        // Applied to every case, though it matters for those whose arguments or file hold
        // «secreta»: an error message must not echo the rejected password.
        EXPECT_FALSE(r.Message.contains(QStringLiteral("secreta")));
    }
}

// Taking the password also removes the variable, so child processes and later reads do not find
// it. The second call gives nullopt, not an empty string, so an absent password stays distinct
// from an empty one.
TEST(HostValues, PasswordFromEnvironmentIsTakenOnce)
{
    qputenv(PasswordVariable, "s3creta");
    EXPECT_EQ(TakePasswordFromEnvironment(), QStringLiteral("s3creta"));
    EXPECT_FALSE(qEnvironmentVariableIsSet(PasswordVariable));
    EXPECT_EQ(TakePasswordFromEnvironment(), std::nullopt);
}

TEST(LoginDialog, HidesThePasswordAndHandsItOverOnce)
{
    TLoginDialog d(QStringLiteral("DEMO"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Ingreso"));
    EXPECT_EQ(d.UsuarioEdit()->text(), QStringLiteral("DEMO"));
    EXPECT_EQ(d.ClaveEdit()->echoMode(), QLineEdit::Password);
    d.show();
    // The trailing space is part of the password: TakeClave must return it untrimmed.
    QTest::keyClicks(d.ClaveEdit(), QStringLiteral("clave "));
    d.ClaveEdit()->insert(QStringLiteral("ñ"));
    // displayText is what the field paints, which in password mode is mask characters, whereas
    // text still holds the real value.
    EXPECT_NE(d.ClaveEdit()->displayText(), QStringLiteral("clave ñ"));
    EXPECT_EQ(d.TakeClave(), QStringLiteral("clave ñ"));
    // Handing the password over empties the field, so the dialog keeps no readable copy in it.
    EXPECT_TRUE(d.ClaveEdit()->text().isEmpty());
}

// Follows each value from the host's structure to what the module recorded. The four cases cover
// null, empty, blank and quoted parameters, which must all arrive unchanged, with null still
// marked as null.
TEST(ModuleHost, ValuesReachTheModule)
{
    TFakeModule fake;
    ASSERT_TRUE(fake.Record);
    struct TCase {
        QString Parametros;
        bool Null;
    };
    const std::vector<TCase> cases{{QString(), true},
                                   {QStringLiteral(""), false},
                                   {QStringLiteral("  "), false},
                                   {QStringLiteral("01 \"AND COD_EMPR = 1\""), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Parametros.toStdString());
        // Declared before the host that points to it, so it is destroyed after the host.
        TModuleArea area;
        TModuleHost host(&area);
        ASSERT_TRUE(host.Load(fake.Path()));
        THostValues v = SampleValues();
        v.Parametros = c.Parametros;
        // A value the host would not send: finding 0 afterwards proves the call really passed the
        // argument, and that it is not left over from the previous case.
        fake.Record->Reserved = -1;
        QString password = QStringLiteral("contraseña ñ");
        ASSERT_TRUE(host.Open(v, password)) << host.Errors().join(u'\n').toStdString();
        // Open takes the password by reference and clears the caller's copy. The module's own
        // record shows it still received the full text.
        EXPECT_TRUE(password.isEmpty());
        const TFakeModuleRecord& r = *fake.Record;
        EXPECT_EQ(r.Reserved, 0);
        EXPECT_EQ(r.Protocolo, v.Protocolo);
        EXPECT_EQ(r.Alias, v.Alias);
        EXPECT_EQ(r.Servidor, v.Servidor);
        EXPECT_EQ(r.Usuario, v.Usuario);
        EXPECT_EQ(r.Clave, QStringLiteral("contraseña ñ"));
        EXPECT_EQ(r.Empresa, v.Empresa);
        EXPECT_EQ(r.Parametros, c.Parametros);
        // The comparison above cannot tell null from empty, since QString treats them as equal, so
        // the module records separately whether it received null.
        EXPECT_EQ(r.ParametrosNull, c.Null);
        EXPECT_EQ(r.Version, v.VersionCliente);
        host.Unload();
    }
    // One load and one unload for each of the four cases. The totals survive the host's unloads
    // because this test's own reference keeps the library and its record in memory.
    EXPECT_EQ(fake.Record->LoadCalls, 4);
    EXPECT_EQ(fake.Record->UnloadCalls, 4);
}

TEST(HostWindow, EmbedsResizesAndClosesOnce)
{
    TFakeModule fake;
    ASSERT_TRUE(fake.Record);
    // Lives outside the block so that it can be compared after both the window and the library are
    // gone.
    QString description;
    {
        THostWindow w;
        w.resize(730, 600);
        ASSERT_TRUE(w.Host().Load(fake.Path()));
        QString password = QStringLiteral("x");
        ASSERT_TRUE(w.Host().Open(SampleValues(), password)) << w.Host().Errors().join(u'\n').toStdString();
        // Called after Open, once the module's description can be known; the title checked below
        // is built from it.
        w.UpdateCaption();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

        // The handle designated the fixture's form, which now lives inside the host's area.
        QWidget* form = fake.Record->Form;
        ASSERT_NE(form, nullptr);
        EXPECT_NE(fake.Record->Handle, 0u);
        EXPECT_EQ(form, w.Host().ModuleWidget());
        EXPECT_EQ(form->parentWidget(), w.Area());
        // Once embedded, the form must be a plain child widget. Keeping a window type would leave
        // it floating as a separate window even with a parent.
        EXPECT_EQ(form->windowType(), Qt::Widget);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->window(), &w);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Teruvo - Anfitrión: módulo de prueba"));

        // The host's size reaches the module, and the module sizes its form with it.
        ASSERT_FALSE(fake.Record->Resizes.isEmpty());
        EXPECT_EQ(fake.Record->Resizes.last(), w.Area()->size());
        EXPECT_EQ(form->size(), w.Area()->size());
        w.resize(900, 700);
        // The new size reaches the area through Qt's events, so the comparison is retried until it
        // holds or times out.
        QTRY_COMPARE(fake.Record->Resizes.last(), w.Area()->size());
        // Guards against a false pass: if the area had stayed at the size it had in the 730-wide
        // window, module and area would still agree with each other.
        EXPECT_GT(w.Area()->width(), 800);
        EXPECT_EQ(form->size(), w.Area()->size());

        const QString about = w.AboutText();
        EXPECT_TRUE(about.contains(QStringLiteral("Identificador de clase: {6F1C2E1A-0B7D-4C55-9E2A-3D5B7A9C1E00}")))
            << about.toStdString();
        EXPECT_TRUE(about.contains(QStringLiteral("Nombre: Prueba.Anfitrion")));
        EXPECT_TRUE(about.contains(QStringLiteral("Versión: 9.8.7.6")));
        EXPECT_TRUE(about.contains(QStringLiteral("Token de clave pública: 0123456789abcdef")));

        w.close();
        // Closing the window is enough to unload the module; nothing here has called Unload yet.
        EXPECT_EQ(fake.Record->UnloadCalls, 1);
        EXPECT_FALSE(w.Host().Library().IsLoaded());
        EXPECT_EQ(w.Host().ModuleWidget(), nullptr);
        const int resizes = int(fake.Record->Resizes.size());
        // Unload may be called again after closing and must do nothing, and the resize that
        // follows must not reach entry points that are no longer valid. Both counts are compared
        // to prove it.
        w.Host().Unload();
        w.resize(500, 400);
        QApplication::processEvents();
        EXPECT_EQ(fake.Record->UnloadCalls, 1);
        EXPECT_EQ(int(fake.Record->Resizes.size()), resizes);
        // Read after the unload on purpose: the description must not depend on the module still
        // being loaded.
        description = w.Host().ModuleDescription();
    }
    // The host let go of the library: once our own reference goes, it is unloaded.
    EXPECT_TRUE(fake.UnloadedAfterRelease());
    EXPECT_EQ(description, QStringLiteral("Anfitrión: módulo de prueba"));
}

// The module's Ayuda joins the host's: its guide comes first, then the host's About, and goes with
// the module.
TEST(HostWindow, TheModulesAyudaJoinsTheHosts)
{
    THostWindow w;
    QWidget form;
    auto* bar = new QMenuBar(&form);
    // The mnemonic mark is placed inside the word, so merging has to recognise the title as
    // «Ayuda» with the ampersand left out.
    QAction* guia = bar->addMenu(QStringLiteral("A&yuda"))->addAction(QStringLiteral("&Guía del auxiliar"));
    w.MergeModuleMenus(&form);

    QList<QMenu*> ayudas;
    for (QAction* a : w.menuBar()->actions())
        if (a->menu() && a->text().remove(u'&') == QStringLiteral("Ayuda"))
            ayudas << a->menu();
    ASSERT_EQ(ayudas.size(), 1) << "one Ayuda menu";
    const QList<QAction*> entradas = ayudas[0]->actions();
    // The guide, a separator and the host's About: the separator is added by the merge, to keep
    // the two programs' entries apart.
    ASSERT_EQ(entradas.size(), 3);
    // It is the same action object, not a copy, so choosing it in the host's menu triggers what
    // the module connected to it.
    EXPECT_EQ(entradas[0], guia);
    EXPECT_TRUE(entradas[1]->isSeparator());
    EXPECT_EQ(entradas[2], w.AboutAction());

    // Unmerging comes before the module's bar is deleted, while its actions still exist and can be
    // taken out of the host's menu. The separator has to go too, leaving About alone.
    w.UnmergeModuleMenus();
    delete bar;  // the module's menus go with its form
    EXPECT_EQ(ayudas[0]->actions(), QList<QAction*>{w.AboutAction()});
}

// The bare module has no version record, so the description comes from the form's title. It is
// read only after closing and compared once the library is gone, which catches a string that still
// points into the module.
TEST(HostWindow, WithoutAVersionRecordTheFormCaptionNamesTheModule)
{
    TFakeModule fake(QStringLiteral(NMPASAL_FAKE_MODULE_BARE));
    ASSERT_TRUE(fake.Record);
    QString description;
    {
        THostWindow w;
        ASSERT_TRUE(w.Host().Load(fake.Path()));
        QString password;
        ASSERT_TRUE(w.Host().Open(SampleValues(), password));
        w.UpdateCaption();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Teruvo - Módulo de prueba"));
        w.close();
        description = w.Host().ModuleDescription();
    }
    // The caption is a literal in the module's memory; what the host kept must outlive dlclose.
    ASSERT_TRUE(fake.UnloadedAfterRelease());
    EXPECT_EQ(description, QStringLiteral("Módulo de prueba"));
}

TEST(ModuleHost, FailedOpeningsBecomeMessages)
{
    TFakeModule fake;
    ASSERT_TRUE(fake.Record);
    struct TCase {
        TFakeModuleRecord::TMode Mode;
        QString Message;
    };
    // Three ways to fail: an exception with a message, something thrown that carries none, and a
    // normal return without a window. Each must become readable text, with no exception escaping
    // to the host.
    const std::vector<TCase> cases{
        {TFakeModuleRecord::Throw,
         QStringLiteral("No se pudo abrir el módulo:\n") + QString::fromUtf8(FakeModuleOpenError)},
        {TFakeModuleRecord::ThrowUnknown,
         QStringLiteral("No se pudo abrir el módulo:\nEl módulo terminó con un error desconocido.")},
        {TFakeModuleRecord::ReturnZero, QStringLiteral("El módulo se abrió pero no devolvió ninguna ventana.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        *fake.Record = TFakeModuleRecord{};
        // Set after the record is reset, because the reset also clears the mode.
        fake.Record->Mode = c.Mode;
        THostWindow w;
        QStringList shown;
        w.Host().SetPresenter([&](const QString& m) { shown << m; });
        ASSERT_TRUE(w.Host().Load(fake.Path()));
        QString password = QStringLiteral("x");
        EXPECT_FALSE(w.Host().Open(SampleValues(), password));
        // The password is wiped on a failed opening as well, so a retry needs it supplied again.
        EXPECT_TRUE(password.isEmpty());
        EXPECT_EQ(shown, QStringList{c.Message});
        // The presenter shows each message as it happens and Errors keeps it for later; both must
        // hold exactly one entry.
        EXPECT_EQ(w.Host().Errors(), shown);
        EXPECT_FALSE(w.Host().IsOpen());
        EXPECT_EQ(w.Host().ModuleWidget(), nullptr);
        // What the failed opening created is still the module's to free: KOpUnLoadDll runs once.
        w.Host().Unload();
        w.Host().Unload();
        EXPECT_EQ(fake.Record->UnloadCalls, 1);
        EXPECT_FALSE(w.Host().Library().IsLoaded());
    }
}

// A module that fails on each resize would otherwise flood the user with messages while the window
// is dragged.
TEST(ModuleHost, ResizeErrorsAreShownOncePerFailure)
{
    TFakeModule fake;
    ASSERT_TRUE(fake.Record);
    fake.Record->Mode = TFakeModuleRecord::ThrowOnResize;
    THostWindow w;
    QStringList shown;
    w.Host().SetPresenter([&](const QString& m) { shown << m; });
    w.resize(730, 600);
    ASSERT_TRUE(w.Host().Load(fake.Path()));
    QString password;
    // A failing resize does not count as a failed opening: Open still succeeds in this mode.
    ASSERT_TRUE(w.Host().Open(SampleValues(), password));
    w.show();
    for (int i = 0; i < 5; ++i) {
        // Widths run from 600 to 680 in steps of 20, all different, because setting an unchanged
        // size produces no resize event.
        w.resize(600 + 20 * i, 500);
        QApplication::processEvents();
    }
    QTRY_COMPARE(shown.size(), 1);
    // The module is still told of each new size after its first error; only the repeated message
    // is held back.
    EXPECT_GE(fake.Record->Resizes.size(), 5);
    EXPECT_EQ(shown.first(),
              QStringLiteral("El módulo no pudo cambiar de tamaño:\n") + QString::fromUtf8(FakeModuleResizeError));
    EXPECT_TRUE(w.Host().IsOpen());
    w.close();
    EXPECT_EQ(fake.Record->UnloadCalls, 1);
}

TEST(ModuleHost, KeepsLoadedAModuleWhoseFormOutlivesItsUnload)
{
    // A copy of its own, so that leaving it loaded does not touch the other tests' instance.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("libnmpasal_conservado.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NMPASAL_FAKE_MODULE), copy));
    TFakeModule fake(copy);
    ASSERT_TRUE(fake.Record);
    fake.Record->Mode = TFakeModuleRecord::KeepWindow;
    // A QPointer turns null if the form is deleted, so the check after the block can tell a
    // surviving form from a dangling pointer.
    QPointer<QWidget> form;
    {
        THostWindow w;
        ASSERT_TRUE(w.Host().Load(copy));
        QString password;
        ASSERT_TRUE(w.Host().Open(SampleValues(), password));
        form = w.Host().ModuleWidget();
        w.show();
        w.close();
        EXPECT_EQ(fake.Record->UnloadCalls, 1);
        ASSERT_FALSE(w.Host().Errors().isEmpty());
        // The last error is the one checked, since the complaint arises during the unload.
        EXPECT_EQ(w.Host().Errors().last(),
                  QStringLiteral(
                      "El módulo no liberó su ventana al cerrarse; queda en memoria hasta que termine el programa."));
    }
    // The form left the host's window before it went, and its code is still there.
    ASSERT_TRUE(form);
    // A form still parented to the host would be deleted along with the window, so the host has to
    // detach it before being destroyed.
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_FALSE(form->isVisible());
    // Here the host keeps its reference to the library on purpose. Unloading it would unmap code
    // that the surviving form still needs.
    EXPECT_FALSE(fake.UnloadedAfterRelease());
    form->repaint();
}

// Each row gives the passwords typed and the expected counts. In «tres veces mal» the good fourth
// password is never requested. In «se rinde» the second window is cancelled, so there are two
// requests but only one load: the module is loaded after an answer, not before.
TEST(HostWindow, LoginIsAskedAgainWhileRefusedThreeTimesAtMost)
{
    struct TCase {
        const char* Name;
        QStringList Typed;  // one password per login window; past the end the user cancels
        bool Opened;
        int Asked;
        int Loads;
    };
    const QString good = QString::fromLatin1(FakeModuleGoodClave);
    const std::vector<TCase> cases{
        {"a la primera", {good}, true, 1, 1},
        {"a la tercera", {QStringLiteral("mala"), QStringLiteral("otra"), good}, true, 3, 3},
        {"tres veces mal", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), good}, false, 3, 3},
        {"se rinde", {QStringLiteral("mala")}, false, 2, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeModule fake;
        ASSERT_NE(fake.Record, nullptr);
        fake.Record->Mode = TFakeModuleRecord::CheckClave;
        THostWindow window;
        THostValues values = SampleValues();
        values.Modulo = fake.Path();
        QStringList refusals;
        int asked = 0;
        // The nullopt says that no password came from the environment, so the first one has to be
        // asked for.
        const bool opened =
            OpenWithLogin(window.Host(), values, std::nullopt, [&](const QString& usuario, const QString& refusal) {
                EXPECT_EQ(usuario, QStringLiteral("DEMO"));
                refusals << refusal;
                std::optional<TLoginAnswer> a;
                if (asked < c.Typed.size())
                    a = TLoginAnswer{QStringLiteral("DEMO"), c.Typed[asked]};
                // Counts cancelled windows too, as it runs whether or not an answer was prepared.
                ++asked;
                return a;
            });
        EXPECT_EQ(opened, c.Opened);
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(fake.Record->LoadCalls, c.Loads);
        // The first request carries no refusal text; later ones pass on why the previous try
        // failed.
        EXPECT_EQ(refusals.value(0), QString());
        for (int i = 1; i < refusals.size(); ++i)
            EXPECT_TRUE(refusals[i].contains(QStringLiteral("Usuario o contraseña incorrectos")))
                << refusals[i].toStdString();
        // Every refused opening was closed again before the next one.
        EXPECT_EQ(fake.Record->UnloadCalls, c.Opened ? c.Loads - 1 : c.Loads);
        // After a success the last opening is still loaded: «a la tercera» has three loads and two
        // unloads up to here, and this call makes the third.
        window.Host().Unload();
    }
}

TEST(HostWindow, APasswordFromTheEnvironmentIsTriedOnceAndOtherFailuresAreNotRetried)
{
    TFakeModule fake;
    ASSERT_NE(fake.Record, nullptr);
    fake.Record->Mode = TFakeModuleRecord::CheckClave;
    THostWindow window;
    THostValues values = SampleValues();
    values.Modulo = fake.Path();
    int asked = 0;
    // It always answers, and always with a wrong password, so any retry would show up in the count
    // instead of ending in a cancellation.
    auto ask = [&](const QString&, const QString&) {
        ++asked;
        return std::optional<TLoginAnswer>(TLoginAnswer{QStringLiteral("DEMO"), QStringLiteral("mala")});
    };
    EXPECT_FALSE(OpenWithLogin(window.Host(), values, QStringLiteral("mala"), ask));
    // A refused password from the environment ends the attempt after one load, without falling
    // back to the login window.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(fake.Record->LoadCalls, 1);

    fake.Record->Mode = TFakeModuleRecord::Throw;  // not a refused login: no second window
    EXPECT_FALSE(OpenWithLogin(window.Host(), values, std::nullopt, ask));
    // The single request is the initial one of the second call. The module then fails for another
    // reason, and asking for the password again would not help.
    EXPECT_EQ(asked, 1);
}

TEST(LoginDialog, ShowsWhyTheLastTryWasRefused)
{
    TLoginDialog login(QStringLiteral("DEMO"));
    // isHidden is used because this dialog is never shown: isVisible would be false for the label
    // in either state.
    EXPECT_TRUE(login.ErrorLabel()->isHidden());
    login.ClaveEdit()->setText(QStringLiteral("mala"));
    login.SetError(QStringLiteral("No se pudo abrir el módulo:\nUsuario o contraseña incorrectos"));
    EXPECT_FALSE(login.ErrorLabel()->isHidden());
    // The heading before the line break is dropped, and a full stop and an invitation to retry are
    // added to the module's own reason.
    EXPECT_EQ(login.ErrorLabel()->text(), QStringLiteral("Usuario o contraseña incorrectos. Inténtelo de nuevo."));
    // The rejected password is removed, so the next try starts from an empty field.
    EXPECT_TRUE(login.ClaveEdit()->text().isEmpty());
    // Screen readers announce these names, so they must identify each field in words.
    EXPECT_EQ(login.UsuarioEdit()->accessibleName(), QStringLiteral("Usuario"));
    EXPECT_EQ(login.ClaveEdit()->accessibleName(), QStringLiteral("Contraseña"));
}
