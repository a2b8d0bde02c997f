// The clerk without a mouse: every command by its key, the lookups and pickers from their edits,
// Tab through the record, on both engines, the stored rows read back with a direct query.
#include "fixtures/FormFixture.h"
#include "fixtures/Modal.h"
#include "platform/report/ReportPreview.h"
#include "suite/KGrid.h"
#include "suite/KNavegador.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "suite/KsDivPol.h"
#include "suite/KsFecha.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

namespace {

class Keyboard : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::First);
        Exec(QStringLiteral("INSERT INTO NM_GRUNO VALUES (1, 8, 'Administrativo'), (1, 14, 'Comercial')"));
        FPrimero = InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
        FSegundo = InsertPasal(1, 2, 3, QStringLiteral("2021-06-01 00:00:00"), 4700);
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SREM = 'A', VAL_SRFA = 'A'"));
    }

    void SetUp() override
    {
        TFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        F->DBECodGrun->SetFocus();
    }

    int Filas() { return Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(); }
    // A key that opens a modal window, with what to do in it.
    template <class W> void Abrir(Qt::Key k, Qt::KeyboardModifiers m, const std::function<void(W&)>& step)
    {
        bool mostrado = false;
        WhenShownAs<W>(step, &mostrado);
        Tecla(k, m);
        EXPECT_TRUE(mostrado) << QKeySequence(QKeyCombination(m, k)).toString().toStdString();
        QTest::qWait(0);
    }
    void Reemplazar(const QString& texto)
    {
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Escribir(texto);
    }

    int FPrimero = 0, FSegundo = 0;
};

// Insert, a lookup and a picker from their edits, Tab through the record, save: then find,
// move, edit, cancel, edit again, save, delete and preview, all from the keyboard.
TEST_P(Keyboard, AClerkInsertsFindsEditsSavesAndPrintsWithTheKeyboardAlone)
{
    const int antes = Filas();
    ASSERT_EQ(QApplication::focusWidget(), F->DBECodGrun->Widget());
    Tecla(Qt::Key_Insert);
    ASSERT_EQ(Q->State(), dsInsert);
    ASSERT_EQ(F->FocusedControl(), F->DBECodGrun) << NombreFoco();

    // F4: the payroll groups, the focus in the search, the row moved under it, Enter accepts.
    Abrir<TCaptura>(Qt::Key_F4, Qt::NoModifier, [&](TCaptura& c) {
        EXPECT_EQ(QApplication::focusWidget(), c.edtBusqueda->Widget());
        const int primero = c.CdsTmp->FieldByName(QStringLiteral("COD_GRUN"))->AsInteger();
        Tecla(Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget(), c.edtBusqueda->Widget()) << "the focus stays in the search";
        Tecla(Qt::Key_Up);
        EXPECT_EQ(c.CdsTmp->FieldByName(QStringLiteral("COD_GRUN"))->AsInteger(), primero);
        Tecla(Qt::Key_PageDown);
        EXPECT_TRUE(c.CdsTmp->Eof() || c.CdsTmp->RecNo() == c.CdsTmp->RecordCount()) << "a page holds all three";
        Tecla(Qt::Key_PageUp);
        EXPECT_EQ(c.CdsTmp->RecNo(), 1);
        Escribir(QStringLiteral("14"));
        EXPECT_EQ(c.CdsTmp->FieldByName(QStringLiteral("COD_GRUN"))->AsInteger(), 14);
        Tecla(Qt::Key_Return);
    });
    EXPECT_EQ(Campo("COD_GRUN")->AsInteger(), 14);
    EXPECT_EQ(F->DBENomGrupoNomina->Text(), QStringLiteral("Comercial"));

    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBECodSede) << NombreFoco();
    Escribir(QStringLiteral("3"));
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBEFecNove) << NombreFoco();
    Escribir(QStringLiteral("01/03/2022"));
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBRgpValSrem) << NombreFoco();
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBRgpValSrfa) << NombreFoco();
    Tecla(Qt::Key_Right);
    EXPECT_EQ(F->DBRgpValSrfa->ItemIndex(), 1) << "Sí";
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBEPaiSrfa) << NombreFoco();
    // Alt+Abajo: the political-division picker over the family's codes; Esc leaves it.
    Abrir<TKsDivPolForma>(Qt::Key_Down, Qt::AltModifier, [&](TKsDivPolForma&) { Tecla(Qt::Key_Escape); });
    EXPECT_EQ(Q->State(), dsInsert) << "Esc in the picker is the picker's, not the form's";
    F->DBEPaiSrfa->SetFocus();
    Escribir(QStringLiteral("169"));
    Tecla(Qt::Key_Tab);
    Escribir(QStringLiteral("5"));
    Tecla(Qt::Key_Tab);
    Escribir(QStringLiteral("360"));
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBChkValNove) << NombreFoco();
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBECodModd) << NombreFoco();
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBEValSubs) << NombreFoco();
    Escribir(QStringLiteral("2500"));
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(F->FocusedControl(), F->DBECodConc) << NombreFoco();
    Escribir(QStringLiteral("110"));
    // Ctrl+S in the edit: the typed code goes with the post, and the post to the server.
    Tecla(Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->State(), dsBrowse);
    EXPECT_EQ(Q->ChangeCount(), 0);
    ASSERT_EQ(Filas(), antes + 1);
    const int nuevo = Scalar(QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")).toInt();
    EXPECT_EQ(Guardado("COD_GRUN", nuevo).toInt(), 14);
    EXPECT_EQ(Guardado("COD_SEDE", nuevo).toInt(), 3);
    EXPECT_EQ(Guardado("VAL_SRFA", nuevo).toString(), QStringLiteral("S"));
    EXPECT_EQ(Guardado("MPI_SRFA", nuevo).toInt(), 360);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", nuevo).toDouble(), 2500);
    EXPECT_EQ(Guardado("COD_CONC", nuevo).toInt(), 110);

    // Ctrl+F: the query by example, its first value typed, Enter consults.
    Abrir<TKSDBQbeDialog>(Qt::Key_F, Qt::ControlModifier, [&](TKSDBQbeDialog& d) {
        d.Desde(QStringLiteral("VAL_SUBS"))->SetFocus();
        Escribir(QStringLiteral("4700"));
        Tecla(Qt::Key_Return);
    });
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->RecordCount(), 1);
    EXPECT_DOUBLE_EQ(Campo("VAL_SUBS")->AsFloat(), 4700);
    // F5 with nothing waiting: the query is read again.
    Tecla(Qt::Key_F5);
    EXPECT_EQ(Q->RecordCount(), 1);

    // F2, a new amount, Esc: nothing reaches the database. The edit starts in the payroll group.
    Tecla(Qt::Key_F2);
    ASSERT_EQ(Q->State(), dsEdit);
    EXPECT_EQ(F->FocusedControl(), F->DBECodGrun) << NombreFoco();
    F->DBEValSubs->SetFocus();
    Reemplazar(QStringLiteral("9999"));
    Tecla(Qt::Key_Escape);
    EXPECT_EQ(Q->State(), dsBrowse);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FSegundo).toDouble(), 4700);
    // F2 again, F10 saves.
    Tecla(Qt::Key_F2);
    EXPECT_EQ(Q->State(), dsEdit);
    F->DBEValSubs->SetFocus();
    Reemplazar(QStringLiteral("4800"));
    EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("4800")) << NombreFoco();
    Tecla(Qt::Key_F10);
    EXPECT_EQ(Q->State(), dsBrowse);
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FSegundo).toDouble(), 4800);

    // All records again; Ctrl+Inicio, Ctrl+Av Pág, Ctrl+Fin, Ctrl+Re Pág move through them.
    Abrir<TKSDBQbeDialog>(Qt::Key_F, Qt::ControlModifier, [&](TKSDBQbeDialog& d) {
        for (int i = 0; i < d.ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TButton*>(d.Components(i)); b && b->Caption() == QStringLiteral("Todos"))
                b->SetFocus();
        Tecla(Qt::Key_Return);
    });
    ASSERT_EQ(Q->RecordCount(), 3);
    Tecla(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Q->RecNo(), 1);
    Tecla(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(Q->RecNo(), 2);
    Tecla(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Q->RecNo(), 3);
    Tecla(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(Q->RecNo(), 2);

    // Ctrl+Supr in an edit is the form's delete, with its question, not the edit's.
    const double borrado = Campo("VAL_SUBS")->AsFloat();
    const QString texto = F->DBEValSubs->Text();
    FMessages.ConfirmAnswer = false;
    Tecla(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(FMessages.Count(), 1);
    EXPECT_EQ(FMessages.Messages()[0].Text, QStringLiteral("¿Desea eliminar el registro?"));
    EXPECT_EQ(F->DBEValSubs->Text(), texto) << "the edit kept its text";
    EXPECT_EQ(Q->State(), dsBrowse);
    FMessages.Clear();
    FMessages.ConfirmAnswer = true;
    Tecla(Qt::Key_Delete, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = %1").arg(borrado)).toInt(), 0);
    EXPECT_EQ(Filas(), antes);
    FMessages.Clear();

    // Ctrl+P: the preview of the report, closed by its own button.
    bool visto = false;
    WhenShownAs<TfrxPreviewForm>([&](TfrxPreviewForm& w) {
        visto = w.Find(QStringLiteral("Comercial"));
        w.Button(QStringLiteral("Cerrar"))->click();
    });
    Tecla(Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(visto) << "the preview shows the inserted record";
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
}

// Outside an edit the edit keys are left to the control; in a disabled group no key clicks.
TEST_P(Keyboard, KeysThatCannotRunNowAreLeftAlone)
{
    ASSERT_EQ(Q->State(), dsBrowse);
    EXPECT_FALSE(F->ComandoRegistro(nbCancel)->Enabled());
    EXPECT_FALSE(F->ComandoRegistro(nbPost)->Enabled());
    Tecla(Qt::Key_Escape);
    Tecla(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Q->State(), dsBrowse);
    // F4 outside an edit is the magnifier outside an edit: nothing opens.
    Tecla(Qt::Key_F4);
    EXPECT_FALSE(Captura->Widget()->isVisible());
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    Tecla(Qt::Key_F2);
    ASSERT_EQ(Q->State(), dsEdit);
    EXPECT_TRUE(F->ComandoRegistro(nbCancel)->Enabled());
    EXPECT_FALSE(F->ComandoRegistro(nbEdit)->Enabled());
    Tecla(Qt::Key_Escape);
    EXPECT_EQ(Q->State(), dsBrowse);
}

// Tab and Shift+Tab through the record in reading order, the fixed jumps included.
TEST_P(Keyboard, TabWalksTheRecordInReadingOrder)
{
    Tecla(Qt::Key_Insert);
    Tecla(Qt::Key_Right);  // nothing typed yet: the payroll group stays empty
    F->DBRgpValSrem->SetFocus();
    Tecla(Qt::Key_Right);  // "Sí" opens the employee's codes
    F->DBRgpValSrfa->SetFocus();
    Tecla(Qt::Key_Right);  // and the family's
    F->DBECodGrun->SetFocus();
    const std::vector<TWinControl*> adelante = {F->DBECodSede, F->DBEFecNove, F->DBRgpValSrem, F->DBRgpValSrfa,
                                                F->DBEPaiSrfa, F->DBEDtoSrfa, F->DBEMpiSrfa,   F->DBChkValNove,
                                                F->DBECodModd, F->DBEValSubs, F->DBECodConc,   F->DBECodGrun};
    for (TWinControl* c : adelante) {
        Tecla(Qt::Key_Tab);
        EXPECT_EQ(F->FocusedControl(), c) << "Tab to " << c->Name().toStdString() << ", at " << NombreFoco();
    }
    // Backwards from the amount: each input in turn, up to the employee's flag, whose codes
    // lie behind it; leaving the employee's municipality goes on to the family's flag.
    F->DBEValSubs->SetFocus();
    const std::vector<TWinControl*> atras = {F->DBECodModd, F->DBChkValNove, F->DBEMpiSrfa,   F->DBEDtoSrfa,
                                             F->DBEPaiSrfa, F->DBRgpValSrfa, F->DBRgpValSrem, F->DBEMpiSrem};
    for (TWinControl* c : atras) {
        Tecla(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(F->FocusedControl(), c) << "Shift+Tab to " << c->Name().toStdString() << ", at " << NombreFoco();
    }
}

// The keys are where the clerk looks: in the menus, after each button's hint.
TEST_P(Keyboard, MenusAndTooltipsShowTheKeys)
{
    struct Caso {
        TNavigateBtn Boton;
        const char* Menu;
        const char* Tip;
    };
    const Caso casos[] = {
        {nbInsert, "&Nuevo\tInsert, Ctrl+N", "Insertar (Insert, Ctrl+N)"},
        {nbEdit, "&Editar\tF2", "Editar (F2)"},
        {nbPost, "&Guardar\tCtrl+S, F10", "Guardar (Ctrl+S, F10)"},
        {nbCancel, "&Cancelar\tEsc", "Cancelar (Esc)"},
        {nbDelete, "E&liminar\tCtrl+Supr", "Eliminar (Ctrl+Supr)"},
        {nbRefresh, "&Refrescar\tF5", "Refrescar (F5)"},
        {nbFirst, "&Primero\tCtrl+Inicio", "Primero (Ctrl+Inicio)"},
        {nbPrior, "&Anterior\tCtrl+Re Pág", "Anterior (Ctrl+Re Pág)"},
        {nbNext, "&Siguiente\tCtrl+Av Pág", "Siguiente (Ctrl+Av Pág)"},
        {nbLast, "&Último\tCtrl+Fin", "Último (Ctrl+Fin)"},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(F->ComandoRegistro(c.Boton)->Action()->text(), QString::fromUtf8(c.Menu));
        EXPECT_EQ(F->KNvgdrFrm->Button(c.Boton)->Widget()->toolTip(), QString::fromUtf8(c.Tip));
    }
    EXPECT_EQ(F->Imprimir3->Action()->text(), QStringLiteral("&Vista preliminar\tCtrl+P"));
    EXPECT_EQ(F->Consultar1->Action()->text(), QStringLiteral("C&onsultar...\tCtrl+F"));
    EXPECT_TRUE(F->spbPreview->Widget()->toolTip().endsWith(QStringLiteral(" (Ctrl+P)")));
    EXPECT_TRUE(F->DBQbe1->Widget()->toolTip().endsWith(QStringLiteral(" (Ctrl+F)")));
    for (TKPField* k : {F->KpfCodGrun, F->KpfCodSede, F->KpfCodModd, F->KpfCodConc}) {
        EXPECT_EQ(k->Hint(), QStringLiteral("Lupa de Ayuda"));
        EXPECT_EQ(k->Widget()->toolTip(), QStringLiteral("Lupa de Ayuda (F4)"));
    }
    EXPECT_TRUE(F->KsfFecNove->Widget()->toolTip().endsWith(QStringLiteral("(Alt+Abajo)")));
    EXPECT_TRUE(F->KsdPdmSrem->Widget()->toolTip().endsWith(QStringLiteral("(Alt+Abajo)")));
}

// The residence flags lie on their group's caption line: no frame of their own, the items on
// that line, and a lookup of a few rows without a scroll bar.
TEST_P(Keyboard, RadioGroupsSitOnTheCaptionLineAndShortListsScrollNot)
{
    F->Widget()->show();
    for (TDBRadioGroup* g : {F->DBRgpValSrem, F->DBRgpValSrfa}) {
        EXPECT_FALSE(g->ShowFrame());
        EXPECT_FALSE(g->Widget()->autoFillBackground()) << "the group box's line shows under it";
        // The caption's middle line, in the radio group's coordinates.
        TGroupBox* box = g == F->DBRgpValSrem ? F->GrpSrem : F->GrpSrfa;
        const int captionMiddle = box->Top() + box->Widget()->fontMetrics().height() / 2 - g->Top();
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(g->ItemRect(i).center().y() - captionMiddle), 2) << g->Name().toStdString() << i;
    }
    Tecla(Qt::Key_Insert);
    Abrir<TCaptura>(Qt::Key_F4, Qt::NoModifier, [&](TCaptura& c) {
        EXPECT_EQ(c.CdsTmp->RecordCount(), 3);
        EXPECT_TRUE(c.DBGrid1->VertScrollBar()->isHidden());
        EXPECT_TRUE(c.DBGrid1->HorzScrollBar()->isHidden());
        Tecla(Qt::Key_Escape);
    });
    EXPECT_EQ(Q->State(), dsInsert) << "Esc in the lookup cancels the lookup only";
    EXPECT_TRUE(Campo("COD_GRUN")->IsNull());
}

NMPASAL_BOTH_ENGINES(Keyboard);

}  // namespace
