// The host's filter condition on the real server: what each condition selects on both engines,
// what a hostile or broken one does (nothing selected, nothing changed, the clerk told once), and
// generated conditions selecting the same rows on SQLite and on PostgreSQL.
#include "fixtures/BrevaloConnection.h"
#include "fixtures/HostValues.h"
#include "fixtures/QtPrinters.h"
#include "fixtures/ServerFixture.h"
#include "server/Schema.h"
#include "server/Users.h"
#include "suite/Empresas.h"
#include "suite/FormaMaestro.h"
#include "suite/Globals.h"
#include "suite/KFiltroHost.h"
#include "suite/KSDBQbe.h"
#include "suite/SClientDataSet.h"
#include "platform/ui/Dialogs.h"
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Opens NM_PASAL with a filter text from the host and checks the rows, the statement and the
// notice that result. A text that is understood becomes markers and parameters, joined to the
// company's condition; any other becomes AND 1 = 0, with a notice giving the reason. FiltroHost
// seeds six known rows and tries listed conditions, first through AbrirPorEmpresa and then on a
// master form. FiltroHostEngines gives a SQLite file and a PostgreSQL database the same rows and
// compares them under generated conditions. Rows are told apart by their amounts, which Montos
// gathers.
QStringList Q(const std::vector<const char*>& v)
{
    QStringList r;
    for (const char* s : v)
        r << QString::fromUtf8(s);
    return r;
}

// Has no WHERE of its own: the company's condition and then the filter are added after it, each on
// a line of its own, which LineaSinMarcadores counts on.
const QString kBase = QStringLiteral("SELECT * FROM NM_PASAL");

// Company 1's records, told apart by their amount; company 2's one must never show. One date is
// stored without milliseconds and one as a bare day, as other programs may have written them.
const char* const kFilas[] = {
    "1, 2, 1, 'DIURNA', 100, 110, '2026-07-15 00:00:00.000'",
    "1, 2, 2, 'NOCTUR', 200, 110, '2026-07-15 00:00:00'",       // without milliseconds
    "1, 5, 3, 'D_50%', 300, 110, '2026-07-16 00:00:00.000'",    // LIKE's wildcards as text
    "1, 5, 1, 'O''HARA', 1500.5, NULL, '2025-12-31'",           // a bare day, no concept
    "1, 7, 2, 'MIXTA', 2500, 110, '2026-07-15 10:30:00.000'",   // a time of day
    "2, 2, 1, 'DIURNA', 9999, 110, '2026-07-15 00:00:00.000'",  // another company's
};

// valores fills the last seven columns, from COD_EMPR to FEC_NOVE, in the order they are listed
// here. It is pasted in as SQL, so the caller has already put the quotes and doubled those inside
// a text, as in 'O''HARA'.
QString Insert(const QString& valores)
{
    return QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, VAL_SREM, VAL_SRFA, VAL_NOVE, RMT_PASA,"
                          " COD_EMPR, COD_GRUN, COD_SEDE, COD_MODD, VAL_SUBS, COD_CONC, FEC_NOVE)"
                          " VALUES ('ANA', '2021-01-28 10:11:12.345', 'A', 'A', 'S', 'N', 7, %1)")
        .arg(valores);
}

// The codes the rows name, for the foreign keys, where still missing.
QStringList Codigos(const QList<int>& grupos, const QList<int>& sedes, const QStringList& modalidades)
{
    // Only builds the statements; the caller runs them. Each inserts nothing when its code is
    // already there, so codes seeded earlier do no harm.
    QStringList r;
    auto add = [&](int empr, const char* tabla, const char* columna, const QString& valor) {
        // valor goes in last, so a percent sign inside a code cannot be taken for a place marker
        // by a later arg.
        r << QStringLiteral("INSERT INTO %1 (COD_EMPR, %2) SELECT %3, %4 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE "
                            "COD_EMPR = %3 AND %2 = %4)")
                 .arg(QString::fromLatin1(tabla), QString::fromLatin1(columna))
                 .arg(empr)
                 .arg(valor);
    };
    // Both companies get every code, since rows of either may name them.
    for (int e : {1, 2}) {
        for (int g : grupos)
            add(e, "NM_GRUNO", "COD_GRUN", QString::number(g));
        for (int s : sedes)
            add(e, "NM_SEDES", "COD_SEDE", QString::number(s));
        for (const QString& m : modalidades)
            add(e, "NM_MODDI", "COD_MODD", u'\'' + QString(m).replace(u'\'', QStringLiteral("''")) + u'\'');
        add(e, "NM_CONCE", "COD_CONC", QStringLiteral("110"));
    }
    return r;
}

// Sorts as numbers before making texts, so 1500.5 comes after 300 and the server's row order does
// not matter. QString::number keeps six significant digits, enough for the largest amounts seeded
// here, such as 31500.5.
QStringList Montos(TDataSet* ds)
{
    QList<double> v;
    for (ds->First(); !ds->Eof(); ds->Next())
        v << ds->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat();
    std::sort(v.begin(), v.end());
    QStringList r;
    for (double d : v)
        r << QString::number(d);
    return r;
}

// The line the condition added to the statement, without its markers and our escape literal:
// nothing of what the host wrote as a value may be left in it.
QString LineaSinMarcadores(const QString& statement)
{
    // Takes the last line that is not empty. Without a filter that would be the company's own
    // condition, so the caller leaves empty texts out.
    QString line = statement.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).last();
    // The digits of a marker such as :P_FILTRO_12 and the quotes around our escape character would
    // otherwise trip the caller's search for quotes and digits.
    return line.remove(QRegularExpression(QStringLiteral(":P_FILTRO_\\d+"))).remove(QStringLiteral("ESCAPE '!'"));
}

class FiltroHost : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // Stops at any failure so far, fatal or not, since the seeding below needs the base
        // fixture whole.
        if (IsSkipped() || HasFailure())
            return;
        SeedCompanies(TCompanies::Both);
        // The codes go in before the rows, whose foreign keys name them.
        for (const QString& s : Codigos({2, 5, 7}, {1, 2, 3}, Q({"DIURNA", "NOCTUR", "D_50%", "O'HARA", "MIXTA"})))
            Exec(s);
        for (const char* f : kFilas)
            Exec(Insert(QString::fromUtf8(f)));
        OpenBrevaloConnection(Conn, Login());
        Ds = new SClientDataSet(&Owner);
        Ds->SetName(QStringLiteral("QryPrueba"));
        Ds->ProviderName = QStringLiteral("DtsPNmPasal");
        Ds->SetRemoteServer(&Conn);
        // AbrirPorEmpresa is given the key's column but no company number; with this tag the tests
        // expect company 1's rows.
        Application->SetTag(1);
    }
    void TearDown() override
    {
        // The dataset goes while the connection it uses is still open.
        Owner.DestroyComponents();
        Conn.Close();
        TServerTest::TearDown();
    }
    // What the table holds, read back from the seeding connection.
    QString Contenido()
    {
        // Count and sum together, 6/14599.5 for the rows of kFilas, so that a row removed or
        // added, or an amount changed, alters the text.
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toString() + u'/'
            + QString::number(Scalar(QStringLiteral("SELECT SUM(VAL_SUBS) FROM NM_PASAL")).toDouble());
    }

    SDCOMConnection Conn;
    TComponent Owner;
    SClientDataSet* Ds = nullptr;
};

}  // namespace

TEST_P(FiltroHost, EachConditionSelectsItsRows)
{
    struct TCase {
        const char* Texto;
        std::vector<const char*> Montos;
    };
    // The five amounts of company 1. The 9999 of company 2 is in no expectation, so a condition
    // that reached past the company would fail.
    const std::vector<const char*> todos{"100", "200", "300", "1500.5", "2500"};
    // A date without a time stands for the whole day: = '2026-07-15' finds 100, 200 and the 2500
    // of 10:30, and > starts with the next day. With a time it is a moment, so '2026-07-15
    // 00:00:00' leaves 2500 out. NOT takes only the comparison after it: NOT COD_GRUN = 2 AND
    // COD_SEDE = 1 gives 1500.5 alone, where a NOT over both would give four rows.
    const std::vector<TCase> cases = {
        {"", todos},
        {"AND COD_EMPR = 1", todos},
        {"AND COD_EMPR = 2", {}},  // joined to the company's own condition, never instead of it
        {"AND COD_SEDE IN (1, 2)", {"100", "200", "1500.5", "2500"}},
        {"AND COD_SEDE NOT IN (1, 2)", {"300"}},
        {"AND COD_SEDE = 1 OR COD_SEDE = 2", {"100", "200", "1500.5", "2500"}},
        {"and cod_sede <> 3 AND VAL_SUBS >= 1500", {"1500.5", "2500"}},
        {"AND COD_SEDE != 1", {"200", "300", "2500"}},
        {"AND NOT (COD_GRUN = 2 OR COD_SEDE = 3)", {"1500.5", "2500"}},
        {"AND NOT COD_GRUN = 2 AND COD_SEDE = 1", {"1500.5"}},
        {"AND COD_GRUN = 5 AND (COD_SEDE = 3 OR VAL_SUBS < 1000)", {"300"}},
        {"AND (((COD_SEDE = 3)))", {"300"}},
        {"AND COD_SEDE = '3'", {"300"}},
        {"AND VAL_SUBS = 1500.50", {"1500.5"}},
        {"AND VAL_SUBS BETWEEN 200 AND 1500.5", {"200", "300", "1500.5"}},
        {"AND VAL_SUBS NOT BETWEEN 200 AND 1500.5", {"100", "2500"}},
        {"AND VAL_SUBS > 2e3", {"2500"}},
        {"AND COD_CONC IS NULL", {"1500.5"}},
        {"AND COD_CONC IS NOT NULL", {"100", "200", "300", "2500"}},
        {"AND COD_MODD LIKE 'diu%'", {"100"}},
        {"AND COD_MODD LIKE '%!%' ESCAPE '!'", {"300"}},
        {"AND COD_MODD LIKE 'D\\_5%' ESCAPE '\\'", {"300"}},
        {"AND COD_MODD LIKE 'D_U%'", {"100"}},
        {"AND COD_MODD NOT LIKE '%A%'", {"200", "300"}},
        {"AND COD_MODD = 'O''HARA'", {"1500.5"}},
        {"AND COD_MODD IN ('NOCTUR', 'MIXTA')", {"200", "2500"}},
        {"AND COD_MODD = 'x'' OR ''1''=''1'", {}},                // a quote inside a text is the text
        {"AND FEC_NOVE = '2026-07-15'", {"100", "200", "2500"}},  // the whole day
        {"AND FEC_NOVE = '15/07/2026'", {"100", "200", "2500"}},
        {"AND FEC_NOVE = DATE '2026-07-15'", {"100", "200", "2500"}},
        {"AND FEC_NOVE = '2026-07-15 10:30'", {"2500"}},
        {"AND FEC_NOVE = '2026-07-15 00:00:00'", {"100", "200"}},
        {"AND FEC_NOVE > '2026-07-15'", {"300"}},
        {"AND FEC_NOVE >= '2026-07-15'", {"100", "200", "300", "2500"}},
        {"AND FEC_NOVE < '15/07/2026'", {"1500.5"}},
        {"AND FEC_NOVE <= '2026-07-15'", {"100", "200", "1500.5", "2500"}},
        {"AND FEC_NOVE <> '2026-07-15'", {"300", "1500.5"}},
        {"AND FEC_NOVE > '2026-07-15 10:00'", {"300", "2500"}},
        {"AND FEC_NOVE BETWEEN '2026-01-01' AND '15/07/2026'", {"100", "200", "2500"}},
        {"AND FEC_NOVE IN ('2025-12-31', '16/07/2026')", {"300", "1500.5"}},
        {"AND FEC_NOVE NOT IN ('2025-12-31', '16/07/2026')", {"100", "200", "2500"}},
    };
    for (const TCase& c : cases) {
        const QString texto = QString::fromUtf8(c.Texto);
        SCOPED_TRACE(c.Texto);
        QString aviso;
        // An empty notice means the text was understood. Ends the test on an exception, as neither
        // notice nor rows would mean anything after it.
        ASSERT_NO_THROW(aviso = AbrirPorEmpresa(Ds, kBase, QStringLiteral("COD_EMPR"), texto));
        EXPECT_TRUE(aviso.isEmpty()) << aviso.toStdString();
        EXPECT_EQ(Montos(Ds), Q(c.Montos));
        // An empty text adds no line to the statement, so there is nothing to inspect.
        if (!texto.isEmpty()) {
            const QString line = LineaSinMarcadores(Ds->CommandText);
            // The parenthesis right after AND holds the whole text together, so an OR inside it
            // cannot undo the company's condition. The field names of the table have no digits, so
            // a digit or a quote left here would be a value written into the statement.
            EXPECT_TRUE(line.startsWith(QStringLiteral("AND ("))) << line.toStdString();
            EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("['0-9]")))) << line.toStdString();
        }
    }

    // The statement holds our tokens and markers; the values travel as parameters of the field's type.
    AbrirPorEmpresa(Ds, kBase, QStringLiteral("COD_EMPR"),
                    QStringLiteral("AND COD_SEDE IN (1, 2) OR FEC_NOVE > '2026-07-15'"));
    // Markers are numbered in the order the values are read, and an OR comes out in parentheses of
    // its own, inside those of the join.
    EXPECT_EQ(Ds->CommandText.trimmed(),
              kBase
                  + QStringLiteral("\r\nWHERE COD_EMPR = :P_LLAVE_EMPRESA\r\nAND ((COD_SEDE IN (:P_FILTRO_1, "
                                   ":P_FILTRO_2) OR FEC_NOVE > :P_FILTRO_3))"));
    // The type is the field's, not that of the text: COD_SEDE makes an integer, FEC_NOVE a date
    // and time.
    EXPECT_EQ(Ds->Params().ParamByName(QStringLiteral("P_FILTRO_2")).DataType(), ftInteger);
    EXPECT_EQ(Ds->Params().ParamByName(QStringLiteral("P_FILTRO_2")).AsInteger(), 2);
    EXPECT_EQ(Ds->Params().ParamByName(QStringLiteral("P_FILTRO_3")).DataType(), ftDateTime);
    // COD_SEDE IN (1, 2) gives four of the amounts; the date after the 15th adds the 300.
    EXPECT_EQ(Montos(Ds), Q({"100", "200", "300", "1500.5", "2500"}));
}

TEST_P(FiltroHost, HostileAndBrokenConditionsSelectNothingAndChangeNothing)
{
    // Read before the first hostile text and compared after the last, on the seeding connection
    // and not the one under test.
    const QString antes = Contenido();
    QString muchos = QStringLiteral("AND COD_SEDE IN (1");
    // One value is written already, so the loop takes the list to one more than the limit.
    for (int i = 0; i < kFiltroMaxValores; ++i)
        muchos += QStringLiteral(", 1");
    muchos += u')';
    // Forty levels, well formed and with a valid condition inside: only the depth can be the
    // reason to refuse it.
    const QString hondo =
        QStringLiteral("AND ") + QString(40, u'(') + QStringLiteral("COD_SEDE = 1") + QString(40, u')');
    struct TCase {
        QString Texto;
        // Part of the notice; the fixed words around it are checked apart.
        const char* Motivo;
    };
    // A text is refused whole, even when its beginning is fine: COD_EMPR = 1 OR 1 = 1 is not cut
    // down to its first half. Fields are known only by name from the dataset, so CLA_USUA and
    // UPPER fail alike. '31/02/2026' has the right shape but is no day of the calendar.
    const std::vector<TCase> cases = {
        {QStringLiteral("AND COD_EMPR = 1 OR 1 = 1"), "se esperaba el nombre de un campo en «1 = 1»"},
        {QStringLiteral("AND COD_EMPR = 1; DELETE FROM NM_PASAL"), "no se admite el punto y coma"},
        {QStringLiteral("AND COD_SEDE = 1 -- y lo demás"), "no se admiten comentarios («-- y lo demás»)"},
        {QStringLiteral("AND COD_SEDE = 1 /* */ OR 1 = 1"), "no se admiten comentarios"},
        {QStringLiteral("AND COD_SEDE IN (SELECT COD_SEDE FROM NM_SEDES)"), "no se admiten subconsultas"},
        {QStringLiteral("AND (SELECT COUNT(*) FROM GN_USUAR) > 0"), "no se admiten subconsultas"},
        {QStringLiteral("AND COD_SEDE = 1 UNION SELECT * FROM GN_USUAR"), "no se entiende lo que sigue desde «UNION"},
        {QStringLiteral("AND CLA_USUA = 'x'"), "«CLA_USUA» no es un campo de los datos"},
        {QStringLiteral("AND NO_EXISTE = 1"), "«NO_EXISTE» no es un campo de los datos"},
        {QStringLiteral("AND UPPER(COD_MODD) = 'X'"), "«UPPER» no es un campo de los datos"},
        {QStringLiteral("AND COD_SEDE = COD_GRUN"), "el valor de COD_SEDE debe ser un número entero"},
        {QStringLiteral("AND COD_MODD = 'DIURNA"), "falta la comilla que cierra el texto «'DIURNA»"},
        {QStringLiteral("AND (COD_SEDE = 1"), "falta el paréntesis que cierra «(COD_SEDE = 1»"},
        {QStringLiteral("AND COD_SEDE = 1)"), "sobra un paréntesis que cierra"},
        {QStringLiteral("AND COD_SEDE IN (1, 2"), "falta el paréntesis que cierra la lista"},
        {muchos, "tiene más de 1000 valores"},
        {hondo, "niveles de paréntesis"},
        {QStringLiteral("AND COD_SEDE = 100000"), "el valor 100000 está fuera del rango de COD_SEDE"},
        {QStringLiteral("AND COD_SEDE = 0x10"), "«0x10» no es un número"},
        {QStringLiteral("AND COD_MODD = DIURNA"), "debe ser un texto entre comillas simples"},
        {QStringLiteral("AND COD_MODD = 'x' || 'y'"), "no se admite el carácter «|»"},
        {QStringLiteral("AND COD_SEDE LIKE 3"), "LIKE solo sirve para campos de texto"},
        {QStringLiteral("AND FEC_NOVE = 'ayer'"), "el valor de FEC_NOVE debe ser una fecha"},
        {QStringLiteral("AND FEC_NOVE = '31/02/2026'"), "el valor de FEC_NOVE debe ser una fecha"},
        {QStringLiteral("AND COD_SEDE = NULL"), "COD_SEDE IS NULL"},
        {QStringLiteral("AND COD_SEDE = 1 AND"), "termina donde se esperaba una condición"},
        // The parameter parser's own junk.
        {QStringLiteral("AND"), "después de AND no hay ninguna condición"},
        {QStringLiteral("ANDES"), "debe empezar con la palabra AND, y empieza con «ANDES»"},
        {QStringLiteral("andamio"), "debe empezar con la palabra AND"},
        {QStringLiteral("and x"), "«x» no es un campo de los datos"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Texto.left(80).toStdString());
        QString aviso;
        ASSERT_NO_THROW(aviso = AbrirPorEmpresa(Ds, kBase, QStringLiteral("COD_EMPR"), c.Texto));
        // Open but without rows, so that a form can still show its columns.
        EXPECT_TRUE(Ds->Active());
        EXPECT_EQ(Ds->RecordCount(), 0);
        // The refused text is replaced by a condition that is never true, and not just left out:
        // left out, the statement would show all of the company's rows.
        EXPECT_TRUE(Ds->CommandText.trimmed().endsWith(QStringLiteral("\r\nAND 1 = 0")))
            << Ds->CommandText.toStdString();
        // Values read before the error, such as the 1 in «COD_SEDE = 1 AND», must not stay behind
        // as parameters, since the statement has no marker for them.
        for (const TParam& p : Ds->Params())
            EXPECT_FALSE(p.Name().startsWith(QStringLiteral("P_FILTRO_"))) << p.Name().toStdString();
        EXPECT_TRUE(aviso.startsWith(QStringLiteral("No se pudo usar la condición de filtro «")))
            << aviso.toStdString();
        EXPECT_TRUE(aviso.contains(QString::fromUtf8(c.Motivo))) << aviso.toStdString();
        EXPECT_TRUE(aviso.contains(QStringLiteral("no se muestra ninguno")));
    }
    EXPECT_EQ(Contenido(), antes);
}

namespace {

// A module's form on the master form: its dataset without persistent fields, as the tests'.
class TFrmFiltro : public TfrmFormaMaestro {
public:
    // Gives the form a dataset made in code, owned by the form and complete with provider,
    // statement and connection before FormCreate needs it.
    explicit TFrmFiltro(TComponent* AOwner) : TfrmFormaMaestro(AOwner)
    {
        Datos = new SClientDataSet(this);
        Datos->SetName(QStringLiteral("QryPrueba"));
        Datos->ProviderName = QStringLiteral("DtsPNmPasal");
        Datos->SetStatement({kBase});
        Datos->SetRemoteServer(DCOMCnction);
        DCOMCnction->ServerName = QString::fromUtf16(kBrevaloServerName);
        DCOMCnction->ServerGUID = QString::fromUtf16(kBrevaloServerGUID);
    }
    // Dataset, query button and key column are all set before the base FormCreate runs, since the
    // form comes up with its rows already chosen by them.
    void FormCreate(TComponent* Sender) override
    {
        dtsFrm->SetDataSet(Datos);
        DBQbe1->SetDataset(Datos);
        gStCampoLlave = QStringLiteral("COD_EMPR");
        TfrmFormaMaestro::FormCreate(Sender);
    }
    SClientDataSet* Datos;
};

}  // namespace

// The form opens whatever the condition; one that cannot be used keeps showing nothing through
// refresh, query by example and a change of company, and is told once.
TEST_P(FiltroHost, TheFormOpensAndStaysClosedToAnUnusableCondition)
{
    SetHostValues(Login(), QStringLiteral("ADV"));
    // Spans both forms, so the single message expected at the end is the total for the test.
    TMessageRecorder mensajes;

    // The host's condition is a global, set before the form is made so that the form opens with
    // it.
    gStParHpv = QStringLiteral("AND COD_SEDE IN (1, 2)");
    {
        std::unique_ptr<TFrmFiltro> f(NewForm<TFrmFiltro>(nullptr));
        // Runs whatever the form queued while opening, so that a message shown late is counted
        // too.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->Visible());
        EXPECT_EQ(mensajes.Count(), 0) << mensajes.Texts().join(u'\n').toStdString();
        EXPECT_EQ(Montos(f->Datos), Q({"100", "200", "1500.5", "2500"}));
        f->SeleccionarEmpresa(2);
        // Company 2's only row has COD_SEDE 1, so the host's condition lets it through.
        EXPECT_EQ(Montos(f->Datos), Q({"9999"}));
        // The query by example narrows within the host's condition, never around it.
        f->SeleccionarEmpresa(1);
        f->DBQbe1->Aplicar({{QStringLiteral("COD_GRUN"), QStringLiteral("2"), QString()}});
        EXPECT_EQ(Montos(f->Datos), Q({"100", "200"}));
        f->DBQbe1->Todos();
        EXPECT_EQ(f->Datos->RecordCount(), 4);
    }

    gStParHpv = QStringLiteral("AND COD_SEDE = 1 OR 1 = 1");
    std::unique_ptr<TFrmFiltro> f(NewForm<TFrmFiltro>(nullptr));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f->Visible());
    EXPECT_TRUE(f->Enabled());
    ASSERT_TRUE(f->Datos->Active());
    EXPECT_EQ(f->Datos->RecordCount(), 0);
    ASSERT_EQ(mensajes.Count(), 1);
    EXPECT_TRUE(mensajes.Texts()[0].contains(QStringLiteral("«AND COD_SEDE = 1 OR 1 = 1»")));
    EXPECT_TRUE(mensajes.Texts()[0].contains(QStringLiteral("se esperaba el nombre de un campo en «1 = 1»")));

    f->KNvgdrFrm->BtnClick(nbRefresh);
    EXPECT_EQ(f->Datos->RecordCount(), 0);
    f->DBQbe1->Todos();
    EXPECT_EQ(f->Datos->RecordCount(), 0);
    f->DBQbe1->Aplicar({{QStringLiteral("COD_SEDE"), QStringLiteral("1"), QString()}});
    EXPECT_EQ(f->Datos->RecordCount(), 0);
    f->SeleccionarEmpresa(2);
    EXPECT_EQ(f->Datos->RecordCount(), 0);
    f->SeleccionarEmpresa(1);
    EXPECT_EQ(f->Datos->RecordCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(mensajes.Count(), 1) << "told once, not at every company";
    // The form goes before the global is emptied, so it never works under another condition than
    // its own; emptying it keeps forms made later from being filtered.
    f.reset();
    gStParHpv.clear();
}

NMPASAL_BOTH_ENGINES(FiltroHost);

// ---- generated conditions on both engines ---------------------------------------------------

namespace {

// A random condition over the fields and values of the rows below.
class TGenerador {
public:
    // One seed gives the same conditions on every run, so a failing one can be produced again from
    // the seed and its number.
    explicit TGenerador(quint32 seed) : FRnd(seed) {}

    // A filter has to start with the word AND, so the generated part follows it.
    QString Condicion() { return QStringLiteral("AND ") + Expresion(0); }

private:
    int Bounded(int n) { return int(FRnd.bounded(n)); }
    QString Uno(const std::vector<const char*>& v) { return QString::fromUtf8(v[size_t(Bounded(int(v.size())))]); }

    QString Expresion(int depth)
    {
        // From depth 3 on only a predicate can follow, which ends the recursion; with two branches
        // at each of three levels, a condition has at most 8 predicates. Above that, 0 and 5 both
        // give a predicate, two chances in six.
        const int k = depth >= 3 ? 0 : Bounded(6);
        switch (k) {
        case 1: return Expresion(depth + 1) + QStringLiteral(" AND ") + Expresion(depth + 1);
        case 2: return Expresion(depth + 1) + QStringLiteral(" OR ") + Expresion(depth + 1);
        // Written without parentheses, so how tightly NOT, AND and OR bind is tested as well.
        case 3: return QStringLiteral("NOT ") + Expresion(depth + 1);
        case 4: return u'(' + Expresion(depth + 1) + u')';
        default: return Predicado();
        }
    }

    // campo is the index into the list of fields in Predicado, so the two must keep the same
    // order. Every value is a literal ready to write, with its own quotes.
    QString Valor(int campo)
    {
        switch (campo) {
        // Gives -1 to 3: the four codes seeded, and one that no row has.
        case 0: return QString::number(Bounded(5) - 1);  // COD_SEDE
        case 1: return Uno({"2", "5", "7", "'5'", "-1"});
        case 2: return Uno({"100", "99.5", "1500.5", "2500", "0", "-3", "1e3", "'300'"});
        // Texts that differ only in case, that hold wildcards or a quote, or that are empty, where
        // two engines are likeliest to compare differently.
        case 3: return Uno({"'DIURNA'", "'diurna'", "'D_50%'", "'O''HARA'", "'AÑO'", "'MIXTA'", "''", "'M'"});
        default:
            // Values around the edges of a day, such as the last millisecond of the 14th and
            // midnight of the 15th, in the ways of writing a date that the filter takes.
            return Uno({"'2026-07-15'", "'15/07/2026'", "'2026-07-15 10:30'", "'2026-07-16 00:00:00.000'",
                        "DATE '2025-12-31'", "'2026-07-14 23:59:59.999'", "'01/01/2026'", "'2026-07-15 00:00:00'"});
        }
    }

    QString Predicado()
    {
        static const QStringList campos = Q({"COD_SEDE", "COD_GRUN", "VAL_SUBS", "COD_MODD", "FEC_NOVE", "COD_CONC"});
        static const QStringList ops = Q({"=", "<>", "<", "<=", ">", ">=", "!="});
        int c = Bounded(int(campos.size()));
        const QString f = campos[c];
        // Half the time this tests for null. Otherwise c becomes 0 while f still names COD_CONC,
        // so the column is compared with -1 to 3, which are never equal to its 110.
        if (c == 5) {
            // COD_CONC: only its nulls matter here.
            c = 0;
            if (Bounded(2))
                return f + (Bounded(2) ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        }
        // One time in four; used by IN, BETWEEN and LIKE only.
        const QString no = Bounded(4) == 0 ? QStringLiteral("NOT ") : QString();
        // The sixth choice, LIKE, is open only to COD_MODD, since the filter refuses it for fields
        // that are not text. Comparisons have two cases, so they come up twice as often as the
        // others.
        switch (Bounded(c == 3 ? 6 : 5)) {
        case 0:
        case 1: return f + u' ' + ops[Bounded(int(ops.size()))] + u' ' + Valor(c);
        case 2: {
            QStringList v;
            for (int i = 0, n = 1 + Bounded(3); i < n; ++i)
                v << Valor(c);
            return f + u' ' + no + QStringLiteral("IN (") + v.join(QStringLiteral(", ")) + u')';
        }
        // The two ends are drawn apart and may come in reverse order, which makes an empty range.
        case 3: return f + u' ' + no + QStringLiteral("BETWEEN ") + Valor(c) + QStringLiteral(" AND ") + Valor(c);
        case 4: return f + (Bounded(2) ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        // '%\%' has no ESCAPE clause: by itself PostgreSQL reads the backslash as an escape and
        // SQLite as a plain character. The seeded code a\b shows whether both are brought to one
        // reading.
        default:
            // Patterns keep the case of letters outside A-Z, which only SQLite compares by case.
            return f + u' ' + no + QStringLiteral("LIKE ")
                + Uno({"'d%'", "'%A'", "'_I%'", "'%!%%' ESCAPE '!'", "'D!_%' ESCAPE '!'", "'%Ñ%'", "'%'", "'o''%'",
                       "'%\\%'"});
        }
    }

    QRandomGenerator FRnd;
};

// The same rows on a SQLite file of its own and on the test's PostgreSQL database.
class FiltroHostEngines : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        const QString file = FDir.filePath(QStringLiteral("gemela.db"));
        // The twin is made by the server's own code and lies in the fixture's folder, apart from
        // the PostgreSQL database that Exec writes to.
        Brevalo::CreateSqliteDatabase(file);
        {
            QSqlDatabase lite =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FSeedName + QStringLiteral("_lite"));
            lite.setDatabaseName(file);
            ASSERT_TRUE(lite.open());
            // LiteLogin below signs in as this user.
            Brevalo::AddUser(lite,
                             Brevalo::TUserRecord{QString::fromLatin1(kUser), QStringLiteral("Usuario de prueba"), 1,
                                                  QStringLiteral("A")},
                             QString::fromLatin1(kPassword), 1000);
            // Every statement goes to both databases in turn, so the rows cannot drift apart.
            for (const QString& s : Semilla()) {
                Exec(s);
                QSqlQuery q(lite);
                ASSERT_TRUE(q.exec(s)) << s.toStdString() << ": " << q.lastError().text().toStdString();
            }
        }
        // Comes after the block so that lite and its queries are gone; Qt wants no connection
        // object in use when its name is removed.
        QSqlDatabase::removeDatabase(FSeedName + QStringLiteral("_lite"));
        LiteLogin = TServerLogin{QStringLiteral("sqlite"), file, QString(), QString::fromLatin1(kUser),
                                 QString::fromLatin1(kPassword)};
    }

    static QStringList Semilla()
    {
        QStringList s{QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR) VALUES (1, 'ADV', 'A'), "
                                     "(2, 'TAN', 'T')")};
        // Chosen to be awkward to match: the same word in both cases, both wildcards, a quote, a
        // letter outside ASCII, a backslash.
        const QStringList modalidades = Q({"DIURNA", "diurna", "D_50%", "O'HARA", "AÑO", "MIXTA", "M", "D%x", "a\\b"});
        s << Codigos({2, 5, 7}, {0, 1, 2, 3}, modalidades);
        // Three days apart per key (the key is unique by day), each in forms other programs store.
        const std::vector<QStringList> dias{
            Q({"'2026-07-15 00:00:00.000'", "'2026-07-15 00:00:00'", "'2026-07-15 10:30:00.000'"}),
            Q({"'2026-07-16'", "'2026-07-14 23:59:59.999'", "'2025-12-31 23:59:59.999'"}),
            Q({"'2026-01-01 00:00:00.001'", "'2026-03-01'", "'2026-07-17 23:59:59.999'"})};
        // Counts the rows from 0 to 35 and picks their values by remainders of different lengths:
        // company by 5, code by 9, concept by 4, base amount by 7. Row 3 has company 1, no
        // COD_MODD, concept 110 and 2500 + 3000 = 5500. No two rows share an amount, as the base
        // amounts all differ below the thousands, so Montos still tells the rows apart.
        int n = 0;
        for (int g : {2, 5, 7})
            for (int sede : {0, 1, 2, 3})
                for (int k = 0; k < 3; ++k, ++n) {
                    const QString m = modalidades[n % modalidades.size()];
                    s << Insert(
                        QStringLiteral("%1, %2, %3, %4, %5, %6, %7")
                            .arg(n % 5 == 4 ? 2 : 1)
                            .arg(g)
                            .arg(sede)
                            .arg(n % 7 == 3 ? QStringLiteral("NULL")
                                            : u'\'' + QString(m).replace(u'\'', QStringLiteral("''")) + u'\'')
                            .arg(QString::number(std::vector<double>{100, 99.5, 1500.5, 2500, 0, -3, 300}[size_t(n % 7)]
                                                 + n * 1000))
                            .arg(n % 4 == 1 ? QStringLiteral("NULL") : QStringLiteral("110"))
                            .arg(dias[size_t(k)][(g + sede) % 3]));
                }
        return s;
    }

    TServerLogin LiteLogin;
};

}  // namespace

TEST_P(FiltroHostEngines, AConditionThatParsesSelectsTheSameRowsOnBoth)
{
    SDCOMConnection pg, lite;
    OpenBrevaloConnection(pg, Login());
    OpenBrevaloConnection(lite, LiteLogin);
    TComponent owner;
    // Two datasets alike in everything but their connection.
    auto dataset = [&](SDCOMConnection& c) {
        auto* ds = new SClientDataSet(&owner);
        ds->ProviderName = QStringLiteral("DtsPNmPasal");
        ds->SetRemoteServer(&c);
        return ds;
    };
    SClientDataSet* a = dataset(pg);
    SClientDataSet* b = dataset(lite);
    Application->SetTag(1);
    // Fixed, and printed with the number of the condition when the rows differ.
    const quint32 seed = 20260715;
    TGenerador gen(seed);
    int usadas = 0, vacias = 0;
    const int total = 400;
    for (int i = 0; i < total; ++i) {
        const QString texto = gen.Condicion();
        SCOPED_TRACE(texto.toStdString());
        const QString avisoA = AbrirPorEmpresa(a, kBase, QStringLiteral("COD_EMPR"), texto);
        const QString avisoB = AbrirPorEmpresa(b, kBase, QStringLiteral("COD_EMPR"), texto);
        // Reading the condition must not depend on the engine: with the same notice and the same
        // statement on both sides, a difference in rows comes from how the engines compare.
        ASSERT_EQ(avisoA, avisoB);
        ASSERT_EQ(a->CommandText, b->CommandText);
        // A refused condition shows no rows on either side, so comparing them would prove nothing.
        if (!avisoA.isEmpty())
            continue;
        ++usadas;
        const QStringList filas = Montos(a);
        // Adds 1 for a condition that selects nothing.
        vacias += filas.isEmpty();
        ASSERT_EQ(filas, Montos(b)) << "semilla " << seed << ", condición " << i;
    }
    // The generator must mostly write conditions that are understood, selecting some rows.
    EXPECT_GT(usadas, total * 3 / 4);
    // With 400 conditions, over 300 must be understood and fewer than half of those come back
    // empty; otherwise the comparison could pass with little to compare.
    EXPECT_LT(vacias, usadas / 2);
    owner.DestroyComponents();
}

// Only PostgreSQL is listed because SetUp makes the SQLite side itself; with SQLite here the test
// would compare that engine with itself.
INSTANTIATE_TEST_SUITE_P(Engines, FiltroHostEngines, ::testing::Values(TTestEngine::PostgreSQL), EngineName);
