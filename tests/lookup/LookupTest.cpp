// The lookup dialog as the lookup buttons open it, over the real server on both engines: real
// modal windows closed from a timer, real key presses and clicks.
#include "fixtures/ServerFixture.h"
#include "fixtures/BrevaloConnection.h"
#include "fixtures/Modal.h"
#include "platform/db/OrderedIndex.h"
#include "lookup/DLLUFORM.h"
#include "suite/KGrid.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "suite/KsCmbCodigo.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One numeric and one text column, for searches of both kinds. It already has a WHERE, so the
// dialog must join its own conditions with AND.
const QString kGrupos = QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 1");

// Puts together what a lookup needs: the button Kpf with its query, the target dataset Pasal that
// receives the chosen values, and the shared dialog Captura. A test adjusts the button, opens the
// dialog through Lookup with a step that acts as the user, and then examines the button, the
// target and the recorded messages.
class LookupDialog : public TServerTest {
protected:
    // The rows are inserted before the target opens, and the connection is opened before anything
    // that works through it.
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or a fatal failure in the base class only returns from its own SetUp. Without
        // this check the rest would go on without a usable server.
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedLookups();
        // Chosen for the searches: a row without a name, and three names that begin with "ab" in
        // different mixtures of case, with codes 12, 15 and 120. With the row 2, Operativo, which
        // is there already, the group query gives six rows.
        Exec(QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 5, 'Zeta'), (1, 7, NULL), (1, 12, 'aBasto central'),"
                            " (1, 15, 'Abierto'), (1, 120, 'ABC final')"));
        // The row the target stands on. The tests count on its COD_GRUN being 2 and its COD_SEDE
        // being 3 as the signs that nothing was written.
        InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
        OpenBrevaloConnection(Conn, Login());
        // Stands between the button and the connection and keeps the text of the statements in
        // order. Pasal uses Conn directly, so its own statements do not mix with those of the
        // lookup.
        Sent = std::make_unique<TSentStatements>(Conn);
        // Opening the dialog can change this global setting, so it is kept here for TearDown to
        // put back.
        FOldDateFormat = FormatSettings().ShortDateFormat;
        Application->CreateForm(Captura);

        // Variables names the columns read from the chosen row and Destino the target fields they
        // go to, paired line by line: here COD_GRUN goes into COD_GRUN.
        Kpf = new TKPField(&Owner);
        Kpf->SetName(QStringLiteral("KpfCodGrun"));
        Kpf->SetConexion(Sent.get());
        Kpf->SQL().SetStrings({kGrupos});
        Kpf->Variables().SetStrings({QStringLiteral("COD_GRUN")});
        Kpf->Destino().SetStrings({QStringLiteral("COD_GRUN")});
        Kpf->Titulo = QStringLiteral("Grupos de nómina");

        Pasal = new SClientDataSet(&Owner);
        Pasal->SetName(QStringLiteral("QryNmPasal"));
        Pasal->SetRemoteServer(&Conn);
        Pasal->ProviderName = QStringLiteral("DtsPNmPasal");
        Pasal->SetStatement({QStringLiteral("SELECT * FROM NM_PASAL")});
        Pasal->Open();
        Kpf->SetDataSet(Pasal);
    }

    // Takes things down from user to used: first the dialog, then the button and the dataset that
    // Owner holds, then the recorder the button was connected to, and last the connection. The
    // base class goes at the end, once nothing here needs its server.
    void TearDown() override
    {
        delete Captura;
        Owner.DestroyComponents();
        Sent.reset();
        Conn.Close();
        FormatSettings().ShortDateFormat = FOldDateFormat;
        TServerTest::TearDown();
    }

    // Opens the lookup on the button, runs `step` inside the shown dialog, and checks that the
    // temporary dataset is closed once the dialog is gone.
    bool Lookup(const std::function<void(TCaptura&)>& step)
    {
        // Has to be arranged before the dialog opens, because AbrirCaptura does not return until
        // the dialog closes. The step runs inside that wait and must close the dialog itself, or
        // the test would stay there. The form is given as a function, so it is looked up when
        // needed.
        WhenFormShown([] { return Captura; }, [step](TForm*) { step(*Captura); });
        // True when the lookup counted as accepted, which is not the same as the modal result: a
        // double click closes with mrCancel and still gives true.
        const bool r = AbrirCaptura(Kpf);
        EXPECT_FALSE(Captura->CdsTmp->Active()) << "la consulta queda cerrada al cerrar la ventana";
        return r;
    }

    // Puts the dialog on a row by its code without keys or clicks, so a test of accepting does not
    // depend on the search. A failed ASSERT returns from this function only, and the step that
    // called it goes on.
    static void GoTo(TCaptura& c, int codGrun)
    {
        ASSERT_TRUE(c.CdsTmp->Locate(QStringLiteral("COD_GRUN"), VarArrayOf({Variant(int32_t(codGrun))}), 0));
    }
    // The code of the row the dataset stands on, which is how the tests see where a search or a
    // key has moved to.
    static int Current(TCaptura& c) { return c.CdsTmp->FieldByName(QStringLiteral("COD_GRUN"))->AsInteger(); }
    // Keys reach the control that has the focus, as the user's do.
    static void Esc(TCaptura& c)
    {
        // The focus is moved first, and the key goes to the edit inside the control, since that is
        // the widget that receives typing.
        c.edtBusqueda->SetFocus();
        QTest::keyClick(c.edtBusqueda->LineEdit(), Qt::Key_Escape);
    }
    static void ClickAceptar(TCaptura& c) { QTest::mouseClick(c.BitBtnAceptar->Widget(), Qt::LeftButton); }

    // Declared before Conn, so by itself it would be destroyed after it, and the dataset would
    // outlive its connection. This is why TearDown empties it by hand.
    TComponent Owner;
    SDCOMConnection Conn;
    std::unique_ptr<TSentStatements> Sent;
    TKPField* Kpf = nullptr;
    SClientDataSet* Pasal = nullptr;
    // Collects the messages the lookup shows, so that tests can count them and compare their
    // texts.
    TMessageRecorder Messages;
    QString FOldDateFormat;
};

// Opening sends two statements: one with a condition that is never true, which prepares the
// columns without rows, and then the plain one that fills the grid. Cancelling must leave the
// button's values as they were.
TEST_P(LookupDialog, TagZeroShowsAllRowsAfterAnEmptyPreparationAndCancelKeepsTheValues)
{
    // A value no row contains, so any write to the list would show.
    Kpf->Valores().SetStrings({QStringLiteral("viejo")});
    // Starts with the wrong answer: if the step did not run, the check after the dialog would
    // fail.
    bool sawQbe = true;
    const bool r = Lookup([&](TCaptura& c) {
        sawQbe = c.KSDBQbe1->Dialog() != nullptr;
        EXPECT_EQ(c.Caption(), QStringLiteral("Grupos de nómina"));
        EXPECT_EQ(c.ClientWidth(), 721);
        EXPECT_EQ(c.ClientHeight(), 409);
        EXPECT_EQ(c.KSDBQbe1->Tag(), 1);
        EXPECT_TRUE(c.KSDBQbe1->ModoConsulta);
        EXPECT_EQ(c.CdsTmp->RemoteServer(), Sent.get());
        EXPECT_EQ(c.CdsTmp->ProviderName, QStringLiteral("DtsPTemporal"));
        // The five groups inserted in SetUp and the one that was there before.
        EXPECT_EQ(c.CdsTmp->RecordCount(), 6);
        EXPECT_TRUE(c.DBGrid1->Enabled());
        EXPECT_TRUE(c.BitBtnAceptar->Enabled());
        const QDate hoy = QDate::currentDate();
        // Built from today's date: in a year 2031 the label would read "Versión 31.0 2031".
        EXPECT_EQ(c.LblVersion->Caption(),
                  QStringLiteral("Versión ") + hoy.toString(QStringLiteral("yy")) + QStringLiteral(".0 ")
                      + hoy.toString(QStringLiteral("yyyy")));
        EXPECT_EQ(c.LblNmVersion->Caption(), QStringLiteral("by Mirabel"));
        EXPECT_EQ(c.KSDBQbe1->Caption(), QStringLiteral("Query     "));
        EXPECT_EQ(c.BitBtn3->Caption(), QStringLiteral("Ayuda"));
        EXPECT_EQ(c.DBGrid1->CellText(0, 1), QStringLiteral("Operativo"));
        // The engine is part of the file name, so the picture of one run does not replace that of
        // the other.
        EXPECT_TRUE(c.Widget()->grab().save(QDir::temp().filePath(
            QStringLiteral("lookup-dialog-%1.png").arg(IsPg() ? QStringLiteral("pg") : QStringLiteral("sqlite")))));

        // A re-query without rows leaves nothing to accept; rows again, and it can.
        c.KSDBQbe1->Kquery(QStringLiteral(" AND 1=0"));
        // Kquery adds its text to the button's statement and runs it again. The condition 1=0
        // holds for no row, so the grid empties and the accept button is disabled with it.
        EXPECT_FALSE(c.BitBtnAceptar->Enabled());
        c.KSDBQbe1->Kquery(QString());
        EXPECT_TRUE(c.BitBtnAceptar->Enabled());
        QTest::mouseClick(c.BitBtn2->Widget(), Qt::LeftButton);
    });
    EXPECT_FALSE(r);
    EXPECT_FALSE(sawQbe) << "con Tag 0 no pasa por la consulta por ejemplo";
    EXPECT_EQ(Kpf->Valores().ToStringList(), QStringList{QStringLiteral("viejo")});
    // The list of lines ends each line with a line break, the last one too, so the added condition
    // starts after it.
    const QString text = kGrupos + QStringLiteral("\r\n");
    // At least two and not exactly two, because the re-queries made in the step are recorded as
    // well.
    ASSERT_GE(Sent->Texts.size(), 2);
    EXPECT_EQ(Sent->Texts[0], text + QStringLiteral(" AND 1=0"));
    EXPECT_EQ(Sent->Texts[1], text);
    // The global stays on the button after the dialog closes, until another lookup or the button's
    // end changes it.
    EXPECT_EQ(gKpfActivo, Kpf);
    EXPECT_EQ(Messages.Count(), 0);
}

// The dialog looks for "where" in the statement, in either case and on any line, and notes the
// answer in the Tag: 1 joins the condition with AND, 0 starts a WHERE. The group query gives Tag 1
// and " AND 1=0"; the country query without a condition gives 0 and " WHERE 1=0".
TEST_P(LookupDialog, WhereTestChoosesTheConditionOfThePreparation)
{
    struct TCase {
        QStringList Sql;
        int Tag;
        const char* Suffix;
    };
    const TCase cases[] = {
        {{kGrupos}, 1, " AND 1=0"},
        {{QStringLiteral("SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE")}, 0, " WHERE 1=0"},
        {{QStringLiteral("select cod_pais, nom_pais"), QStringLiteral("from gn_paise"),
          QStringLiteral("where cod_pais = 169")},
         1,
         " AND 1=0"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Sql.join(u' ').toStdString());
        // Emptied for each case so that the first text is the preparation of this opening and not
        // of an earlier one.
        Sent->Texts.clear();
        Kpf->SQL().SetStrings(k.Sql);
        int rows = -1;
        EXPECT_FALSE(Lookup([&](TCaptura& c) {
            rows = c.CdsTmp->RecordCount();
            Esc(c);
        }));
        EXPECT_EQ(Captura->KSDBQbe1->Tag(), k.Tag);
        ASSERT_FALSE(Sent->Texts.isEmpty());
        EXPECT_EQ(Sent->Texts[0], Kpf->SQL().Text() + QString::fromLatin1(k.Suffix));
        // The false condition belongs to the preparation alone: by the time the dialog shows, the
        // rows are there.
        EXPECT_GT(rows, 0);
    }

    // "where" inside another word counts too: the statement gets AND without a WHERE, the server
    // refuses it, and the error leaves before the dialog shows.
    Sent->Texts.clear();
    // NOWHEREX contains WHERE, so the statement ends in "FROM GN_PAISE AND 1=0", which is not
    // valid SQL.
    Kpf->SQL().SetStrings({QStringLiteral("SELECT NOM_PAIS AS NOWHEREX FROM GN_PAISE")});
    // Called directly and not through Lookup, because the dialog does not show and a step would
    // wait for it in vain.
    EXPECT_THROW(AbrirCaptura(Kpf), EDatabaseError);
    EXPECT_EQ(Captura->KSDBQbe1->Tag(), 1);
    // Just the preparation was sent: the error stopped the opening before the second statement.
    ASSERT_EQ(Sent->Texts.size(), 1);
    EXPECT_TRUE(Sent->Texts[0].endsWith(QStringLiteral(" AND 1=0")));
    EXPECT_FALSE(Captura->Widget()->isVisible());
}

// Blanks and tabs alone count as no format. The dialog then writes dd/MM/yyyy into the global
// setting and hands the same format to the query by example; a format with content passes through
// unchanged.
TEST_P(LookupDialog, BlankShortDateFormatBecomesDayMonthYearAndOthersStay)
{
    for (const auto& [before, after] : {std::pair{QStringLiteral(" \t "), QStringLiteral("dd/MM/yyyy")},
                                        std::pair{QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM-dd")}}) {
        FormatSettings().ShortDateFormat = before;
        EXPECT_FALSE(Lookup([](TCaptura& c) { Esc(c); }));
        EXPECT_EQ(FormatSettings().ShortDateFormat, after);
        EXPECT_EQ(Captura->KSDBQbe1->FormatoFecha, after);
    }
}

// The titles replace the column names in the grid and in the search combo. When the list is
// shorter than the columns, the grid falls back to the column names for all of them, while the
// combo uses the titles there are and completes the rest with names.
TEST_P(LookupDialog, TitlesNameColumnsAndComboEntriesOrAreReportedAtEachOpening)
{
    const QString falta = QStringLiteral("[Error en TITULOS][Falta definicion de titulos]");
    struct TCase {
        QStringList Titulos;
        QStringList Captions;  // grid titles
        QStringList Items;     // combo entries
        // Messages from opening the dialog, without the one that a later re-query adds.
        int Messages;
    };
    const TCase cases[] = {
        {{},
         {QStringLiteral("COD_GRUN"), QStringLiteral("NOM_GRUN")},
         {QStringLiteral("COD_GRUN"), QStringLiteral("NOM_GRUN")},
         0},
        {{QStringLiteral("Código"), QStringLiteral("Nombre")},
         {QStringLiteral("Código"), QStringLiteral("Nombre")},
         {QStringLiteral("Código"), QStringLiteral("Nombre")},
         0},
        // Preparation and showing: two openings, two messages; the short list is not read past its end.
        {{QStringLiteral("Código")},
         {QStringLiteral("COD_GRUN"), QStringLiteral("NOM_GRUN")},
         {QStringLiteral("Código"), QStringLiteral("NOM_GRUN")},
         2},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Titulos.join(u',').toStdString());
        Messages.Clear();
        Kpf->Titulos().SetStrings(k.Titulos);
        QStringList captions, items, codigos;
        int requery = 0;
        Lookup([&](TCaptura& c) {
            for (int i = 0; i < c.DBGrid1->VisibleColumnCount(); ++i)
                captions << c.DBGrid1->ColumnTitle(i);
            items = c.CmbCampos->Items().ToStringList();
            // The combo keeps the real column names beside the shown texts, so the search does not
            // depend on the titles.
            codigos = c.CmbCampos->Codigos().ToStringList();
            EXPECT_EQ(c.CmbCampos->ItemIndex(), 0);
            // A re-query opens the dataset again, so with a short list it repeats the message. It
            // is counted separately: in the last case two from opening and one from here make
            // three.
            const int before = Messages.Count();
            c.KSDBQbe1->Kquery(QString());
            requery = Messages.Count() - before;
            Esc(c);
        });
        EXPECT_EQ(captions, k.Captions);
        EXPECT_EQ(items, k.Items);
        EXPECT_EQ(codigos, (QStringList{QStringLiteral("COD_GRUN"), QStringLiteral("NOM_GRUN")}));
        EXPECT_EQ(Messages.Count(), k.Messages + requery);
        EXPECT_EQ(requery, k.Messages ? 1 : 0);
        for (const QString& t : Messages.Texts())
            EXPECT_EQ(t, falta);
    }
}

// With a Tag other than 0 the query by example comes before the rows: the dialog is prepared
// empty, the user gives conditions, and the second window shows what they select.
TEST_P(LookupDialog, NonZeroTagGoesThroughTheQueryByExample)
{
    Kpf->SetTag(1);
    // The starting values are the opposite of what is expected or impossible, so a step that did
    // not run cannot pass for a good result.
    bool aceptarBeforeQbe = true;
    int rowsBeforeQbe = -1, rows = -1, grun = -1;
    // Two steps are waiting at once, each for its own window. The query window does not exist yet,
    // so the function returns it when it has been made. This step has to be arranged before
    // Lookup, which blocks.
    WhenFormShown([] { return Captura->KSDBQbe1->Dialog(); },
                  [&](TForm*) {
                      aceptarBeforeQbe = Captura->BitBtnAceptar->Enabled();
                      rowsBeforeQbe = Captura->CdsTmp->RecordCount();
                      TKSDBQbeDialog* d = Captura->KSDBQbe1->Dialog();
                      EXPECT_EQ(d->BtnTodos(), nullptr) << "modo consulta";
                      // Only the lower box is filled. One row comes back, although 15 and 120 are
                      // greater than 12, so a lone value asks for that value and not for a range.
                      d->Desde(QStringLiteral("COD_GRUN"))->SetText(QStringLiteral("12"));
                      QTest::mouseClick(d->BtnConsultar()->Widget(), Qt::LeftButton);
                  });
    const bool r = Lookup([&](TCaptura& c) {
        rows = c.CdsTmp->RecordCount();
        grun = Current(c);
        ClickAceptar(c);
    });
    EXPECT_FALSE(aceptarBeforeQbe) << "sin filas no se puede aceptar";
    // At this point only the preparation has run, hence no rows and a disabled accept button.
    EXPECT_EQ(rowsBeforeQbe, 0);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(grun, 12);
    EXPECT_TRUE(r);
    EXPECT_EQ(Kpf->Valores().ToStringList(), QStringList{QStringLiteral("12")});
    EXPECT_FALSE(Captura->Abrir());
}

TEST_P(LookupDialog, AcceptAndDoubleClickCountAsAcceptedEscAndEmptyGridDoNot)
{
    // The target must be in edit state, since the lookup writes into it but does not put it there.
    Pasal->Edit();
    // Two old values against one new one: a list that was added to, or replaced just in its first
    // line, would not match.
    Kpf->Valores().SetStrings({QStringLiteral("viejo"), QStringLiteral("otro")});
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 12);
        ClickAceptar(c);
    }));
    EXPECT_EQ(Kpf->Valores().ToStringList(), QStringList{QStringLiteral("12")}) << "reemplaza, no agrega";
    EXPECT_EQ(Pasal->FieldByName(QStringLiteral("COD_GRUN"))->AsInteger(), 12);

    TModalResult closedWith = mrNone;
    EXPECT_TRUE(Lookup([&](TCaptura& c) {
        GoTo(c, 15);
        // The click may itself move the current row away from 15. The checks below therefore do
        // not name a code; they demand that the button's value and the target field agree.
        QTest::mouseDClick(c.DBGrid1->Widget(), Qt::LeftButton, {}, c.DBGrid1->CellRect(1, 0).center());
        closedWith = c.ModalResult();
        // If the double click did not close the dialog, Esc does, so that the test fails instead
        // of waiting forever.
        if (c.Modal() && closedWith == mrNone)
            Esc(c);
    }));
    EXPECT_EQ(closedWith, mrCancel) << "el doble clic cierra como cancelado";
    // The modal result says cancelled, so it is this flag that tells a double click from a real
    // cancellation.
    EXPECT_TRUE(gBoDobleClick);
    ASSERT_EQ(Kpf->Valores().Count(), 1);
    const QString chosen = Kpf->Valores()[0];
    EXPECT_FALSE(chosen.isEmpty());
    EXPECT_EQ(Pasal->FieldByName(QStringLiteral("COD_GRUN"))->AsString(), chosen);

    Kpf->Valores().SetStrings({QStringLiteral("viejo")});
    EXPECT_FALSE(Lookup([](TCaptura& c) {
        GoTo(c, 5);
        Esc(c);
    }));
    // A later lookup closed with Esc must not inherit the flag from the earlier double click, or
    // it would count as accepted.
    EXPECT_FALSE(gBoDobleClick);
    EXPECT_EQ(Kpf->Valores().ToStringList(), QStringList{QStringLiteral("viejo")});

    // No group belongs to company 9, so the grid has nothing to choose.
    Kpf->SQL().SetStrings({QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 9")});
    // Starts at a value other than mrNone, so the check proves that the result was read.
    TModalResult afterDbl = -1;
    bool aceptar = true;
    EXPECT_FALSE(Lookup([&](TCaptura& c) {
        aceptar = c.BitBtnAceptar->Enabled();
        QTest::mouseDClick(c.DBGrid1->Widget(), Qt::LeftButton, {}, c.DBGrid1->CellRect(0, 0).center());
        afterDbl = c.ModalResult();
        Esc(c);
    }));
    EXPECT_FALSE(aceptar);
    EXPECT_EQ(afterDbl, mrNone) << "sin filas el doble clic no hace nada";
    EXPECT_FALSE(gBoDobleClick);
    EXPECT_EQ(Kpf->Valores().ToStringList(), QStringList{QStringLiteral("viejo")});
    EXPECT_EQ(Messages.Count(), 0);
}

// On accepting, the dialog goes through the Variables line by line: it cleans the name, collects
// the value for the button, and writes it to the Destino on the same line if the target is being
// edited. A faulty line is reported and ends the pass, while what was done before it stays.
TEST_P(LookupDialog, TransferCollectsWritesAndReportsTheButtonsLines)
{
    struct TCase {
        const char* Name;
        QStringList Variables, Destino;
        // Target says whether the button has a dataset at all, Edit whether that dataset is being
        // edited. Values are collected in either case; writing needs both.
        bool Target, Edit;
        QStringList Valores;  // handed back to the button
        QStringList Messages;
        int GrunAfter;  // the target's COD_GRUN
        // The dialog's own copies of the lists after the pass. They show how far it got: processed
        // names are trimmed and in capitals, later ones remain as they were given.
        QStringList VariablesAfter, DestinoAfter;
    };
    const QString cod = QStringLiteral("COD_GRUN"), nom = QStringLiteral("NOM_GRUN");
    // Some cases fix the order within a line. With a blank Destino the value 12 is still collected
    // though the field stays at 2, so collecting precedes writing. With a blank second variable
    // the third stays in small letters, since the pass ended before it. A missing Destino line
    // counts as blank. Without variables the old value "viejo" remains, although the lookup counts
    // as accepted.
    const TCase cases[] = {
        {"nombres en minúscula con blancos",
         {QStringLiteral(" cod_grun  ")},
         {QStringLiteral("\tcod_grun ")},
         true,
         true,
         {QStringLiteral("12")},
         {},
         12,
         {cod},
         {cod}},
        {"segunda de tres en blanco",
         {cod, QStringLiteral("  "), QStringLiteral("nom_grun")},
         {cod, QStringLiteral("COD_SEDE"), QStringLiteral("COD_MODD")},
         true,
         true,
         {QStringLiteral("12")},
         {QStringLiteral("[Error en VARIABLES][Linea (2) vacia ]")},
         12,
         {cod, QStringLiteral("  "), QStringLiteral("nom_grun")},
         {cod, QStringLiteral("COD_SEDE"), QStringLiteral("COD_MODD")}},
        {"destino en consulta",
         {cod, nom},
         {cod, QStringLiteral("COD_MODD")},
         true,
         false,
         {QStringLiteral("12"), QStringLiteral("aBasto central")},
         {},
         2,
         {cod, nom},
         {cod, QStringLiteral("COD_MODD")}},
        {"sin destino",
         {cod, QStringLiteral("nom_grun")},
         {},
         false,
         false,
         {QStringLiteral("12"), QStringLiteral("aBasto central")},
         {},
         2,
         {cod, nom},
         {}},
        {"variable que no está en la consulta",
         {cod, QStringLiteral("nada")},
         {cod, cod},
         true,
         true,
         {QStringLiteral("12")},
         {QStringLiteral("[Error en VARIABLES][no existe variable <NADA> en Query ]")},
         12,
         {cod, QStringLiteral("NADA")},
         {cod, cod}},
        {"línea de destino vacía",
         {cod},
         {QStringLiteral(" ")},
         true,
         true,
         {QStringLiteral("12")},
         {QStringLiteral("[Error en DESTINO][Linea (1) vacia ]")},
         2,
         {cod},
         {QString()}},
        {"destino más corto que las variables",
         {cod, nom},
         {cod},
         true,
         true,
         {QStringLiteral("12"), QStringLiteral("aBasto central")},
         {QStringLiteral("[Error en DESTINO][Linea (2) vacia ]")},
         12,
         {cod, nom},
         {cod}},
        {"sin variables", {}, {cod}, true, true, {QStringLiteral("viejo")}, {}, 2, {}, {cod}},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        Messages.Clear();
        // Undoes what the case before wrote and reads the row again, so that each case starts from
        // COD_GRUN 2. The ASSERT below makes sure of it, because 2 is also the sign that nothing
        // was written.
        Pasal->Cancel();
        Pasal->Refresh();
        ASSERT_EQ(Pasal->FieldByName(cod)->AsInteger(), 2);
        if (k.Edit)
            Pasal->Edit();
        // Without a target the button has no dataset, but Pasal itself is still open and is
        // checked to be untouched.
        Kpf->SetDataSet(k.Target ? Pasal : nullptr);
        Kpf->Variables().SetStrings(k.Variables);
        Kpf->Destino().SetStrings(k.Destino);
        Kpf->Valores().SetStrings({QStringLiteral("viejo")});
        EXPECT_TRUE(Lookup([](TCaptura& c) {
            GoTo(c, 12);
            ClickAceptar(c);
        }));
        EXPECT_EQ(Kpf->Valores().ToStringList(), k.Valores);
        EXPECT_EQ(Messages.Texts(), k.Messages);
        EXPECT_EQ(Pasal->FieldByName(cod)->AsInteger(), k.GrunAfter);
        EXPECT_EQ(Pasal->State(), k.Edit ? dsEdit : dsBrowse) << "la transferencia no cambia el estado";
        EXPECT_EQ(Captura->Variables()->ToStringList(), k.VariablesAfter);
        EXPECT_EQ(Captura->DestinoList()->ToStringList(), k.DestinoAfter);
    }
    Pasal->Cancel();
}

// Besides the values of its lines, the button can keep one more column of the chosen row in
// LookUpValue. The name may have blanks around it. A name the query does not have is reported and
// leaves the old LookUpValue, without stopping the transfer.
TEST_P(LookupDialog, LookUpFieldValueIsKeptOrReported)
{
    // The same column goes to two fields, so both must end at 12 and a transfer that stopped after
    // the first line would show.
    Kpf->Variables().SetStrings({QStringLiteral("COD_GRUN"), QStringLiteral("COD_GRUN")});
    Kpf->Destino().SetStrings({QStringLiteral("COD_GRUN"), QStringLiteral("COD_SEDE")});
    const QString missing = QStringLiteral(
        " Error de parametrización de componente [KpfCodGrun] campo LookUpField [ nada ] no encontrado en query de consulta ");
    struct TCase {
        QString LookUpField, LookUpValue;
        int Errors;
    };
    for (const TCase& k :
         {TCase{QString(), QString(), 0}, TCase{QStringLiteral(" NOM_GRUN "), QStringLiteral("aBasto central"), 0},
          TCase{QStringLiteral(" nada "), QStringLiteral("viejo"), 2}}) {
        SCOPED_TRACE(k.LookUpField.toStdString());
        Messages.Clear();
        // Drops what the case before wrote; otherwise the fields would already hold 12 and the
        // checks would prove nothing.
        Pasal->Cancel();
        Pasal->Edit();
        Kpf->LookUpField = k.LookUpField;
        Kpf->LookUpValue = QStringLiteral("viejo");
        EXPECT_TRUE(Lookup([](TCaptura& c) {
            GoTo(c, 12);
            ClickAceptar(c);
        }));
        EXPECT_EQ(Kpf->LookUpValue, k.LookUpValue);
        // The unknown name gives two messages in one acceptance, with two lines to transfer.
        ASSERT_EQ(Messages.Count(), k.Errors);
        for (const TRecordedMessage& m : Messages.Messages()) {
            EXPECT_EQ(m.Kind, mkError);
            EXPECT_EQ(m.Text, missing);
        }
        // Written all the same.
        EXPECT_EQ(Pasal->FieldByName(QStringLiteral("COD_GRUN"))->AsInteger(), 12);
        EXPECT_EQ(Pasal->FieldByName(QStringLiteral("COD_SEDE"))->AsInteger(), 12);
    }
    Pasal->Cancel();
}

// During the write the target field's Tag is raised by 1000, so a validation handler can tell that
// the value comes from the lookup: 7 is seen as 1007 and is 7 again afterwards, also when the
// field refuses the value.
TEST_P(LookupDialog, DestinationTagIsRaisedWhileWritingAndRestoredEvenWhenItRaises)
{
    TField* grun = Pasal->FieldByName(QStringLiteral("COD_GRUN"));
    grun->SetTag(7);
    std::vector<int> seen;
    // Validation runs in the middle of the write, so this is where the raised Tag can be observed.
    grun->OnValidate = [&](TField* f) { seen.push_back(f->Tag()); };
    Pasal->Edit();
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 12);
        ClickAceptar(c);
    }));
    // A single entry also proves that the field was written once.
    EXPECT_EQ(seen, std::vector<int>{1007});
    EXPECT_EQ(grun->Tag(), 7);
    EXPECT_EQ(grun->AsInteger(), 12);

    // A name cannot go into a number: the field refuses it, the error is shown, the dialog still
    // closes as accepted with what was collected, and the Tag is back.
    Kpf->Variables().SetStrings({QStringLiteral("NOM_GRUN"), QStringLiteral("COD_GRUN")});
    Kpf->Destino().SetStrings({QStringLiteral("COD_GRUN"), QStringLiteral("COD_SEDE")});
    EXPECT_TRUE(Lookup([](TCaptura& c) {
        GoTo(c, 15);
        ClickAceptar(c);
    }));
    EXPECT_EQ(grun->Tag(), 7);
    // Still the 12 of the first lookup: the refused name did not change the field, and the edit
    // was not cancelled between the two.
    EXPECT_EQ(grun->AsInteger(), 12);
    // "Abierto" was collected before the write failed. The second line was not reached, so there
    // is no code after it.
    EXPECT_EQ(Kpf->Valores().ToStringList(), QStringList{QStringLiteral("Abierto")});
    ASSERT_EQ(Messages.Count(), 1);
    EXPECT_EQ(Messages.Messages()[0].Kind, mkError);
    EXPECT_EQ(Pasal->FieldByName(QStringLiteral("COD_SEDE"))->AsInteger(), 3) << "las líneas siguientes no se procesan";
    Pasal->Cancel();
}

// The same failing transfer ends differently according to how it was started: the accept button
// closes the dialog all the same, while a double click leaves it open for another try.
TEST_P(LookupDialog, DoubleClickWhoseTransferFailsKeepsTheDialogOpen)
{
    Kpf->Variables().SetStrings({QStringLiteral("NOM_GRUN"), QStringLiteral("COD_GRUN")});
    Kpf->Destino().SetStrings({QStringLiteral("COD_GRUN"), QStringLiteral("COD_SEDE")});
    Pasal->Edit();
    TModalResult afterDbl = -1;
    bool dobleClick = true;
    EXPECT_TRUE(Lookup([&](TCaptura& c) {
        QTest::mouseDClick(c.DBGrid1->Widget(), Qt::LeftButton, {}, c.DBGrid1->CellRect(1, 0).center());
        afterDbl = c.ModalResult();
        // Read at once, because the second attempt follows within the same opening.
        dobleClick = gBoDobleClick;
        // Another try on the same row, with the button this time.
        ClickAceptar(c);
    }));
    EXPECT_EQ(afterDbl, mrNone) << "el error deja la ventana abierta";
    EXPECT_FALSE(dobleClick);
    // One message for each attempt.
    ASSERT_EQ(Messages.Count(), 2);
    EXPECT_EQ(Messages.Messages()[0].Kind, mkError);
    EXPECT_EQ(Kpf->Valores().Count(), 1) << "un valor por variable procesada, no los de cada intento";
    EXPECT_EQ(Pasal->FieldByName(QStringLiteral("COD_SEDE"))->AsInteger(), 3);
    Pasal->Cancel();
}

// The two globals point at the button and at the list inside it. Since they outlast the dialog,
// destroying the button has to clear them, or they would point at freed memory.
TEST_P(LookupDialog, ForgetsTheButtonWhenItGoes)
{
    Kpf->Titulos().SetStrings({QStringLiteral("Código"), QStringLiteral("Nombre")});
    EXPECT_FALSE(Lookup([](TCaptura& c) { Esc(c); }));
    EXPECT_EQ(gKpfActivo, Kpf);
    EXPECT_EQ(gSlTitulos, &Kpf->Titulos());
    delete Kpf;
    // The fixture's own pointer is cleared too, as the button no longer exists.
    Kpf = nullptr;
    EXPECT_EQ(gKpfActivo, nullptr);
    EXPECT_EQ(gSlTitulos, nullptr);
}

// Typing searches from the beginning of the text, without regard to case, and moves the current
// row at each key. Rows are listed by code, so for names the order is Operativo, Zeta, none,
// aBasto central, Abierto, ABC final.
TEST_P(LookupDialog, IncrementalAndValueSearch)
{
    Lookup([this](TCaptura& c) {
        QLineEdit* busqueda = c.edtBusqueda->LineEdit();
        c.edtBusqueda->SetFocus();
        // Text column, starting from a row without a name: "ab" in any case finds aBasto.
        c.CmbCampos->UserSelect(1);
        GoTo(c, 7);
        // The first name that starts with "a" in the listed order is that of 12. The row without a
        // name, where the search starts, must not get in the way.
        QTest::keyClick(busqueda, Qt::Key_A);
        EXPECT_EQ(Current(c), 12);
        QTest::keyClicks(busqueda, QStringLiteral("B"));
        EXPECT_EQ(Current(c), 12);
        // The box now holds "aBi", which aBasto no longer matches, and the first match is Abierto,
        // 15.
        QTest::keyClicks(busqueda, QStringLiteral("i"));
        EXPECT_EQ(Current(c), 15) << "cada tecla busca de nuevo con todo el texto";
        QTest::keyClicks(busqueda, QStringLiteral("xyz"));
        EXPECT_EQ(Current(c), 15) << "sin coincidencia la fila se queda";

        // The field combo empties both edits.
        c.edtValor->SetText(QStringLiteral("99"));
        // Chosen as a user would, so that the combo's handler runs and clears the boxes.
        c.CmbCampos->UserSelect(0);
        EXPECT_EQ(c.edtBusqueda->Text(), QString());
        EXPECT_EQ(c.edtValor->Text(), QString());
        c.edtBusqueda->SetFocus();

        // Numeric column: a letter after 12 is dropped silently.
        c.edtValor->SetText(QStringLiteral("7"));
        QTest::keyClicks(busqueda, QStringLiteral("12"));
        EXPECT_EQ(Current(c), 12);
        QTest::keyClicks(busqueda, QStringLiteral("a"));
        // The letter does not fit a numeric column, so the box goes back to its last valid text,
        // and no message is shown.
        EXPECT_EQ(c.edtBusqueda->Text(), QStringLiteral("12"));
        EXPECT_EQ(c.edtValor->Text(), QString());
        EXPECT_EQ(Current(c), 12);
        EXPECT_EQ(Messages.Count(), 0);

        // Emptying the search keeps the row.
        QTest::keyClick(busqueda, Qt::Key_Backspace);
        QTest::keyClick(busqueda, Qt::Key_Backspace);
        EXPECT_EQ(c.edtBusqueda->Text(), QString());
        EXPECT_EQ(Current(c), 12);

        // The value button searches with the whole value; a value of the wrong type falls back.
        c.edtValor->SetText(QStringLiteral("15"));
        QTest::mouseClick(c.SpeedButton1->ToolButton(), Qt::LeftButton);
        EXPECT_EQ(c.edtBusqueda->Text(), QStringLiteral("15"));
        EXPECT_EQ(c.edtValor->Text(), QStringLiteral("15"));
        EXPECT_EQ(Current(c), 15);
        c.edtValor->SetText(QStringLiteral("zz"));
        QTest::mouseClick(c.SpeedButton1->ToolButton(), Qt::LeftButton);
        // "zz" is not a number: the search box returns to the last valid search, 15, the value box
        // is emptied and the row stays.
        EXPECT_EQ(c.edtBusqueda->Text(), QStringLiteral("15"));
        EXPECT_EQ(c.edtValor->Text(), QString());
        EXPECT_EQ(Current(c), 15);
        // This global holds the last valid text, the one that a refused entry falls back to.
        EXPECT_EQ(gStBusquedaAnterior, QStringLiteral("15"));
        EXPECT_EQ(Messages.Count(), 0);
        Esc(c);
    });
}

// The search finds the first row as the grid shows it, also after a title click sorted the rows
// otherwise and whether or not the column's index was still being sorted.
TEST_P(LookupDialog, SearchFollowsTheOrderTheGridShows)
{
    Lookup([](TCaptura& c) {
        QLineEdit* busqueda = c.edtBusqueda->LineEdit();
        // Choosing the field empties the search box first, as the combo's handler does, so each
        // call types its text from nothing and does not add to the previous one.
        auto buscar = [&](int campo, const QString& texto) {
            c.CmbCampos->UserSelect(campo);
            c.edtBusqueda->SetFocus();
            QTest::keyClicks(busqueda, texto);
            return Current(c);
        };
        EXPECT_EQ(buscar(1, QStringLiteral("ab")), 12);
        // The first search may run while the index is still being sorted, the repeated one runs
        // after. Both must land on the same row.
        c.Indices().WaitUntilSorted();
        EXPECT_EQ(buscar(1, QStringLiteral("ab")), 12);
        // By code, highest first: ABC final (120) comes before aBasto (12).
        c.DBGrid1->SortByColumn(0);
        // The first click on the title sorts upwards and the second turns it round, so the list
        // reads 120, 15, 12, 7, 5, 2.
        c.DBGrid1->SortByColumn(0);
        ASSERT_EQ(c.DBGrid1->CellText(0, 0), QStringLiteral("120"));
        // aBasto, Abierto and ABC final all match "ab"; the highest code is now the first of them
        // on the screen.
        EXPECT_EQ(buscar(1, QStringLiteral("ab")), 120);
        c.Indices().WaitUntilSorted();
        EXPECT_EQ(buscar(1, QStringLiteral("ab")), 120);
        // Downwards, 15 stands above 5. The search must not stop at it merely because it contains
        // the digit.
        EXPECT_EQ(buscar(0, QStringLiteral("5")), 5);
        Esc(c);
    });
}

// Listed by code on every engine, whatever order the rows are stored in (the first rows rewritten
// last, which PostgreSQL then reads last): Abajo and Intro from the first row pick the second code.
TEST_P(LookupDialog, ListsByCodeSoTheSameKeysPickTheSameRow)
{
    // Stored last but listed between DIURNA and NOCTUR, so a list in order of storage would show
    // it in the wrong place.
    Exec(QStringLiteral("INSERT INTO NM_MODDI VALUES (1, 'MIXTA', 'Jornada mixta')"));
    Exec(QStringLiteral("UPDATE NM_MODDI SET NOM_MODD = 'Letra A' WHERE COD_EMPR = 1 AND COD_MODD = 'A'"));
    Exec(QStringLiteral("UPDATE NM_GRUNO SET NOM_GRUN = 'Operativa' WHERE COD_EMPR = 1 AND COD_GRUN = 2"));
    struct TCase {
        QString Sql, Campo;
        QStringList Codigos;
    };
    const TCase cases[] = {
        {QStringLiteral("SELECT COD_MODD, NOM_MODD FROM NM_MODDI WHERE COD_EMPR = 1"),
         QStringLiteral("COD_MODD"),
         {QStringLiteral("A"), QStringLiteral("DIURNA"), QStringLiteral("MIXTA"), QStringLiteral("NOCTUR")}},
        // Numbers by value, not as texts.
        {kGrupos,
         QStringLiteral("COD_GRUN"),
         {QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("15"),
          QStringLiteral("120")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Campo.toStdString());
        Kpf->SQL().SetStrings({c.Sql});
        Kpf->Variables().SetStrings({c.Campo});
        Kpf->Destino().SetStrings({c.Campo});
        Kpf->Valores().Clear();
        QStringList filas;
        // Down moves from the first row to the second and Intro accepts, both pressed while the
        // search box has the focus, so the box must pass these keys on to the list.
        const bool r = Lookup([&](TCaptura& d) {
            // Reads the cells by position, which leaves the current row on the first one for the
            // key that follows.
            for (int i = 0; i < d.CdsTmp->RecordCount(); ++i)
                filas << d.DBGrid1->CellText(i, 0);
            d.edtBusqueda->SetFocus();
            QTest::keyClick(d.edtBusqueda->LineEdit(), Qt::Key_Down);
            QTest::keyClick(d.edtBusqueda->LineEdit(), Qt::Key_Return);
        });
        EXPECT_TRUE(r);
        EXPECT_EQ(filas, c.Codigos);
        // The second code of each list: DIURNA for the texts and 5 for the numbers.
        EXPECT_EQ(Kpf->Valores().ToStringList(), QStringList{c.Codigos[1]});
    }
    EXPECT_EQ(Messages.Count(), 0);
}

// The tests above are written with TEST_P and run only where they are instantiated. This gives
// each of them a run on each engine.
NMPASAL_BOTH_ENGINES(LookupDialog);

}  // namespace
