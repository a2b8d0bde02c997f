// Tests of record notes on both engines.
#include "ControlsFixture.h"
#include "suite/KNotas.h"
#include "platform/ui/Dialogs.h"
#include <QPlainTextEdit>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Drives a notes button bound to a dataset and checks what its window lists, accepts, refuses and
// writes to GN_NOTAS. SetUp seeds two records and gives the button the form, field and user its
// notes are filed under. The tests that need the window open it through InWindow, whose step works
// on the form and has to close it. Outcomes are checked both in the window's own list and by
// reading the table, so a note that merely looks stored does not pass.
class KNotasTest : public TControlsTest {
protected:
    TForm* Form = nullptr;
    SClientDataSet* Pasal = nullptr;
    TKNotas* Notas = nullptr;
    int OldTag = 0;

    void SetUp() override
    {
        TControlsTest::SetUp();
        // A skip or fatal failure in the base SetUp leaves only that function, so it is checked
        // again here before the database is touched.
        if (IsSkipped() || HasFailure())
            return;
        // The tag belongs to the application and outlives the test, so its old value is kept for
        // TearDown to put back.
        OldTag = Application->Tag();
        Application->SetTag(1);
        // Two records that differ in the second value, COD_GRUN 2 and 5, so a test can tell the
        // notes of one from those of the other.
        InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 3500);
        InsertPasal(1, 5, 3, QStringLiteral("2021-02-01 00:00:00"), 3500);
        Form = new TForm(Owner.get());
        Pasal = OpenPasal();
        Notas = new TKNotas(Form);
        Notas->SetParent(Form);
        Notas->SetDataSet(Pasal);
        Notas->TituloForma = QStringLiteral("Parámetros Subsidio de Alimentación");
        // Forma and Campo become NOM_FORM and NOM_CAMP of a stored note, and the record's value in
        // Campo becomes VAL_LLAV: on record 2 the key is FrmNmRsttt, COD_GRUN, '2'.
        Notas->Forma = QStringLiteral("FrmNmRsttt");
        Notas->Campo = QStringLiteral("COD_GRUN");
        Notas->Usuario = QStringLiteral("PRUEBA");
    }
    void TearDown() override
    {
        Application->SetTag(OldTag);
        TControlsTest::TearDown();
    }

    // Null while no window is open, so the pointer must be asked for again each time instead of
    // being kept.
    TKNotasForma* Window() { return Notas->Ventana(); }
    // Opens the notes window through the button and runs `step` in it; the step closes it.
    void InWindow(const std::function<void(TKNotasForma*)>& step)
    {
        // Registered before the click because the window does not exist yet; that is also why a
        // getter is passed and not a pointer.
        WhenFormShown([this] { return Window(); }, [step](TForm* f) { step(static_cast<TKNotasForma*>(f)); });
        Notas->Click();
        // The window must be gone here, or a second InWindow in the same test would find the old
        // one.
        EXPECT_EQ(Window(), nullptr);
    }
};

}  // namespace

// Three of the four seeded rows differ from record 2's key in one part each: the record, the
// company or the form. Each part of the filter is therefore tested alone, and just the note by
// LUIS may show.
TEST_P(KNotasTest, ANoteIsStoredThroughTheServerAndReadBackForItsRecordOnly)
{
    // Notes of another record, another company and another form stay out of this record's window.
    Exec(QStringLiteral(
        "INSERT INTO GN_NOTAS (NOM_FORM, NOM_CAMP, VAL_LLAV, COD_EMPR, COD_USUA, FEC_NOTA, TXT_NOTA) VALUES"
        " ('FrmNmRsttt', 'COD_GRUN', '5', 1, 'ANA', '2024-01-01 08:00:00', 'de otro registro'),"
        " ('FrmNmRsttt', 'COD_GRUN', '2', 2, 'ANA', '2024-01-01 08:00:00', 'de otra empresa'),"
        " ('FrmOtra', 'COD_GRUN', '2', 1, 'ANA', '2024-01-01 08:00:00', 'de otra forma'),"
        " ('FrmNmRsttt', 'COD_GRUN', '2', 1, 'LUIS', '2024-03-05 09:30:00', 'Nota anterior')"));
    ASSERT_TRUE(Pasal->Locate(QStringLiteral("COD_GRUN"), Variant(2), 0));
    // Accents, a dash, angle quotes and ñ show whether the text survives the trip to either engine
    // and back unchanged.
    const QString text = QStringLiteral("Revisar el subsidio de la sede Itagüí; año 2024 — «urgente», ñ");
    const TDateTime before = Now();
    InWindow([&](TKNotasForma* w) {
        EXPECT_EQ(w->Caption(), QStringLiteral("Notas - Parámetros Subsidio de Alimentación"));
        EXPECT_EQ(w->BtnAgregar->Caption(), QStringLiteral("Agregar"));
        EXPECT_EQ(w->BtnCerrar->Caption(), QStringLiteral("Cerrar"));
        EXPECT_TRUE(w->LblUsuario->Caption().contains(QStringLiteral("PRUEBA")));
        // Asserted because the next lines index element 0.
        ASSERT_EQ(w->Notas().size(), 1u);
        EXPECT_EQ(w->Notas()[0].Texto, QStringLiteral("Nota anterior"));
        EXPECT_EQ(w->Notas()[0].Usuario, QStringLiteral("LUIS"));
        // The blanks in front and the line break behind must be trimmed: the list and the table
        // are both compared with the bare text.
        w->Texto->SetText(QStringLiteral("  ") + text + QStringLiteral("\n"));
        w->BtnAgregar->Click();
        // A stored note empties the box, while the refusals tested further down keep its text.
        EXPECT_EQ(w->Texto->Text(), QString());
        ASSERT_EQ(w->Notas().size(), 2u);
        EXPECT_EQ(w->Notas()[1].Texto, text);
        // The visible table must follow the list: row 1 is the note just added and column 1 its
        // user.
        EXPECT_EQ(w->Lista->Table()->rowCount(), 2);
        EXPECT_EQ(w->Lista->Table()->item(1, 1)->text(), QStringLiteral("PRUEBA"));
        EXPECT_TRUE(w->Widget()->grab().save(ShotPath(QStringLiteral("knotas.png"))));
        w->BtnCerrar->Click();
    });

    // Reads the table without going through the control. Filtering on PRUEBA leaves out the seeded
    // rows of ANA and LUIS, so exactly one row may come back.
    QSqlQuery q =
        Query(QStringLiteral("SELECT NOM_FORM, NOM_CAMP, VAL_LLAV, COD_EMPR, COD_USUA, FEC_NOTA, TXT_NOTA FROM GN_NOTAS"
                             " WHERE COD_USUA = 'PRUEBA'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("FrmNmRsttt"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("COD_GRUN"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("2"));
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_EQ(q.value(6).toString(), text);
    const QDateTime stamped = StoredDateTime(q.value(5));
    // The stamp is compared with the clock read before the window opened; five seconds either way
    // allow for the time the test takes and for fractions lost in storage.
    EXPECT_LE(qAbs(stamped.secsTo(DateTimeToQDateTime(before))), 5) << q.value(5).toString().toStdString();
    EXPECT_FALSE(q.next());

    // Opening again reads the note back from the server; the other record has its own notes.
    InWindow([&](TKNotasForma* w) {
        ASSERT_EQ(w->Notas().size(), 2u);
        EXPECT_EQ(w->Notas()[1].Texto, text);
        w->BtnCerrar->Click();
    });
    ASSERT_TRUE(Pasal->Locate(QStringLiteral("COD_GRUN"), Variant(5), 0));
    InWindow([&](TKNotasForma* w) {
        ASSERT_EQ(w->Notas().size(), 1u);
        EXPECT_EQ(w->Notas()[0].Texto, QStringLiteral("de otro registro"));
        w->BtnCerrar->Click();
    });
}

TEST_P(KNotasTest, TextsThatCannotBeStoredAreRefusedAndKept)
{
    TMessageRecorder rec;
    // One character over the limit, the smallest text that must be refused: the message below
    // reports 2001 against 2000.
    const QString tooLong(TKNotasForma::MaxTexto + 1, u'x');
    InWindow([&](TKNotasForma* w) {
        // Blanks, a line break and a tab count as no text at all.
        w->Texto->SetText(QStringLiteral(" \n\t "));
        EXPECT_FALSE(w->Agregar());
        w->Texto->SetText(tooLong);
        EXPECT_FALSE(w->Agregar());
        // The refused text stays whole, neither cut nor cleared, so the user can shorten it.
        EXPECT_EQ(w->Texto->Text(), tooLong);
        EXPECT_TRUE(w->Notas().empty());
        w->BtnCerrar->Click();
    });
    // One message for each refusal, in the order they were provoked.
    EXPECT_EQ(rec.Texts(),
              (QStringList{QStringLiteral("Escriba el texto de la nota antes de agregarla."),
                           QStringLiteral(
                               "La nota tiene 2001 caracteres y el máximo es 2000: acórtela para poder agregarla.")}));
    EXPECT_EQ(Count(QStringLiteral("GN_NOTAS")), 0);
}

TEST_P(KNotasTest, AServerRefusalKeepsTheTextAndLeavesNothingHalfStored)
{
    InWindow([&](TKNotasForma* w) {
        // Renaming the table while the window is open makes the insert fail in the database
        // itself, past the checks on the text.
        Exec(QStringLiteral("ALTER TABLE GN_NOTAS RENAME TO GN_NOTAS_X"));
        w->Texto->SetText(QStringLiteral("no alcanza a grabarse"));
        // A database failure leaves Agregar as an exception, unlike an unsuitable text, which
        // makes it return false.
        EXPECT_THROW(w->Agregar(), EDatabaseError);
        EXPECT_EQ(w->Texto->Text(), QStringLiteral("no alcanza a grabarse"));
        Exec(QStringLiteral("ALTER TABLE GN_NOTAS_X RENAME TO GN_NOTAS"));
        // The retry stores the note once, not twice.
        EXPECT_TRUE(w->Agregar());
        // A row left pending by the failed attempt would be sent along with the retry and show up
        // here, and in the count below, as a second note.
        EXPECT_EQ(w->Notas().size(), 1u);
        w->BtnCerrar->Click();
    });
    EXPECT_EQ(Count(QStringLiteral("GN_NOTAS")), 1);
}

TEST_P(KNotasTest, WithoutARecordThereIsAMessageAndNoWindow)
{
    TMessageRecorder rec;
    auto* empty = new SClientDataSet(Owner.get());
    empty->SetRemoteServer(Cnx);
    empty->ProviderName = QStringLiteral("DtsPNmPasal");
    // No record has COD_GRUN -1, so the dataset is open but empty. Closing Pasal further down
    // gives the other case, a dataset that is not open; both must end in the same message.
    empty->SetStatement({QStringLiteral("SELECT * FROM NM_PASAL WHERE COD_GRUN = -1")});
    empty->Open();
    Notas->SetDataSet(empty);
    Notas->Click();
    Notas->SetDataSet(Pasal);
    Pasal->Close();
    Notas->Click();
    EXPECT_EQ(rec.Texts(),
              (QStringList{QStringLiteral("No hay un registro seleccionado: las notas se guardan por registro."),
                           QStringLiteral("No hay un registro seleccionado: las notas se guardan por registro.")}));
    EXPECT_EQ(Window(), nullptr);
}

// Instantiates the TEST_P cases above; without an instantiation they would not run.
NMPASAL_BOTH_ENGINES(KNotasTest);
