// nmpasal-report run as a scheduler runs it, over the real server on both engines: the same
// pages as the form's own export, one file per company or one for all, the exit codes and
// their messages, the progress, and the password typed on a terminal.
#include "fixtures/LeerHoja.h"
#include "fixtures/ModuleFixture.h"
#include "form/UNmPasalHoja.h"
#include "suite/KGrid.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// One run of the command as Correr saw it. The two streams are kept apart because the tests look
// for messages, progress and silence on the error stream alone.
struct TCorrida {
    int Codigo = -1;
    // True after a crash, and also after Correr kills a run that took more than two minutes.
    bool Caida = false;
    QString Salida;
    QString Errores;
};

// Lets pdftotext write to its standard output ("-") and returns that. A failed reading gives a
// marker that carries the path instead of an empty string, so two failed readings of different
// files never compare equal.
QString Texto(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext falló con %1>").arg(pdf);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The moment of printing differs between two runs; everything else must not.
QString SinMomento(QString t, bool sinPagina = false)
{
    // The label is captured and put back, and only the run of non-blank characters after it is
    // masked: "Fecha: 01/02/2021" becomes "Fecha: -". Both patterns are static, so they are
    // compiled once.
    static const QRegularExpression momento(QStringLiteral("(Fecha|Hora): \\S+"));
    static const QRegularExpression pagina(QStringLiteral("Página: \\d+"));
    t.replace(momento, QStringLiteral("\\1: -"));
    // Page numbers are masked only for a joined file: its fourth page is page 1 of the second
    // company's own export.
    if (sinPagina)
        t.replace(pagina, QStringLiteral("Página: -"));
    return t;
}

// One entry per record block (the page header and footer texts in between go with the block
// before them), so a difference names the record it is in.
QStringList Registros(const QString& texto) { return texto.split(QStringLiteral("Grupo de Nómina")); }

// Fixture for the runs of the command. Each test gets a freshly filled database and an empty
// output folder; Correr runs the command, and ExportarDesdeLaForma gives the text it is compared
// with.
class ReportCommand : public TModuleTest {
protected:
    void SetUp() override
    {
        TModuleTest::SetUp();
        // A skip or a fatal failure inside the base SetUp only returns from that function, so it
        // has to be looked for here before touching a database that may not be there.
        if (IsSkipped() || HasFailure())
            return;
        // Rows that company 2's records refer to: site 4, group 1 and concept 110. Muchos uses the
        // same three codes.
        Exec(QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 4, 'Sede Palmira'), (2, 4, 'Sede Yumbo')"));
        Exec(QStringLiteral("INSERT INTO NM_GRUNO VALUES (2, 1, 'Planta')"));
        Exec(QStringLiteral("INSERT INTO NM_CONCE VALUES (2, 110, 'Auxilio de alimentación')"));
        // Nine blocks for company 1 (three pages), two for company 2, with every residence case.
        for (int i = 0; i < 9; ++i)
            InsertPasal(1, 2, i % 2 ? 4 : 3, QStringLiteral("2021-0%1-01").arg(i + 1), 4500.5 + i,
                        i % 3 ? QStringLiteral("NOCTUR") : QString());
        // The loop gave amounts 4500.5 to 4508.5, so this changes the six records from 4503.5 up,
        // and the next update changes the three from 4506.5 up. The first three keep what
        // InsertPasal wrote.
        Exec(QStringLiteral(
            "UPDATE NM_PASAL SET VAL_SREM = 'S', PAI_SREM = 169, DTO_SREM = 5, MPI_SREM = 360 WHERE VAL_SUBS > 4503"));
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SRFA = 'N' WHERE VAL_SUBS > 4506"));
        // Company 2 goes in after the updates on purpose: 7000 and 7100 would match both
        // conditions, which name no company.
        InsertPasal(2, 1, 4, QStringLiteral("2022-03-01"), 7000, QString());
        InsertPasal(2, 1, 4, QStringLiteral("2022-04-01"), 7100, QString());
    }

    // Runs the command to its end and collects the result. The password travels only in the
    // environment; a null clave leaves the variable out altogether, which is how the case without
    // a password is made, while an empty one that is not null would set it to nothing.
    TCorrida Correr(const QStringList& args, const QString& clave)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the command picks the platform itself
        // With no display to reach, the command has to manage as it would under a scheduler.
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A value left in the tester's own environment would otherwise stand in for the missing
        // password.
        e.remove(QStringLiteral("NMPASAL_PASSWORD"));
        e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // no system region: es_CO, as the tests' form
        // Settings are looked for under the test's own folder, so those of the person running the
        // tests cannot change the result.
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("config")));
        if (!clave.isNull())
            e.insert(QStringLiteral("NMPASAL_PASSWORD"), clave);
        QProcess p;
        p.setProcessEnvironment(e);
        // Relative names such as "uno.pdf" or "mes/enero" therefore land in FSalida, where the
        // tests look for them.
        p.setWorkingDirectory(FSalida.path());
        p.start(QStringLiteral(NMPASAL_REPORT_EXE), args);
        // Standard input is at its end from the start, so a command that tried to read an answer
        // would get none instead of waiting for the time limit.
        p.closeWriteChannel();
        TCorrida r;
        if (!p.waitForFinished(120000)) {
            // The second wait lets the killed process finish, so that its exit status and last
            // output can be read below.
            p.kill();
            p.waitForFinished();
        }
        r.Caida = p.exitStatus() != QProcess::NormalExit;
        r.Codigo = p.exitCode();
        r.Salida = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.Errores = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // Connection options for the current engine, returned by value so that each test can append
    // its own. The password is not among them: it goes to Correr as a separate argument.
    QStringList Conexion() const
    {
        const TServerLogin l = Login();
        QStringList a{QStringLiteral("--protocolo"), l.Protocol, QStringLiteral("--alias"), l.Alias,
                      QStringLiteral("--usuario"),   l.User};
        // An empty server leaves the option out, rather than passing an empty value for it.
        if (!l.Server.isEmpty())
            a << QStringLiteral("--servidor") << l.Server;
        return a;
    }

    // The form's own export of one company, as a clerk gets it from the preview.
    QString ExportarDesdeLaForma(int empresa)
    {
        // The company has to be selected before the report is prepared, and the report prepared
        // before it is exported. Callers run Create() first, so that there is a form to ask.
        F().SeleccionarEmpresa(empresa);
        const QString pdf = FSalida.filePath(QStringLiteral("forma-%1.pdf").arg(empresa));
        D().frxReporte->PrepareReport(true);
        D().frxReporte->ExportToPdf(pdf);
        return Texto(pdf);
    }

    // A settings file that keeps a password: refused whole.
    QString ConClave()
    {
        // Kept in FDir and not in FSalida, because the test of failures lists FSalida and expects
        // a single file there.
        const QString f = FDir.filePath(QStringLiteral("con-clave.ini"));
        // Closed, and so written out, when the function returns, before the command opens it.
        QFile ini(f);
        if (ini.open(QIODevice::WriteOnly | QIODevice::Text))
            ini.write(QStringLiteral("[conexion]\nalias=%1\nusuario=%2\nclave=%3\n")
                          .arg(Login().Alias, Login().User, Login().Password)
                          .toUtf8());
        return f;
    }

    // Working folder of every run and home of the files to compare. GoogleTest builds a new
    // fixture object for each test, so no file passes from one test to the next.
    QTemporaryDir FSalida;
};

TEST_P(ReportCommand, WritesTheFormsReportForEachCompanyAndForAllInOne)
{
    Create();
    const QString forma1 = ExportarDesdeLaForma(1), forma2 = ExportarDesdeLaForma(2);
    // Checks the reference itself first: if the form's export were empty or unreadable, comparing
    // against it would prove nothing.
    ASSERT_TRUE(forma1.contains(u"Sede Palmira") && forma1.contains(u"Itagüí") && forma2.contains(u"Textiles Andinos"))
        << forma1.toStdString();
    // Splitting gives one entry more than there are blocks: the text before the first one, then
    // nine.
    ASSERT_EQ(Registros(forma1).size(), 10);

    // One company, by its initials, to a file.
    TCorrida r = Correr(Conexion() << QStringLiteral("--empresa") << QStringLiteral("adv") << QStringLiteral("--pdf")
                                   << QStringLiteral("uno.pdf"),
                        Login().Password);
    // Looked at before the exit code, which means nothing when the process did not end normally.
    ASSERT_FALSE(r.Caida) << r.Errores.toStdString();
    ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    // Text is compared, not bytes, so the moment of printing can be masked on both sides.
    EXPECT_EQ(Registros(SinMomento(Texto(FSalida.filePath(QStringLiteral("uno.pdf"))))), Registros(SinMomento(forma1)));
    // Progress off a terminal: plain lines, no bar drawn over itself.
    EXPECT_TRUE(r.Errores.contains(u"Empresa 1 (Alimentos del Valle S.A.): 9 registros")) << r.Errores.toStdString();
    EXPECT_TRUE(r.Errores.contains(u"9 de 9 registros, 3 páginas")) << r.Errores.toStdString();
    EXPECT_TRUE(r.Errores.contains(u"Escrito «uno.pdf»: 3 páginas")) << r.Errores.toStdString();
    // A carriage return is what redraws the bar on a terminal, so there must be none here.
    EXPECT_FALSE(r.Errores.contains(u'\r'));

    // The host's settings file gives the connection and the company; the command line only the file.
    {
        const TServerLogin l = Login();
        // The block closes the file, which writes it out, before the command reads it.
        QFile ini(FSalida.filePath(QStringLiteral("conexion.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Text));
        // The four values go in through a single arg() call, so a "%" sequence inside one of them
        // is not taken for a place to fill. The modulo path leads nowhere, and the run must still
        // end with 0.
        ini.write(QStringLiteral(
                      "[conexion]\nprotocolo=%1\nalias=%2\nservidor=%3\nusuario=%4\nempresa=2\nmodulo=/no/se/usa.so\n")
                      .arg(l.Protocol, l.Alias, l.Server, l.User)
                      .toUtf8());
    }
    r = Correr({QStringLiteral("--config"), QStringLiteral("conexion.ini"), QStringLiteral("--pdf"),
                QStringLiteral("dos.pdf")},
               Login().Password);
    ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    EXPECT_EQ(Registros(SinMomento(Texto(FSalida.filePath(QStringLiteral("dos.pdf"))))), Registros(SinMomento(forma2)));

    // All companies, one file each in a folder that did not exist, and nothing said.
    r = Correr(Conexion() << QStringLiteral("--todas") << QStringLiteral("--pdf") << QStringLiteral("mes/enero")
                          << QStringLiteral("--silencioso"),
               Login().Password);
    ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    EXPECT_EQ(r.Errores, QString());
    // entryList sorts by name, so the order is fixed. The exact list also shows that no temporary
    // or extra file stayed in the folder.
    EXPECT_EQ(QDir(FSalida.filePath(QStringLiteral("mes/enero"))).entryList(QDir::Files),
              QStringList({QStringLiteral("nmpasal-1.pdf"), QStringLiteral("nmpasal-2.pdf")}));
    EXPECT_EQ(Registros(SinMomento(Texto(FSalida.filePath(QStringLiteral("mes/enero/nmpasal-1.pdf"))))),
              Registros(SinMomento(forma1)));
    EXPECT_EQ(Registros(SinMomento(Texto(FSalida.filePath(QStringLiteral("mes/enero/nmpasal-2.pdf"))))),
              Registros(SinMomento(forma2)));

    // Both in one file: the second company's pages follow the first's, numbered on.
    r = Correr(Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--empresa")
                          << QStringLiteral("2") << QStringLiteral("--unir") << QStringLiteral("--pdf")
                          << QStringLiteral("junto.pdf"),
               Login().Password);
    ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    const QString junto = Texto(FSalida.filePath(QStringLiteral("junto.pdf")));
    // Joining the two texts puts the second company's page header into the last entry of the
    // first, just as in the joined file, so both sides split into 12 entries: 1 + 9 + 2.
    EXPECT_EQ(Registros(SinMomento(junto, true)), Registros(SinMomento(forma1 + forma2, true)));
    // The comparison above masks page numbers, so the numbering is checked here: three pages of
    // company 1, then company 2's single page as the fourth.
    EXPECT_TRUE(junto.contains(u"Página: 4"));
    EXPECT_TRUE(r.Errores.contains(u"Escrito «junto.pdf»: 4 páginas")) << r.Errores.toStdString();
}

// The list to a spreadsheet: the form's export of each company, cell for cell as openpyxl and
// Python's csv read them; joined, the companies one after another, each row with its company.
TEST_P(ReportCommand, WritesTheFormsSpreadsheetForEachCompanyAndForAllInOne)
{
    Create();
    // A sheet's rows as a JSON array, each row an array of cells. If the result has no "filas",
    // this gives an empty array, which is why the sizes are asserted before anything is compared.
    auto filas = [](const QString& archivo) { return LeerHoja(archivo).value(QStringLiteral("filas")).toArray(); };
    QHash<QString, QJsonArray> forma;  // "1.xlsx", "2.csv": the form's own export
    for (int empresa : {1, 2}) {
        F().SeleccionarEmpresa(empresa);
        // Each format is compared with the form's export in that same format, never xlsx with csv,
        // since a cell may read as a number in one and as text in the other.
        for (const char* ext : {"xlsx", "csv"}) {
            const QString nombre = QStringLiteral("%1.%2").arg(empresa).arg(QLatin1String(ext));
            const QString archivo = FSalida.filePath(QStringLiteral("forma-") + nombre);
            // GuardarHoja supplies the format and the open device; the callback only writes the
            // form's grid to them.
            GuardarHoja(archivo, [&](TFormatoHoja formato, QIODevice& out) {
                return EscribirGrid(F().DBGFrm, HojaNmPasal(), formato, out);
            });
            forma[nombre] = filas(archivo);
        }
    }
    ASSERT_EQ(forma[QStringLiteral("1.xlsx")].size(), 10);  // the titles and nine records
    ASSERT_EQ(forma[QStringLiteral("2.csv")].size(), 3);

    TCorrida r = Correr(Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--xlsx")
                                   << QStringLiteral("uno.xlsx"),
                        Login().Password);
    ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    EXPECT_EQ(filas(FSalida.filePath(QStringLiteral("uno.xlsx"))), forma[QStringLiteral("1.xlsx")]);
    // The message counts records and leaves out the title row: 9, though the sheet has 10 rows.
    EXPECT_TRUE(r.Errores.contains(u"Escrito «uno.xlsx»: 9 registros")) << r.Errores.toStdString();

    r = Correr(Conexion() << QStringLiteral("--todas") << QStringLiteral("--csv") << QStringLiteral("mes")
                          << QStringLiteral("--silencioso"),
               Login().Password);
    ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    EXPECT_EQ(QDir(FSalida.filePath(QStringLiteral("mes"))).entryList(QDir::Files),
              QStringList({QStringLiteral("nmpasal-1.csv"), QStringLiteral("nmpasal-2.csv")}));
    for (int empresa : {1, 2})
        EXPECT_EQ(filas(FSalida.filePath(QStringLiteral("mes/nmpasal-%1.csv").arg(empresa))),
                  forma[QStringLiteral("%1.csv").arg(empresa)]);

    for (const char* ext : {"xlsx", "csv"}) {
        const QString junto = QStringLiteral("junto.") + QLatin1String(ext);
        // The + binds tighter than <<, so "--" and the extension are appended as one argument,
        // "--xlsx" or "--csv".
        r = Correr(Conexion() << QStringLiteral("--todas") << QStringLiteral("--unir")
                              << QStringLiteral("--") + QLatin1String(ext) << junto,
                   Login().Password);
        ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
        const QJsonArray leido = filas(FSalida.filePath(junto));
        // One title row for the whole file, then nine records and two. Asserted because the loop
        // below pairs the rows by index.
        ASSERT_EQ(leido.size(), 1 + 9 + 2) << ext;
        // The company's code and name first, then the form's columns.
        QJsonArray esperado;
        for (int empresa : {1, 2}) {
            const QJsonArray f = forma[QStringLiteral("%1.%2").arg(empresa).arg(QLatin1String(ext))];
            // Company 2 starts at its second row, leaving out its titles, since a joined sheet has
            // them only once. Row 0 is then the titles, 1 to 9 company 1 and 10 to 11 company 2.
            for (qsizetype i = empresa == 1 ? 0 : 1; i < f.size(); ++i)
                esperado.append(f[i]);
        }
        for (qsizetype i = 0; i < leido.size(); ++i) {
            QJsonArray fila = leido[i].toArray();
            const QJsonObject codigo = fila[0].toObject();
            // Row 0 holds titles and has no code to check. The code may be read as a number or as
            // text, so both are brought to a string: 1.0 becomes "1".
            if (i > 0) {
                EXPECT_EQ(codigo.contains(QStringLiteral("numero"))
                              ? QString::number(codigo.value(QStringLiteral("numero")).toDouble())
                              : codigo.value(QStringLiteral("texto")).toString(),
                          i <= 9 ? QStringLiteral("1") : QStringLiteral("2"))
                    << ext << " " << i;
            }
            // Drops the code and the name, the two columns that only the joined sheet has; what is
            // left must equal the form's row, titles included.
            fila.removeFirst();
            fila.removeFirst();
            EXPECT_EQ(fila, esperado[i].toArray()) << ext << " " << i;
        }
    }
}

// A company with more records than one read brings: the command reads them in parts, each after
// the last record of the one before, and prints every record once, in the form's order, across
// records that share group, site and date. With a date stored short (on SQLite a text that sorts
// otherwise) the company is read whole: the same pages still.
class ReportCommandMany : public ReportCommand {
protected:
    // Adds 4,200 records to the two that SetUp gave company 2, then compares the command's PDF
    // with the form's. Everything is inserted before Create() and before the run, so both read the
    // same data.
    void Muchos(bool fechaCorta)
    {
        // A pattern whose month is filled in below with 5 or 6. PostgreSQL needs the cast: a CASE
        // over plain string literals is text, which it does not put into a timestamp column by
        // itself.
        const QString fecha =
            IsPg() ? QStringLiteral("CAST('2022-0%1-01' AS TIMESTAMP)") : QStringLiteral("'2022-0%1-01 00:00:00.000'");
        // All share group 1 and site 4. Every third n falls in May and the rest in June, so 1,400
        // and 2,800 records tie on group, site and date. The amounts 5001 to 9200 differ from one
        // another, so a lost or repeated record shows in the text.
        Exec(QStringLiteral(
                 "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 4200)"
                 " INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM,"
                 " VAL_SRFA, VAL_NOVE, VAL_SUBS, COD_CONC, FEC_NOVE, RMT_PASA)"
                 " SELECT 'ANA', %1, 'A', 2, 1, 4, 'A', 'S', 'N', 5000 + n, 110,"
                 " CASE WHEN n % 3 = 0 THEN %2 ELSE %3 END, 7 FROM g")
                 .arg(IsPg() ? QStringLiteral("CAST('2021-01-28 10:11:12.345' AS TIMESTAMP)")
                             : QStringLiteral("'2021-01-28 10:11:12.345'"),
                      fecha.arg(5), fecha.arg(6)));
        // Matches two records: SetUp's 7000 and the one with n = 2000. As text, "2022-05-01" sorts
        // before "2022-05-01 00:00:00.000", although both are the same day.
        if (fechaCorta)
            Exec(QStringLiteral("UPDATE NM_PASAL SET FEC_NOVE = '2022-05-01' WHERE VAL_SUBS = 7000"));
        Create();
        const QString forma = ExportarDesdeLaForma(2);
        const TCorrida r = Correr(Conexion() << QStringLiteral("--empresa") << QStringLiteral("2")
                                             << QStringLiteral("--pdf") << QStringLiteral("muchos.pdf"),
                                  Login().Password);
        ASSERT_EQ(r.Codigo, 0) << r.Errores.toStdString();
        const QStringList ours = Registros(SinMomento(Texto(FSalida.filePath(QStringLiteral("muchos.pdf")))));
        ASSERT_EQ(ours.size(), 4203);  // what comes before the first block, and 4,202 blocks
        EXPECT_TRUE(ours == Registros(SinMomento(forma)));
        EXPECT_TRUE(r.Errores.contains(u": 4202 registros")) << r.Errores.toStdString();
        // Agrees with four blocks to a page: 1,050 full pages and one with the last two, as nine
        // blocks take three pages in the smaller test.
        EXPECT_TRUE(r.Errores.contains(u"Escrito «muchos.pdf»: 1051 páginas")) << r.Errores.toStdString();
    }
};

// An ASSERT inside Muchos returns only from Muchos, so the call is the last thing in each of these
// tests.
TEST_P(ReportCommandMany, ReadInPartsPrintsAsTheFormsExport) { Muchos(false); }

TEST_P(ReportCommandMany, ADateStoredShortIsReadWholeAndPrintsAsTheFormsExport)
{
    if (IsPg())
        GTEST_SKIP() << "PostgreSQL keeps moments as timestamps";
    Muchos(true);
}

// The settings file's region gives the PDF its amounts and dates, as it gives the clerk's window.
TEST_P(ReportCommand, TheSettingsFilesRegionReachesThePdf)
{
    const TServerLogin l = Login();
    // Writes a settings file named after the region and returns its path. The file is closed on
    // return, before the command starts.
    auto config = [&](const QString& region) {
        const QString path = FSalida.filePath(region + QStringLiteral(".ini"));
        QFile ini(path);
        if (ini.open(QIODevice::WriteOnly | QIODevice::Text))
            ini.write(QStringLiteral("[conexion]\nprotocolo=%1\nalias=%2\nservidor=%3\nusuario=%4\nempresa=1\n"
                                     "region=%5\n")
                          .arg(l.Protocol, l.Alias, l.Server, l.User, region)
                          .toUtf8());
        return path;
    };
    // The record checked is the second of company 1: 4500.5 + 1, dated 1 February 2021. Day and
    // month differ, so their order shows in the text. Otro is the same amount as the other region
    // writes it, and must not appear.
    const struct {
        const char* Region;
        const char16_t *Valor, *Fecha, *Otro;
    } casos[] = {
        {"es_CO", u"$ 4.501,50", u"01/02/2021", u"$ 4,501.50"},
        {"en_US", u"$ 4,501.50", u"02/01/2021", u"$ 4.501,50"},
    };
    for (const auto& c : casos) {
        const QString region = QString::fromLatin1(c.Region);
        const TCorrida r = Correr(
            {QStringLiteral("--config"), config(region), QStringLiteral("--pdf"), region + QStringLiteral(".pdf")},
            l.Password);
        ASSERT_EQ(r.Codigo, 0) << c.Region << ": " << r.Errores.toStdString();
        const QString texto = Texto(FSalida.filePath(region + QStringLiteral(".pdf")));
        EXPECT_TRUE(texto.contains(QString::fromUtf16(c.Valor))) << c.Region << ": " << texto.toStdString();
        EXPECT_TRUE(texto.contains(QString::fromUtf16(c.Fecha))) << c.Region;
        EXPECT_FALSE(texto.contains(QString::fromUtf16(c.Otro))) << c.Region;
    }
    // An unknown region stops the run as an error in the arguments, without falling back to a
    // default and before any PDF is written.
    const TCorrida r = Correr({QStringLiteral("--config"), config(QStringLiteral("marciano")), QStringLiteral("--pdf"),
                               QStringLiteral("x.pdf")},
                              l.Password);
    EXPECT_EQ(r.Codigo, 1) << r.Errores.toStdString();
    EXPECT_TRUE(r.Errores.contains(u"No se conoce la región «marciano»")) << r.Errores.toStdString();
    EXPECT_FALSE(QFileInfo::exists(FSalida.filePath(QStringLiteral("x.pdf"))));
}

TEST_P(ReportCommand, EachFailureHasItsExitCodeAndLeavesTheEarlierFileWhole)
{
    // Stands for last month's report. It need not be a real PDF: the loop only checks that its
    // bytes stay the same.
    const QString previo = FSalida.filePath(QStringLiteral("previo.pdf"));
    {
        QFile f(previo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 el reporte del mes pasado");
    }
    QDir(FSalida.path()).mkpath(QStringLiteral("cerrada"));
    // Owner may read and enter the folder but not write in it.
    QFile::setPermissions(FSalida.filePath(QStringLiteral("cerrada")), QFile::ReadOwner | QFile::ExeOwner);
    // Root can write there whatever the permission bits say, so the case that depends on them is
    // added only when this is false.
    const bool root = QFileInfo(FSalida.filePath(QStringLiteral("cerrada"))).isWritable();

    // Includes --sobrescribir, so in the cases that use it the earlier file survives because of
    // the failure itself and not because it already existed.
    const QStringList aPrevio{QStringLiteral("--empresa"), QStringLiteral("1"), QStringLiteral("--pdf"), previo,
                              QStringLiteral("--sobrescribir")};
    // One run that must fail: its arguments and password, the exit code, and a piece of text the
    // error stream must contain. Nombre only labels a failed check.
    struct TCaso {
        const char* Nombre;
        QStringList Args;
        QString Clave;
        int Codigo;
        const char16_t* Mensaje;
    };
    // The exit codes fall into four groups: 1 for arguments and settings, 2 for a refused login, 3
    // for the database and 4 for writing the output. A scheduler can tell them apart without
    // reading the message.
    std::vector<TCaso> casos = {
        {"contraseña errada", Conexion() + aPrevio, QStringLiteral("no es la clave"), 2,
         u"nmpasal-report: Ingreso rechazado: "},
        {"empresa desconocida",
         Conexion() << QStringLiteral("--empresa") << QStringLiteral("77") << QStringLiteral("--pdf") << previo
                    << QStringLiteral("--sobrescribir"),
         Login().Password, 1, u"Error en los argumentos: la empresa «77» no está registrada."},
        {"archivo que ya existe",
         Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--pdf") << previo,
         Login().Password, 4, u"Error al escribir el reporte: ya existe «"},
        {"carpeta nueva con la contraseña errada",
         Conexion() << QStringLiteral("--todas") << QStringLiteral("--pdf")
                    << FSalida.filePath(QStringLiteral("nueva/carpeta")),
         QStringLiteral("no es la clave"), 2, u"nmpasal-report: Ingreso rechazado: "},
        {"contraseña en la línea de órdenes", Conexion() + aPrevio << QStringLiteral("--clave=x"), Login().Password, 1,
         u"Error en los argumentos: la contraseña no se acepta en la línea de órdenes (--clave)"},
        {"sin contraseña ni terminal", Conexion() + aPrevio, QString(), 1,
         u"falta la contraseña: póngala en la variable de entorno NMPASAL_PASSWORD"},
        {"sin empresa", Conexion() << QStringLiteral("--pdf") << previo, Login().Password, 1, u"falta la empresa"},
        {"empresa y todas", Conexion() + aPrevio << QStringLiteral("--todas"), Login().Password, 1,
         u"use --empresa o --todas, no las dos."},
        {"contraseña en el archivo de configuración",
         {QStringLiteral("--config"), ConClave(), QStringLiteral("--empresa"), QStringLiteral("1"),
          QStringLiteral("--pdf"), previo},
         Login().Password,
         1,
         u"guarda una contraseña"},
        {"opción desconocida", Conexion() + aPrevio << QStringLiteral("--rapido"), Login().Password, 1,
         u"opción desconocida: rapido"},
        {"carpeta que no existe",
         Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--pdf")
                    << FSalida.filePath(QStringLiteral("no/hay/x.pdf")),
         Login().Password, 4, u"Error al escribir el reporte: no existe la carpeta"},
        {"varias empresas en un archivo", Conexion() << QStringLiteral("--todas") << QStringLiteral("--pdf") << previo,
         Login().Password, 4, u"no es una carpeta"},
        {"dos salidas", Conexion() + aPrevio << QStringLiteral("--csv") << QStringLiteral("x.csv"), Login().Password, 1,
         u"use una sola de --pdf, --xlsx o --csv."},
        {"hoja con otra extensión",
         Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--xlsx") << previo
                    << QStringLiteral("--sobrescribir"),
         Login().Password, 1, u"no termina en .xlsx, como pide --xlsx."},
        {"hoja unida sobre una carpeta",
         Conexion() << QStringLiteral("--todas") << QStringLiteral("--unir") << QStringLiteral("--csv")
                    << FSalida.filePath(QStringLiteral("cerrada")),
         Login().Password, 4, u"es una carpeta: con --unir, --csv nombra el archivo."},
    };
    // On SQLite the alias is the path of the database file, so it can itself be named as the
    // output.
    if (!IsPg()) {
        // The database's own files, whatever --sobrescribir says.
        casos.push_back({"sobre la base de datos",
                         Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--pdf")
                                    << Login().Alias << QStringLiteral("--sobrescribir"),
                         Login().Password, 4, u"base de datos abierta"});
        // A spreadsheet's name that leads to the database is refused as the PDF's is.
        const QString enlace = FDir.filePath(QStringLiteral("base.xlsx"));
        // The link's name ends in .xlsx so that the check of the extension lets it through and the
        // refusal comes from where it leads. It sits in FDir to stay out of the final listing of
        // FSalida.
        QFile::link(Login().Alias, enlace);
        casos.push_back({"hoja sobre la base de datos",
                         Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--xlsx")
                                    << enlace << QStringLiteral("--sobrescribir"),
                         Login().Password, 4, u"base de datos abierta"});
        // SQLite names its rollback journal after the database plus "-journal", and a file left
        // under that name could be taken for changes to undo.
        casos.push_back({"sobre su diario",
                         Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--pdf")
                                    << Login().Alias + QStringLiteral("-journal"),
                         Login().Password, 4, u"base de datos abierta"});
    }
    // SQLite would by default create a database that is missing. Here it has to be reported, and
    // the listing after the loop shows that no "no-existe.db" appeared. On PostgreSQL only the
    // prefix is compared, since the rest of the message is not fixed here.
    if (!IsPg())
        casos.push_back({"base de datos que no existe",
                         {QStringLiteral("--alias"), FSalida.filePath(QStringLiteral("no-existe.db")),
                          QStringLiteral("--usuario"), QStringLiteral("PRUEBA"), QStringLiteral("--empresa"),
                          QStringLiteral("1"), QStringLiteral("--pdf"), previo, QStringLiteral("--sobrescribir")},
                         Login().Password,
                         3,
                         u"Error de la base de datos: No existe el archivo de base de datos"});
    else
        casos.push_back({"base de datos que no existe",
                         Conexion().replaceInStrings(Login().Alias, QStringLiteral("no_existe_nmpasal")) + aPrevio,
                         Login().Password, 3, u"Error de la base de datos: "});
    if (!root)
        casos.push_back({"carpeta sin permiso",
                         Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--pdf")
                                    << FSalida.filePath(QStringLiteral("cerrada/x.pdf")),
                         Login().Password, 4, u"no se puede escribir en la carpeta"});

    for (const TCaso& c : casos) {
        const TCorrida r = Correr(c.Args, c.Clave);
        EXPECT_FALSE(r.Caida) << c.Nombre;
        EXPECT_EQ(r.Codigo, c.Codigo) << c.Nombre << ": " << r.Errores.toStdString();
        EXPECT_TRUE(r.Errores.contains(QString::fromUtf16(c.Mensaje))) << c.Nombre << ": " << r.Errores.toStdString();
        // No message may repeat the password, not even when it was read from the settings file
        // that ConClave writes.
        EXPECT_FALSE(r.Errores.contains(Login().Password)) << c.Nombre;
        // Read again after every case, so a damaged file is blamed on the run that did it.
        QFile f(previo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("%PDF-1.4 el reporte del mes pasado")) << c.Nombre;
    }
    // Nothing half-written beside it, and no folder made for a run whose login was refused.
    EXPECT_EQ(QDir(FSalida.path()).entryList(QDir::Files), QStringList{QStringLiteral("previo.pdf")});
    // Not even the parent folder may exist, so the login has to come before any folder is made.
    EXPECT_FALSE(QFileInfo::exists(FSalida.filePath(QStringLiteral("nueva"))));
    // Asked to, the earlier file is replaced.
    const TCorrida r = Correr(Conexion() + aPrevio, Login().Password);
    // Runs last because it does replace the file that all the cases above compare with.
    EXPECT_EQ(r.Codigo, 0) << r.Errores.toStdString();
    EXPECT_TRUE(Texto(previo).contains(u"Número registros detalle:"));
    // Gives back write permission before FSalida removes its tree, since a file inside the folder
    // could not be deleted without it.
    QFile::setPermissions(FSalida.filePath(QStringLiteral("cerrada")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// On a terminal: the password is asked for without echo, and the progress is a bar drawn in place.
TEST_P(ReportCommand, AsksThePasswordOnATerminalAndDrawsABar)
{
    if (IsPg())
        GTEST_SKIP() << "la terminal es la misma con los dos motores";
    // The script command runs a program inside a pseudo-terminal, which a plain QProcess does not
    // provide.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "sin la orden script para abrir una terminal";
    QStringList args = Conexion() << QStringLiteral("--empresa") << QStringLiteral("1") << QStringLiteral("--pdf")
                                  << QStringLiteral("t.pdf");
    // script takes the command as one line for a shell, so each argument goes in single quotes.
    // This holds as long as no argument contains a single quote itself.
    QString orden = QStringLiteral(NMPASAL_REPORT_EXE);
    for (const QString& a : args)
        orden += QStringLiteral(" '") + a + u'\'';
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // With the variable set there would be no question to wait for.
    e.remove(QStringLiteral("NMPASAL_PASSWORD"));
    QProcess p;
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(FSalida.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    // -q drops script's own messages, -e returns the command's exit code as its own, and -c gives
    // the command line. The transcript goes to /dev/null because the output is read from the pipe.
    p.start(script, {QStringLiteral("-qec"), orden, QStringLiteral("/dev/null")});
    // Gathers everything shown, because the question may arrive in pieces. The loop ends when it
    // is complete, or when nothing new comes within 30 seconds, and the assertion then tells the
    // two apart.
    QByteArray visto;
    // Typed only once asked: what is typed before is dropped, as a password prompt should.
    while (!visto.contains("Contraseña de PRUEBA: ") && p.waitForReadyRead(30000))
        visto += p.readAll();
    ASSERT_TRUE(visto.contains("Contraseña de PRUEBA: ")) << visto.toStdString();
    // The line feed does the work of the Enter key.
    p.write((Login().Password + u'\n').toUtf8());
    ASSERT_TRUE(p.waitForFinished(120000));
    visto += p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << visto.toStdString();
    // A terminal with echo on would have sent the typed password back into this output.
    EXPECT_FALSE(visto.contains(Login().Password.toUtf8())) << visto.toStdString();
    // The leading carriage return takes the cursor back to the start of the line, so each drawing
    // of the bar covers the one before.
    EXPECT_TRUE(visto.contains("\r  [##############################] 100 %  9 de 9 registros, 3 p"))
        << visto.toStdString();
    // Only a rough check that a report was written; its content is compared in the first test.
    EXPECT_TRUE(QFileInfo(FSalida.filePath(QStringLiteral("t.pdf"))).size() > 1000);
}

NMPASAL_BOTH_ENGINES(ReportCommand);
// A suite of its own in GoogleTest: it inherits the fixture but not the tests of ReportCommand,
// and needs its own instantiation to run.
NMPASAL_BOTH_ENGINES(ReportCommandMany);

}  // namespace
