// Tests of query by example against the server.
#include "fixtures/ServerFixture.h"
#include "fixtures/BrevaloConnection.h"
#include "suite/KSDBQbe.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include <QLocale>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kGrupos = QStringLiteral("SELECT COD_EMPR, COD_GRUN, NOM_GRUN FROM NM_GRUNO\r\n");

class KSDBQbeServer : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function; without
        // this check the lines below would go on to seed and connect.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The tests count on three groups: Operativo with COD_EMPR 1, and two whose names begin
        // with Grupo, with COD_EMPR from -3 to 0. One of these is Grupo negativo.
        SeedLookups();
        OpenBrevaloConnection(Conn, Login());
        Sent = std::make_unique<TSentStatements>(Conn);
        Ds = new SClientDataSet(&Owner);
        Ds->SetName(QStringLiteral("CdsTmp"));
        Ds->ProviderName = QStringLiteral("DtsPTemporal");
        Ds->SetRemoteServer(Sent.get());
        Qbe = new TKSDBQbe(&Owner);
        // Both sides of a text comparison go through UPPER, so «grupo» finds names stored as
        // Grupo.
        Qbe->SQLUpperCase = true;
        Qbe->FormatoFecha = QStringLiteral("dd/MM/yyyy");
    }
    void TearDown() override
    {
        // Ds is null when SetUp stopped early. Closing comes first, while the connection is still
        // up.
        if (Ds)
            Ds->Close();
        // Button and dataset go before Sent, which the dataset uses as its remote server, and Sent
        // goes before the connection it wraps.
        Owner.DestroyComponents();
        Sent.reset();
        Conn.Close();
        TServerTest::TearDown();
    }
    // May be called again within a test to change the base statement. Kquery appends its text as
    // it stands, so the leading space and the WHERE or AND have to fit the tag. 1=0 opens the
    // columns without rows.
    void Prepare(const QString& sql, int tag)
    {
        Ds->CommandText = sql;
        Qbe->SetDataset(Ds);
        Qbe->SetTag(tag);
        Qbe->Inicializar(false);
        Qbe->Kquery(tag ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    }
    // Gives the values in the dataset's own order and leaves the dataset at its end.
    QStringList Column(const QString& name)
    {
        QStringList r;
        for (Ds->First(); !Ds->Eof(); Ds->Next())
            r << Ds->FieldByName(name)->AsString();
        return r;
    }

    SDCOMConnection Conn;
    std::unique_ptr<TSentStatements> Sent;
    TComponent Owner;
    SClientDataSet* Ds = nullptr;
    TKSDBQbe* Qbe = nullptr;
};

}  // namespace

TEST_P(KSDBQbeServer, KqueryAppendsTheProgramsCondition)
{
    Prepare(kGrupos, 0);
    ASSERT_TRUE(Ds->Active());
    EXPECT_EQ(Ds->RecordCount(), 0);
    ASSERT_EQ(Ds->FieldCount(), 3);
    EXPECT_EQ(Ds->Fields()[2]->FieldName(), QStringLiteral("NOM_GRUN"));
    EXPECT_EQ(Sent->Texts.last(), kGrupos + QStringLiteral(" WHERE 1=0"));
    // An empty condition sends the base statement alone: the 1=0 of the call before is not carried
    // over, so all three groups appear.
    Qbe->Kquery(QString());
    EXPECT_EQ(Ds->RecordCount(), 3);
    EXPECT_EQ(Sent->Texts.last(), kGrupos);

    Prepare(QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 1"), 1);
    EXPECT_TRUE(Ds->Active());
    EXPECT_EQ(Ds->RecordCount(), 0);
    EXPECT_EQ(Ds->FieldCount(), 2);
    Qbe->Kquery(QString());
    EXPECT_EQ(Column(QStringLiteral("NOM_GRUN")), QStringList{QStringLiteral("Operativo")});

    // A statement the server refuses leaves the dataset with what it showed.
    EXPECT_THROW(Qbe->Kquery(QStringLiteral(" AND NO_EXISTE = 1")), EDatabaseError);
    EXPECT_TRUE(Ds->Active());
    // The refused condition does not stay in CommandText, and the row shown is still Operativo's.
    EXPECT_EQ(Ds->CommandText, QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 1"));
    EXPECT_EQ(Ds->RecordCount(), 1);
}

// Whatever the user types is a value: the statement carries only markers.
TEST_P(KSDBQbeServer, HostileValuesAreOnlyParameters)
{
    Prepare(kGrupos, 0);
    struct TCase {
        QString Value;
        QString Bound;  // what the parameter holds
        int Rows;
    };
    // A text is bound as a prefix pattern: % is added at the end, and a % or _ the user typed is
    // escaped with !. So «%» becomes !%%, which finds only names that begin with a percent sign,
    // and there are none.
    const std::vector<TCase> cases = {
        {QStringLiteral("1 OR 1=1"), QStringLiteral("1 OR 1=1%"), 0},
        {QStringLiteral("'; DROP TABLE NM_PASAL; --"), QStringLiteral("'; DROP TABLE NM!_PASAL; --%"), 0},
        {QStringLiteral("x') OR ('1'='1"), QStringLiteral("x') OR ('1'='1%"), 0},
        {QStringLiteral("%"), QStringLiteral("!%%"), 0},
        {QStringLiteral("_perativo"), QStringLiteral("!_perativo%"), 0},
        {QStringLiteral("grupo"), QStringLiteral("grupo%"), 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        // A criterion is a field, a first value and a second one. With the second left empty it
        // looks for a single value; with both it is a range.
        Qbe->Aplicar({{QStringLiteral("NOM_GRUN"), c.Value, QString()}});
        const QString sent = Sent->Texts.last();
        // The text is the same for all the values; only what QBE_1 holds differs.
        EXPECT_EQ(sent, kGrupos + QStringLiteral(" WHERE (UPPER(NOM_GRUN) LIKE UPPER(:QBE_1) ESCAPE '!')"));
        EXPECT_FALSE(sent.contains(c.Value));
        ASSERT_NE(Sent->Params.back().FindParam(QStringLiteral("QBE_1")), nullptr);
        EXPECT_EQ(Sent->Params.back().FindParam(QStringLiteral("QBE_1"))->AsString(), c.Bound);
        EXPECT_EQ(Ds->RecordCount(), c.Rows);
    }
    // The table has no rows in this test, so 0 is the right answer. Had the DROP run, this SELECT
    // would fail instead.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 0) << "NM_PASAL still exists";
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_GRUNO")).toInt(), 3);

    // A number field takes only a number: the hostile text is refused before anything is sent.
    const int sentBefore = int(Sent->Texts.size());
    // Caught by hand, not with EXPECT_THROW, because the message has to name both the value and
    // the field.
    try {
        Qbe->Aplicar({{QStringLiteral("COD_EMPR"), QStringLiteral("1 OR 1=1"), QString()}});
        ADD_FAILURE() << "the text was taken as a number";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("«1 OR 1=1» no es un número entero válido para «COD_EMPR»"));
    }
    EXPECT_EQ(int(Sent->Texts.size()), sentBefore);
    EXPECT_TRUE(Ds->Active());
    EXPECT_EQ(Ds->RecordCount(), 2) << "the last query's rows stay";

    // Only the dataset's own fields reach the statement.
    EXPECT_THROW(Qbe->Aplicar({{QStringLiteral("NOM_GRUN) OR (1=1"), QStringLiteral("x"), QString()}}), EDatabaseError);
    // A field name cannot travel as a parameter, so one that is not in the dataset must be stopped
    // before the statement is sent.
    EXPECT_EQ(int(Sent->Texts.size()), sentBefore);
}

TEST_P(KSDBQbeServer, RangesNumbersAndTheBaseCondition)
{
    Prepare(kGrupos, 0);
    Qbe->Aplicar({{QStringLiteral("COD_EMPR"), QStringLiteral("-3"), QStringLiteral("0")}});
    // Both ends belong to the range and each has its own marker. -3 to 0 takes in the two Grupo
    // rows and leaves out Operativo, at 1.
    EXPECT_EQ(Sent->Texts.last(), kGrupos + QStringLiteral(" WHERE (COD_EMPR >= :QBE_1 AND COD_EMPR <= :QBE_2)"));
    EXPECT_EQ(Ds->RecordCount(), 2);
    Qbe->Aplicar({{QStringLiteral("COD_EMPR"), QStringLiteral("1"), QString()},
                  {QStringLiteral("NOM_GRUN"), QStringLiteral("oper"), QString()}});
    EXPECT_EQ(Column(QStringLiteral("NOM_GRUN")), QStringList{QStringLiteral("Operativo")});
    // A range that starts above its end is refused as a bad value, not sent to find nothing.
    EXPECT_THROW(Qbe->Aplicar({{QStringLiteral("COD_EMPR"), QStringLiteral("5"), QStringLiteral("1")}}), EConvertError);
    Qbe->Todos();
    EXPECT_EQ(Ds->RecordCount(), 3);
    EXPECT_EQ(Sent->Texts.last(), kGrupos);

    // Narrowing the current query adds to its criteria, only where the button allows it.
    Qbe->Aplicar({{QStringLiteral("NOM_GRUN"), QStringLiteral("grupo"), QString()}});
    // -3 to 1 alone finds all three rows; joined to «grupo» it would find two, so the count tells
    // replacing from adding.
    Qbe->Aplicar({{QStringLiteral("COD_EMPR"), QStringLiteral("-3"), QStringLiteral("1")}}, true);
    EXPECT_EQ(Ds->RecordCount(), 3) << "filtering not allowed: the new criteria replace the old";
    Qbe->PermiteFiltro = true;
    Qbe->Aplicar({{QStringLiteral("NOM_GRUN"), QStringLiteral("grupo"), QString()}});
    // Now the criteria add up: «grupo» leaves two rows, and -3 to -1 keeps only Grupo negativo.
    Qbe->Aplicar({{QStringLiteral("COD_EMPR"), QStringLiteral("-3"), QStringLiteral("-1")}}, true);
    EXPECT_EQ(Column(QStringLiteral("NOM_GRUN")), QStringList{QStringLiteral("Grupo negativo")});
    ASSERT_EQ(Qbe->CriteriosActuales().size(), 2u);

    // Without Refrescar the same query is not sent again; Inicializar(true) keeps it.
    Qbe->Refrescar = false;
    const qsizetype sent = Sent->Texts.size();
    Qbe->Aplicar(Qbe->CriteriosActuales());
    EXPECT_EQ(Sent->Texts.size(), sent);
    Qbe->Inicializar(true);
    // The base is still the bare statement, though the last query sent had a WHERE made from
    // criteria; otherwise the next query would pile one condition on another.
    EXPECT_EQ(Qbe->SQLBase(), kGrupos);
    EXPECT_EQ(Qbe->CriteriosActuales().size(), 2u);
    Qbe->Refrescar = true;
    Qbe->Aplicar(Qbe->CriteriosActuales());
    EXPECT_EQ(Sent->Texts.size(), sent + 1);

    // Tag 1: the base statement's own condition holds, ours joins it with AND.
    Prepare(QStringLiteral("SELECT COD_EMPR, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR <= 0"), 1);
    Qbe->Aplicar({{QStringLiteral("NOM_GRUN"), QStringLiteral("grupo n"), QString()}});
    EXPECT_EQ(
        Sent->Texts.last(),
        QStringLiteral(
            "SELECT COD_EMPR, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR <= 0 AND (UPPER(NOM_GRUN) LIKE UPPER(:QBE_1) ESCAPE '!')"));
    EXPECT_EQ(Column(QStringLiteral("NOM_GRUN")), QStringList{QStringLiteral("Grupo negativo")});
}

TEST_P(KSDBQbeServer, DatesReadWithTheFormat)
{
    // The amounts 100, 200 and 300 each belong to one date, so a list of amounts tells which dates
    // were found.
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    InsertPasal(1, 2, 3, QStringLiteral("2021-03-01 00:00:00.000"), 200);
    InsertPasal(1, 2, 3, QStringLiteral("2022-07-15 00:00:00.000"), 300);
    Prepare(QStringLiteral("SELECT COD_EMPR, FEC_NOVE, VAL_SUBS FROM NM_PASAL WHERE COD_EMPR = 1"), 1);
    Qbe->Aplicar({{QStringLiteral("FEC_NOVE"), QStringLiteral("28/01/2021"), QString()}});
    EXPECT_EQ(Column(QStringLiteral("VAL_SUBS")), QStringList{QStringLiteral("100")});
    // Takes in 1 March 2021 and 15 July 2022. Read month first, 01/02/2021 would be 2 January and
    // would let the row of 28 January in.
    Qbe->Aplicar({{QStringLiteral("FEC_NOVE"), QStringLiteral("01/02/2021"), QStringLiteral("31/12/2022")}});
    EXPECT_EQ(Ds->RecordCount(), 2);
    // Amounts are typed as the field takes them, by the region's separators.
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = TFormatSettings::FromLocale(QLocale(QStringLiteral("es_CO")));
    // Under es_CO the comma marks decimals and the point thousands: the range is 150 to 1000 and
    // leaves out the 100.
    Qbe->Aplicar({{QStringLiteral("VAL_SUBS"), QStringLiteral("150,00"), QStringLiteral("1.000")}});
    EXPECT_EQ(Column(QStringLiteral("VAL_SUBS")), (QStringList{QStringLiteral("200"), QStringLiteral("300")}));
    try {
        // With a decimal comma this is one and a half, with a grouping comma fifteen hundred; it
        // is refused rather than guessed.
        Qbe->Aplicar({{QStringLiteral("VAL_SUBS"), QStringLiteral("1,500"), QString()}});
        ADD_FAILURE() << "an amount in doubt was taken";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("«1,500» no es un número válido para «VAL_SUBS». Escriba el valor como 12.500,50"));
    }
    // FormatSettings is shared by the whole process, so it is put back before the next value is
    // read and before other tests run.
    FormatSettings() = saved;
    Qbe->Aplicar({{QStringLiteral("VAL_SUBS"), QStringLiteral("300"), QString()}});
    EXPECT_EQ(Ds->RecordCount(), 1);
    try {
        Qbe->Aplicar({{QStringLiteral("FEC_NOVE"), QStringLiteral("2021-01-28"), QString()}});
        ADD_FAILURE() << "a date in another format was taken";
    } catch (const EConvertError& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("«2021-01-28» no es una fecha válida para «FEC_NOVE». Escriba la fecha como dd/mm/aaaa"));
    }
    // The refused date leaves the row found for 300 in place.
    EXPECT_EQ(Ds->RecordCount(), 1);
}

// The dialog itself: rows titled by display labels, the values typed in, accepted from a timer.
TEST_P(KSDBQbeServer, DialogQueriesCancelsAndClears)
{
    // The fields are made anew at every opening: the label goes on after each, as the lookup
    // dialog does.
    Ds->AfterOpen = [](TDataSet* ds) {
        ds->FieldByName(QStringLiteral("NOM_GRUN"))->SetDisplayLabel(QStringLiteral("Nombre del grupo"));
    };
    Prepare(kGrupos, 0);
    Qbe->Kquery(QString());
    TMessageRecorder rec;

    struct TStep {
        bool ModoConsulta;
        QString Valor;
        const char* Boton;  // "consultar", "cancelar", "todos"
        int Rows;
    };
    // The steps share one dataset, so the third count is the second's: «operativo» would find one
    // row, and 2 shows that cancelling sent nothing new.
    const std::vector<TStep> steps = {
        {true, QStringLiteral("'; DROP TABLE NM_PASAL; --"), "consultar", 0},
        {true, QStringLiteral("grupo"), "consultar", 2},
        {true, QStringLiteral("operativo"), "cancelar", 2},  // cancelled: as it was
        {false, QString(), "todos", 3},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.Boton);
        Qbe->ModoConsulta = s.ModoConsulta;
        bool seen = false;
        // Click does not return until the dialog is closed, so the work inside is queued
        // beforehand; the zero timer fires in the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            TKSDBQbeDialog* d = Qbe->Dialog();
            if (!d) {
                ADD_FAILURE() << "no dialog";
                return;
            }
            seen = true;
            ASSERT_EQ(d->RowCount(), 3);
            EXPECT_EQ(d->RowTitle(2), QStringLiteral("Nombre del grupo"));
            EXPECT_EQ(d->BtnTodos() == nullptr, s.ModoConsulta);
            EXPECT_EQ(d->BtnConsultar()->Caption(), QStringLiteral("Consultar"));
            EXPECT_EQ(d->BtnCancelar()->Caption(), QStringLiteral("Cancelar"));
            d->Desde(QStringLiteral("NOM_GRUN"))->SetText(s.Valor);
            const std::string b = s.Boton;
            TButton* btn = b == "consultar" ? d->BtnConsultar() : b == "todos" ? d->BtnTodos() : d->BtnCancelar();
            // Guard keeps an exception of the click from passing through Qt's event loop; its
            // result tells whether the action went through.
            Guard([&] { btn->Click(); });
        });
        Qbe->Click();
        // Shows that the timer found the dialog; without it the checks in the lambda could be
        // passed over unnoticed.
        EXPECT_TRUE(seen);
        EXPECT_EQ(Qbe->Dialog(), nullptr);
        EXPECT_TRUE(Ds->Active());
        EXPECT_EQ(Ds->RecordCount(), s.Rows);
        EXPECT_FALSE(Sent->Texts.last().contains(QStringLiteral("DROP")));
    }
    EXPECT_EQ(rec.Count(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 0);

    // A bad value is reported and the dialog stays open with it.
    bool stayed = false;
    QTimer::singleShot(0, [&] {
        TKSDBQbeDialog* d = Qbe->Dialog();
        ASSERT_NE(d, nullptr);
        d->Desde(QStringLiteral("COD_GRUN"))->SetText(QStringLiteral("dos"));
        EXPECT_FALSE(Guard([&] { d->BtnConsultar()->Click(); }));
        // The same dialog is still there, and mrNone means that nothing has asked it to close.
        stayed = Qbe->Dialog() == d && d->ModalResult() == mrNone;
        EXPECT_EQ(d->Desde(QStringLiteral("COD_GRUN"))->Text(), QStringLiteral("dos"));
        // Needed for the Click below to return at all.
        Guard([&] { d->BtnCancelar()->Click(); });
    });
    Qbe->Click();
    EXPECT_TRUE(stayed);
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Messages()[0].Text, QStringLiteral("«dos» no es un número entero válido para «COD_GRUN»"));
    EXPECT_EQ(Ds->RecordCount(), 3);
}

// A closed dataset opens empty for the dialog, with its columns; a cancel leaves it so.
TEST_P(KSDBQbeServer, ClickOnAClosedDatasetShowsItsFields)
{
    // Prepare is not used here, so the dataset has a statement but has not been opened when the
    // button is clicked.
    Ds->CommandText = kGrupos;
    Qbe->SetDataset(Ds);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(Qbe->Dialog(), nullptr);
        // The dialog's rows come from the fields, which exist only once the dataset is open: three
        // columns, three rows.
        EXPECT_EQ(Qbe->Dialog()->RowCount(), 3);
        Guard([&] { Qbe->Dialog()->BtnCancelar()->Click(); });
    });
    Qbe->Click();
    EXPECT_TRUE(Ds->Active());
    EXPECT_EQ(Ds->RecordCount(), 0);
    EXPECT_EQ(Ds->FieldCount(), 3);
}

// A TEST_P body runs only when its suite is instantiated; this does it for both engines.
NMPASAL_BOTH_ENGINES(KSDBQbeServer);
