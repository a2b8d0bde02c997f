// Tests of the date and political-division pickers.
#include "ControlsFixture.h"
#include "suite/KsDivPol.h"
#include "suite/KsFecha.h"
#include "platform/ui/Dialogs.h"
#include <QCalendarWidget>
#include <QComboBox>
#include <gtest/gtest.h>

namespace {

// Checks two pickers that write into the current record of a dataset: one for country, department
// and municipality codes, one for a date. SetUp seeds the places and a single record, and DivPol
// and Fecha build a picker on the shared data source. Tests either open the chooser with
// Seleccionar, after registering what the user will do in it, or call the Aplicar methods to take
// the accept path without a window. In both cases the dataset's state shows whether an edit was
// started.
class KPickersTest : public TControlsTest {
protected:
    TForm* Form = nullptr;
    SClientDataSet* Pasal = nullptr;
    TDataSource* Dts = nullptr;

    void SetUp() override
    {
        TControlsTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        Exec(QStringLiteral("INSERT INTO GN_PAISE VALUES (169, 'Colombia'), (218, 'Ecuador')"));
        // A row with 0 as its third code is the department itself and the others are its
        // municipalities: (169, 5, 0) is Antioquia and (169, 5, 360) is Itagüí inside it.
        Exec(QStringLiteral("INSERT INTO GN_DIVIP VALUES (169, 5, 0, 'Antioquia'), (169, 5, 1, 'Medellín'),"
                            " (169, 5, 360, 'Itagüí'), (169, 76, 0, 'Valle del Cauca'), (169, 76, 1, 'Cali'),"
                            " (218, 9, 0, 'Guayas'), (218, 9, 1, 'Guayaquil')"));
        InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 3500);
        Form = new TForm(Owner.get());
        Pasal = OpenPasal();
        Dts = new TDataSource(Form);
        Dts->SetDataSet(Pasal);
    }

    TKsDivPol* DivPol()
    {
        auto* k = new TKsDivPol(Form);
        k->SetParent(Form);
        // The order carries the meaning: country, department, municipality. The picker has just
        // these positions to tell the three fields apart.
        k->Campos().SetStrings({QStringLiteral("PAI_SREM"), QStringLiteral("DTO_SREM"), QStringLiteral("MPI_SREM")});
        k->SetDataSource(Dts);
        return k;
    }
    TKsFecha* Fecha()
    {
        auto* k = new TKsFecha(Form);
        k->SetParent(Form);
        k->DatField = QStringLiteral("FEC_NOVE");
        k->SetDataSource(Dts);
        return k;
    }
    QVariant Field(const char* name) const
    {
        TField* f = Pasal->FieldByName(QString::fromLatin1(name));
        // A null field gives an invalid QVariant, so a code that was not set can be told from a
        // code of 0.
        return f->IsNull() ? QVariant() : QVariant(f->AsInteger());
    }
};

QStringList Items(TComboBox* c) { return c->Items().ToStringList(); }

}  // namespace

TEST_P(KPickersTest, TheDivisionPickerStartsTheEditAndWritesTheThreeCodesChosen)
{
    TKsDivPol* ksd = DivPol();
    TMessageRecorder rec;
    ASSERT_EQ(Pasal->State(), dsBrowse);
    // Registered before Seleccionar, because the steps have to run while that call is still
    // waiting for the user's answer.
    WhenFormShown(
        [&] { return ksd->Ventana(); },
        [&](TForm* f) {
            auto* w = static_cast<TKsDivPolForma*>(f);
            EXPECT_EQ(Items(w->CmbPais),
                      (QStringList{QStringLiteral("169 - Colombia"), QStringLiteral("218 - Ecuador")}));
            // Nothing is offered below a level that has no choice yet.
            EXPECT_TRUE(Items(w->CmbDpto).isEmpty());
            // The user picks a country, then a department: each level lists only what lies inside.
            w->CmbPais->ComboBox()->setCurrentIndex(0);
            // Changing the index from code does not emit activated, which Qt keeps for the user's
            // own choice, so the test emits it to make the next level load.
            emit w->CmbPais->ComboBox()->activated(0);
            EXPECT_EQ(Items(w->CmbDpto),
                      (QStringList{QStringLiteral("5 - Antioquia"), QStringLiteral("76 - Valle del Cauca")}));
            w->CmbDpto->ComboBox()->setCurrentIndex(0);
            emit w->CmbDpto->ComboBox()->activated(0);
            // Municipalities come by name and not by code: 360 Itagüí stands before 1 Medellín.
            // The department's own row, code 0, is left out.
            EXPECT_EQ(Items(w->CmbMpio), (QStringList{QStringLiteral("360 - Itagüí"), QStringLiteral("1 - Medellín")}));
            // Accepting without a municipality asks for it and keeps the window open.
            w->BtnAceptar->Click();
            EXPECT_EQ(rec.Texts(), QStringList{QStringLiteral("Seleccione el país, el departamento y el municipio.")});
            // mrNone means the window has no result yet, so the refused acceptance did not close
            // it.
            EXPECT_EQ(w->ModalResult(), mrNone);
            // Index 0 is Itagüí in the list ordered by name, hence the 360 expected in the record.
            w->CmbMpio->ComboBox()->setCurrentIndex(0);
            emit w->CmbMpio->ComboBox()->activated(0);
            EXPECT_TRUE(w->Widget()->grab().save(ShotPath(QStringLiteral("ksdivpol.png"))));
            EXPECT_EQ(Pasal->State(), dsBrowse) << "nothing is edited before the choice is accepted";
            w->BtnAceptar->Click();
        });
    EXPECT_TRUE(ksd->Seleccionar());
    // Accepting starts the edit and fills the fields but does not post, so the user can still
    // cancel the record.
    EXPECT_EQ(Pasal->State(), dsEdit);
    EXPECT_EQ(Field("PAI_SREM"), QVariant(169));
    EXPECT_EQ(Field("DTO_SREM"), QVariant(5));
    EXPECT_EQ(Field("MPI_SREM"), QVariant(360));

    // The chooser opens on the record's codes; cancelling changes nothing.
    WhenFormShown([&] { return ksd->Ventana(); },
                  [&](TForm* f) {
                      auto* w = static_cast<TKsDivPolForma*>(f);
                      EXPECT_EQ(w->Pais(), 169);
                      EXPECT_EQ(w->Dpto(), 5);
                      EXPECT_EQ(w->Mpio(), 360);
                      // Moves the choice to Guayaquil first, so that Cancel has something
                      // different to throw away.
                      EXPECT_TRUE(w->Elegir(218, 9, 1));
                      w->BtnCancelar->Click();
                  });
    EXPECT_FALSE(ksd->Seleccionar());
    EXPECT_EQ(Field("PAI_SREM"), QVariant(169));

    // Posting sends the three codes to the server.
    Pasal->Post();
    Pasal->ApplyUpdates(0);
    // No WHERE is needed: SetUp inserted a single record.
    QSqlQuery q = Query(QStringLiteral("SELECT PAI_SREM, DTO_SREM, MPI_SREM FROM NM_PASAL"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 169);
    EXPECT_EQ(q.value(1).toInt(), 5);
    EXPECT_EQ(q.value(2).toInt(), 360);
}

TEST_P(KPickersTest, PickersDoNothingWhereTheRecordCannotBeEdited)
{
    TKsDivPol* ksd = DivPol();
    TKsFecha* ksf = Fecha();
    // No window shows in any of these cases, so nothing here can block.
    Dts->SetAutoEdit(false);
    // With AutoEdit off the pickers may not start an edit, so they return false before opening a
    // window. A window here would wait for an answer that no registered step gives.
    EXPECT_FALSE(ksd->Seleccionar());
    EXPECT_FALSE(ksd->AplicarDivision(169, 5, 360));
    EXPECT_FALSE(ksf->Seleccionar());
    EXPECT_FALSE(ksf->AplicarFecha(QDate(2024, 2, 29)));
    EXPECT_EQ(Pasal->State(), dsBrowse);
    Dts->SetAutoEdit(true);
    // The second barrier: AutoEdit is on again, but the dataset itself refuses edits.
    Pasal->SetReadOnly(true);
    EXPECT_FALSE(ksd->AplicarDivision(169, 5, 360));
    EXPECT_FALSE(ksf->AplicarFecha(QDate(2024, 2, 29)));
    Pasal->SetReadOnly(false);
    EXPECT_EQ(Pasal->State(), dsBrowse);
    // Still null: none of the refused calls wrote even the first of the three codes.
    EXPECT_EQ(Field("PAI_SREM"), QVariant());

    // With the edit allowed, the accept path starts it itself.
    EXPECT_TRUE(ksd->AplicarDivision(218, 9, 1));
    EXPECT_EQ(Pasal->State(), dsEdit);
    EXPECT_EQ(Field("MPI_SREM"), QVariant(1));

    // A misconfigured picker says what is missing.
    ksd->Campos().SetStrings({QStringLiteral("PAI_SREM"), QStringLiteral("DTO_SREM")});
    EXPECT_THROW(ksd->Seleccionar(), EInvalidOperation);
    ksd->Campos().SetStrings({QStringLiteral("PAI_SREM"), QStringLiteral("DTO_SREM"), QStringLiteral("NO_EXISTE")});
    EXPECT_THROW(ksd->Seleccionar(), EDatabaseError);
}

TEST_P(KPickersTest, TheDatePickerWritesTheChosenDate)
{
    TKsFecha* ksf = Fecha();
    WhenFormShown([&] { return ksf->Ventana(); },
                  [&](TForm* f) {
                      auto* w = static_cast<TKsFechaForma*>(f);
                      EXPECT_EQ(w->Fecha(), QDate(2021, 2, 1)) << "opens on the record's date";
                      // A leap day, which just some years have, so a date rebuilt wrongly from its
                      // parts would not match.
                      w->Calendario->Calendar()->setSelectedDate(QDate(2024, 2, 29));
                      EXPECT_TRUE(w->Widget()->grab().save(ShotPath(QStringLiteral("ksfecha.png"))));
                      w->BtnAceptar->Click();
                  });
    EXPECT_TRUE(ksf->Seleccionar());
    EXPECT_EQ(Pasal->State(), dsEdit);
    // Equality with EncodeDate also requires that no time of day is stored along with the date.
    EXPECT_EQ(Pasal->FieldByName(QStringLiteral("FEC_NOVE"))->AsDateTime(), EncodeDate(2024, 2, 29));

    // A double click on a day accepts it; Cancel leaves the date alone.
    WhenFormShown([&] { return ksf->Ventana(); },
                  [&](TForm* f) {
                      auto* w = static_cast<TKsFechaForma*>(f);
                      w->Calendario->Calendar()->setSelectedDate(QDate(2025, 12, 31));
                      // Selecting a date does not emit activated; QCalendarWidget does so on a
                      // double click or Return, so the signal stands in for that gesture.
                      emit w->Calendario->Calendar()->activated(QDate(2025, 12, 31));
                  });
    // The record is still in edit from the first choice, so this also covers picking again during
    // an open edit.
    EXPECT_TRUE(ksf->Seleccionar());
    EXPECT_EQ(Pasal->FieldByName(QStringLiteral("FEC_NOVE"))->AsDateTime(), EncodeDate(2025, 12, 31));
    WhenFormShown([&] { return ksf->Ventana(); },
                  [&](TForm* f) {
                      auto* w = static_cast<TKsFechaForma*>(f);
                      w->Calendario->Calendar()->setSelectedDate(QDate(2020, 1, 1));
                      w->BtnCancelar->Click();
                  });
    EXPECT_FALSE(ksf->Seleccionar());
    // The date accepted before remains, not the 2020 one selected and then cancelled.
    EXPECT_EQ(Pasal->FieldByName(QStringLiteral("FEC_NOVE"))->AsDateTime(), EncodeDate(2025, 12, 31));

    ksf->DatField = QStringLiteral("NO_EXISTE");
    EXPECT_THROW(ksf->Seleccionar(), EDatabaseError);
}

// Runs the cases above for the engines the macro supplies; TEST_P alone only defines them.
NMPASAL_BOTH_ENGINES(KPickersTest);
