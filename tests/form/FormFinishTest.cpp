// The form, its master frame, the lookup dialog and the report preview as a screen reader finds
// them: every widget named after its component, every input with a name to read out.
#include "fixtures/FormFixture.h"
#include "fixtures/AccessibilityWalk.h"
#include "fixtures/Modal.h"
#include "platform/report/ReportPreview.h"
#include "suite/KGrid.h"
#include "suite/KNotas.h"
#include "suite/KPField.h"
#include "platform/ui/Dialogs.h"
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The fixture seeds one record for company 1 and shows the form, and each test then reads
// accessible names, grid cells or dialog text from live widgets. Modal windows are inspected
// through callbacks registered before the click that opens them. The callback copies what it finds
// into locals and closes the window, and the expectations run once the click has returned.
class FormFinish : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::First);
        // The single row fixes the values expected later: company 1 and payroll group 2, hence one
        // grid row, "2" in its first cell and "COD_GRUN = 2" in the notes.
        InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
    }
    void SetUp() override
    {
        TFormTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // tested here before the form pointer is used.
        if (IsSkipped() || HasFailure())
            return;
        FrmNmPasal->Widget()->show();
    }
};

TEST_P(FormFinish, EveryComponentWidgetCarriesItsName)
{
    int checked = 0;
    for (TComponent* owner : std::initializer_list<TComponent*>{FrmNmPasal, Captura}) {
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            auto* c = dynamic_cast<TControl*>(owner->Components(i));
            // Components that are not controls, and controls without a widget, have no object name
            // to compare.
            if (!c || !c->Widget())
                continue;
            EXPECT_EQ(c->Widget()->objectName(), c->Name());
            ++checked;
        }
    }
    // Without this floor the test would pass if the loops found nothing to check.
    EXPECT_GT(checked, 100);
}

TEST_P(FormFinish, NoFocusableWidgetIsNameless)
{
    EXPECT_EQ(NamelessFocusable(FrmNmPasal->Widget()).join(u", ").toStdString(), "");
    // The walk runs before and after this switch, so an input focusable in just one of the two
    // states is still covered.
    FrmNmPasal->MostrarTabla();
    EXPECT_EQ(NamelessFocusable(FrmNmPasal->Widget()).join(u", ").toStdString(), "");
    FrmNmPasal->MostrarRegistro();

    // What the inputs are called: their labels, else their fields' labels.
    struct TCase {
        TControl* Control;
        const char* Name;
    };
    for (const TCase& c :
         {TCase{FrmNmPasal->DBECodGrun, "Grupo de Nómina"}, TCase{FrmNmPasal->DBEFecNove, "Fecha Novedad"},
          TCase{FrmNmPasal->DBEPaiSrem, "País"}, TCase{FrmNmPasal->DBEValSubs, "Valor Subsidio"},
          TCase{FrmNmPasal->DBENomSede, "Sede"}, TCase{FrmNmPasal->DBChkValNove, "Valida Novedad?"},
          TCase{FrmNmPasal->KpfCodSede, "Lupa de Ayuda"}})
        EXPECT_EQ(c.Control->Widget()->accessibleName().toStdString(), c.Name) << c.Control->Name().toStdString();

    // The grid reads out its column titles.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(FrmNmPasal->DBGFrm->Widget());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    // Fatal, because the loop below uses the count of visible columns as an index into this table.
    ASSERT_EQ(table->columnCount(), FrmNmPasal->DBGFrm->VisibleColumnCount());
    int shown = 0;
    for (const TGridColumn& c : FrmNmPasal->DBGFrm->Columns()) {
        if (c.Visible) {
            // The index advances on visible columns only: with visible, hidden, visible, the third
            // grid column is table column 1.
            EXPECT_EQ(table->columnDescription(shown++),
                      DtmNmPasal->QryNmPasal->FieldByName(c.FieldName)->DisplayLabel());
        }
    }
    // The loop compares two values supplied by the program; this literal pins the actual text.
    EXPECT_EQ(table->columnDescription(0), QStringLiteral("Cód. Grupo de Nómina"));
    EXPECT_EQ(table->rowCount(), 1);
    ASSERT_NE(table->cellAt(0, 0), nullptr);
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("2"));
}

TEST_P(FormFinish, LookupDialogAndPreviewHaveNoNamelessInput)
{
    // The placeholder makes the final comparison with empty text fail if the dialog never appears.
    QStringList lookupNameless{QStringLiteral("no se mostró")};
    QStringList columns;
    WhenFormShown([] { return Captura; },
                  [&](TForm* f) {
                      lookupNameless = NamelessFocusable(f->Widget());
                      // Without a table interface the columns stay empty and the title check below
                      // fails.
                      if (auto* t = QAccessible::queryAccessibleInterface(Captura->DBGrid1->Widget())->tableInterface())
                          for (int i = 0; i < t->columnCount(); ++i)
                              columns << t->columnDescription(i);
                      f->SetModalResult(mrCancel);
                  });
    FrmNmPasal->dtsFrm->DataSet()->Edit();
    FrmNmPasal->KpfCodGrun->Click();
    // Leaves the edit state opened for the lookup, so the preview starts with no pending edit.
    FrmNmPasal->dtsFrm->DataSet()->Cancel();
    EXPECT_EQ(lookupNameless.join(u", ").toStdString(), "");
    EXPECT_EQ(columns.join(u", ").toStdString(), "Código, Grupo de Nómina");

    QStringList previewNameless{QStringLiteral("no se mostró")};
    WhenShownAs<TfrxPreviewForm>([&](TfrxPreviewForm& w) {
        previewNameless = NamelessFocusable(&w);
        w.Button(QStringLiteral("Cerrar"))->click();
    });
    FrmNmPasal->spbPreview->ToolButton()->click();
    EXPECT_EQ(previewNameless.join(u", ").toStdString(), "");
    EXPECT_EQ(FMessages.Count(), 0);
}

// The payroll group's notes button and the toolbar's open the same notes: those of the current
// record's payroll group. A button that cannot tell which notes says so in the clerk's words.
TEST_P(FormFinish, BothNotesButtonsOpenTheNotesOfTheRecordsGroup)
{
    for (TKNotas* b : {FrmNmPasal->KNtsNotas, FrmNmPasal->NotasTeruvo}) {
        SCOPED_TRACE(b->Name().toStdString());
        TKNotasLlave llave;
        // Fatal, since the fields checked next are meaningful only when Llave succeeds.
        ASSERT_TRUE(b->Llave(llave));
        EXPECT_EQ(llave.Forma, QStringLiteral("FrmNmRsttt"));
        EXPECT_EQ(llave.Campo, QStringLiteral("COD_GRUN"));
        EXPECT_EQ(llave.Valor, QStringLiteral("2"));
        EXPECT_EQ(llave.Empresa, 1);
        // Reset for each button, so the second cannot pass on text left by the first.
        QString shown = QStringLiteral("no se mostró");
        // The window is passed as a function, so it is looked up when needed and not before the
        // click.
        WhenFormShown([b] { return b->Ventana(); },
                      [&](TForm* f) {
                          TKNotasForma* w = b->Ventana();
                          shown = w->Caption() + u'|' + w->LblRegistro->Caption();
                          f->SetModalResult(mrCancel);
                      });
        b->Click();
        EXPECT_EQ(shown.toStdString(), "Notas - Parámetros Subsidio de Alimentación|Registro: COD_GRUN = 2");
    }
    EXPECT_EQ(FMessages.Count(), 0);

    // This button has the form's dataset but a different Forma, so Llave returns false and adds
    // one message.
    TKNotas lone(FrmNmPasal->ScBFrm);
    lone.Forma = QStringLiteral("OtraForma");
    lone.SetDataSet(FrmNmPasal->dtsFrm->DataSet());
    TKNotasLlave llave;
    EXPECT_FALSE(lone.Llave(llave));
    // Exactly one message, as the count was zero just above; fatal because the next line reads
    // entry 0.
    ASSERT_EQ(FMessages.Count(), 1);
    EXPECT_TRUE(FMessages.Texts()[0].startsWith(QStringLiteral("Las notas no están disponibles en esta ventana")));
}

// TEST_P bodies run only once instantiated, so this line is what makes the tests above execute.
NMPASAL_BOTH_ENGINES(FormFinish);

}  // namespace
