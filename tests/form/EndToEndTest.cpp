// Whole edits from the first key to the stored row: the module's three objects created as the
// module creates them, real clicks and key presses on real widgets, the real modal lookup dialog,
// the real server on both engines, and the stored rows read back with a direct query.
#include "fixtures/FormFixture.h"
#include "fixtures/Modal.h"
#include "suite/KGrid.h"
#include "suite/KNavegador.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "suite/KsCmbCodigo.h"
#include "suite/KsDivPol.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <map>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class EndToEnd : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        // Company 1 has three groups and two sites; company 2's must not show in its lookups.
        Exec(QStringLiteral(
            "INSERT INTO NM_GRUNO VALUES (1, 8, 'Administrativo'), (1, 14, 'Comercial'), (2, 9, 'Ajeno')"));
        Exec(QStringLiteral("INSERT INTO NM_SEDES VALUES (1, 9, 'Sede Norte'), (2, 4, 'Sede ajena')"));
        FExistente = InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SRFA = 'S', PAI_SRFA = 169, DTO_SRFA = 76, MPI_SRFA = 0 "
                            "WHERE IDE_PASA = %1")
                 .arg(FExistente));
    }

    // The navigator's buttons, clicked as the user clicks them.
    void Navegar(TNavigateBtn b)
    {
        ASSERT_TRUE(F->KNvgdrFrm->ButtonEnabled(b)) << int(b);
        QTest::mouseClick(F->KNvgdrFrm->Button(b)->ToolButton(), Qt::LeftButton);
    }
    // Clicks the lookup button's own tool button and runs `step` inside the dialog it opens.
    void Buscar(TKPField* k, const std::function<void(TCaptura&)>& step)
    {
        bool mostrado = false;
        WhenFormShown([] { return Captura; }, [step](TForm*) { step(*Captura); }, &mostrado);
        QTest::mouseClick(k->ToolButton(), Qt::LeftButton);
        EXPECT_TRUE(mostrado) << k->Name().toStdString();
        EXPECT_FALSE(Captura->Modal());
        QTest::qWait(0);
    }
    // Replaces the text of an edit the way the user does: click, select all, type, leave by Tab.
    void Teclear(TDBEdit* e, const QString& texto)
    {
        Clic(e);
        ASSERT_EQ(Foco(), e) << NombreFoco();
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Tecla(Qt::Key_Delete);
        Escribir(texto);
        Tecla(Qt::Key_Tab);
    }
    static int FilaDe(TCaptura& c, const QString& codigo)
    {
        for (int r = 0; r < c.CdsTmp->RecordCount(); ++r)
            if (c.DBGrid1->CellText(r, 0) == codigo)
                return r;
        ADD_FAILURE() << "sin fila para " << codigo.toStdString();
        return 0;
    }
    static int Actual(TCaptura& c, const char* campo)
    {
        return c.CdsTmp->FieldByName(QString::fromLatin1(campo))->AsInteger();
    }

    int FExistente = 0;
};

TEST_P(EndToEnd, InsertThroughLookupsAmountAndPickerReachesTheDatabase)
{
    const int antes = Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt();
    Navegar(nbInsert);
    ASSERT_EQ(Q->State(), dsInsert);
    EXPECT_TRUE(F->RegistroVisible()) << "the insert brings the record area forward";
    EXPECT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
    EXPECT_EQ(Campo("COD_EMPR")->AsInteger(), 1);
    EXPECT_EQ(Campo("ACT_ESTA")->AsString(), QStringLiteral("A"));
    EXPECT_EQ(Campo("ACT_USUA")->AsString(), F->CodiUsua().left(8));
    EXPECT_EQ(Campo("VAL_NOVE")->AsString(), QStringLiteral("N"));
    EXPECT_EQ(Campo("VAL_SREM")->AsString(), QStringLiteral("A"));
    EXPECT_EQ(Campo("VAL_SRFA")->AsString(), QStringLiteral("A"));
    EXPECT_EQ(F->DBRgpValSrem->ItemIndex(), 0);
    EXPECT_FALSE(F->DBChkValNove->Checked());
    for (const char* vacio : {"COD_GRUN", "COD_SEDE", "VAL_SUBS", "PAI_SREM", "COD_CONC", "FEC_NOVE"})
        EXPECT_TRUE(Campo(vacio)->IsNull()) << vacio;

    // Payroll group: the company's groups under the button's titles, found by typing, accepted by Enter.
    Buscar(F->KpfCodGrun, [&](TCaptura& c) {
        EXPECT_EQ(c.Caption(), QStringLiteral("Grupos de Nómina"));
        EXPECT_EQ(c.CdsTmp->RecordCount(), 3) << "company 1 only";
        EXPECT_EQ(c.CdsTmp->Fields()[0]->DisplayLabel(), QStringLiteral("Código"));
        EXPECT_EQ(c.CdsTmp->Fields()[1]->DisplayLabel(), QStringLiteral("Grupo de Nómina"));
        EXPECT_EQ(c.CmbCampos->Items().ToStringList(),
                  (QStringList{QStringLiteral("Código"), QStringLiteral("Grupo de Nómina")}));
        // The search field by keyboard, then the name typed a letter at a time.
        c.CmbCampos->SetFocus();
        QTest::keyClick(c.CmbCampos->ComboBox(), Qt::Key_Down);
        EXPECT_EQ(c.CmbCampos->ItemIndex(), 1);
        c.edtBusqueda->SetFocus();
        QTest::keyClicks(c.edtBusqueda->LineEdit(), QStringLiteral("adm"));
        EXPECT_EQ(c.edtBusqueda->Text(), QStringLiteral("adm"));
        EXPECT_EQ(Actual(c, "COD_GRUN"), 8);
        EXPECT_TRUE(c.BitBtnAceptar->Enabled());

        // The dialog drawn over the form, where it stands on the screen.
        QPixmap vista = F->Widget()->grab();
        {
            QPainter p(&vista);
            const QPoint en = c.Widget()->mapToGlobal(QPoint(0, 0)) - F->Widget()->mapToGlobal(QPoint(0, 0));
            p.drawPixmap(en, c.Widget()->grab());
        }
        EXPECT_TRUE(vista.save(QStringLiteral("/tmp/nmpasal-e2e-lookup-%1.png").arg(IsPg() ? u"pg"_s : u"sqlite"_s)));

        QTest::keyClick(c.edtBusqueda->LineEdit(), Qt::Key_Return);
        EXPECT_EQ(c.ModalResult(), mrOk) << "Enter presses the default button";
    });
    EXPECT_EQ(Q->State(), dsInsert);
    EXPECT_EQ(Campo("COD_GRUN")->AsInteger(), 8);
    EXPECT_EQ(DtmNmPasal->QryNmPasalDtfNmbGrupoNomina->AsString(), QStringLiteral("Administrativo"));
    EXPECT_EQ(F->DBENomGrupoNomina->Text(), QStringLiteral("Administrativo"));
    EXPECT_EQ(F->DBECodGrun->Text(), QStringLiteral("8"));
    EXPECT_EQ(F->KpfCodGrun->Valores().ToStringList(), QStringList{QStringLiteral("8")});

    // Site: a double click on its row.
    Buscar(F->KpfCodSede, [&](TCaptura& c) {
        EXPECT_EQ(c.CdsTmp->RecordCount(), 2);
        EXPECT_EQ(c.CdsTmp->Fields()[1]->DisplayLabel(), QStringLiteral("Sedes"));
        const int fila = FilaDe(c, QStringLiteral("9"));
        // A real double click: its first click makes the row current.
        QTest::mouseClick(c.DBGrid1->Widget(), Qt::LeftButton, {}, c.DBGrid1->CellRect(fila, 1).center());
        EXPECT_EQ(Actual(c, "COD_SEDE"), 9);
        QTest::mouseDClick(c.DBGrid1->Widget(), Qt::LeftButton, {}, c.DBGrid1->CellRect(fila, 1).center());
        EXPECT_EQ(c.ModalResult(), mrCancel) << "a double click closes the dialog";
    });
    EXPECT_TRUE(gBoDobleClick);
    EXPECT_EQ(Campo("COD_SEDE")->AsInteger(), 9);
    EXPECT_EQ(F->DBENomSede->Text(), QStringLiteral("Sede Norte"));
    EXPECT_EQ(F->KpfCodSede->Valores().ToStringList(), QStringList{QStringLiteral("9")});
    EXPECT_EQ(F->KpfCodGrun->Valores().ToStringList(), QStringList{QStringLiteral("8")}) << "each button keeps its own";

    // The amount: typed negative, stored positive as the edit is left.
    Teclear(F->DBEValSubs, QStringLiteral("-1500"));
    EXPECT_EQ(Foco(), F->DBECodConc) << NombreFoco();
    EXPECT_DOUBLE_EQ(DtmNmPasal->QryNmPasalVAL_SUBS->AsFloat(), 1500);
    EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("$ 1.500,00"));
    Escribir(QStringLiteral("110"));

    // The employee's place: "Sí", then the picker's acceptance. Tab from the concept leads back
    // to the payroll group.
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
    Elegir(F->DBRgpValSrem, 1);
    EXPECT_EQ(F->DBRgpValSrem->ItemIndex(), 1);
    EXPECT_TRUE(F->GrpSrem->Enabled());
    ASSERT_TRUE(F->KsdPdmSrem->AplicarDivision(169, 5, 360));
    EXPECT_EQ(F->DBEPaiSrem->Text(), QStringLiteral("169"));
    EXPECT_EQ(F->DBEDtfNmbPaisResidenciaEmpleado->Text(), QStringLiteral("Colombia"));
    EXPECT_EQ(F->DBEDtfNmbDptoResidenciaEmpleado->Text(), QStringLiteral("Antioquia"));
    EXPECT_EQ(F->DBEDtfNmbMpioResidenciaEmpleado->Text(), QStringLiteral("Itagüí"));
    EXPECT_EQ(Q->State(), dsInsert);

    // The novelty date, which every record needs.
    Teclear(F->DBEFecNove, QStringLiteral("01/03/2027"));
    EXPECT_EQ(Campo("FEC_NOVE")->AsDateTime(), EncodeDate(2027, 3, 1));

    if (!IsPg()) {
        EXPECT_TRUE(F->Widget()->grab().save(QStringLiteral("/tmp/nmpasal-e2e-form-insert.png")));
    }

    Navegar(nbPost);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Q->State(), dsBrowse);
    EXPECT_EQ(Q->ChangeCount(), 0) << "the post went on to the server";
    ASSERT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), antes + 1);
    const int ide = Scalar(QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")).toInt();
    ASSERT_NE(ide, FExistente);
    EXPECT_EQ(Guardado("COD_EMPR", ide).toInt(), 1);
    EXPECT_EQ(Guardado("COD_GRUN", ide).toInt(), 8);
    EXPECT_EQ(Guardado("COD_SEDE", ide).toInt(), 9);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", ide).toDouble(), 1500);
    EXPECT_EQ(Guardado("VAL_SREM", ide).toString(), QStringLiteral("S"));
    EXPECT_EQ(Guardado("PAI_SREM", ide).toInt(), 169);
    EXPECT_EQ(Guardado("DTO_SREM", ide).toInt(), 5);
    EXPECT_EQ(Guardado("MPI_SREM", ide).toInt(), 360);
    EXPECT_EQ(Guardado("VAL_SRFA", ide).toString(), QStringLiteral("A"));
    EXPECT_TRUE(Guardado("PAI_SRFA", ide).isNull());
    EXPECT_EQ(Guardado("VAL_NOVE", ide).toString(), QStringLiteral("N"));
    EXPECT_EQ(Guardado("ACT_ESTA", ide).toString(), QStringLiteral("A"));
    EXPECT_EQ(Guardado("ACT_USUA", ide).toString(), F->CodiUsua().left(8));
    EXPECT_FALSE(Guardado("ACT_HORA", ide).isNull());
}

TEST_P(EndToEnd, EditStampsCancelledLookupKeepsTheCodeAndNotApplicableStoresNulls)
{
    F->MostrarRegistro();
    ASSERT_EQ(Q->RecordCount(), 1) << "company 1's only record";
    ASSERT_EQ(F->DBRgpValSrfa->ItemIndex(), 1);
    ASSERT_EQ(F->DBEPaiSrfa->Text(), QStringLiteral("169"));
    EXPECT_EQ(Campo("ACT_ESTA")->AsString(), QStringLiteral("A"));

    // The first key typed into an edit starts the edit and stamps the record.
    Clic(F->DBECodGrun);
    ASSERT_EQ(Foco(), F->DBECodGrun);
    Tecla(Qt::Key_End);
    Tecla(Qt::Key_Backspace);
    EXPECT_EQ(Q->State(), dsEdit);
    EXPECT_EQ(Campo("ACT_ESTA")->AsString(), QStringLiteral("M"));
    EXPECT_EQ(Campo("ACT_USUA")->AsString(), F->CodiUsua().left(8));
    Escribir(QStringLiteral("14"));
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(Campo("COD_GRUN")->AsInteger(), 14);
    EXPECT_EQ(F->DBENomGrupoNomina->Text(), QStringLiteral("Comercial"));

    // A cancelled lookup changes nothing, wherever the user had moved in the dialog.
    F->KpfCodGrun->Valores().SetStrings({QStringLiteral("14")});
    Buscar(F->KpfCodGrun, [&](TCaptura& c) {
        EXPECT_EQ(c.CdsTmp->RecordCount(), 3);
        c.edtBusqueda->SetFocus();
        QTest::keyClicks(c.edtBusqueda->LineEdit(), QStringLiteral("8"));
        EXPECT_EQ(Actual(c, "COD_GRUN"), 8);
        QTest::keyClick(c.edtBusqueda->LineEdit(), Qt::Key_Escape);
        EXPECT_EQ(c.ModalResult(), mrCancel);
    });
    EXPECT_FALSE(gBoDobleClick);
    EXPECT_EQ(Q->State(), dsEdit);
    EXPECT_EQ(Campo("COD_GRUN")->AsInteger(), 14);
    EXPECT_EQ(F->DBECodGrun->Text(), QStringLiteral("14"));
    EXPECT_EQ(F->KpfCodGrun->Valores().ToStringList(), QStringList{QStringLiteral("14")});

    // The family's place no longer applies.
    Elegir(F->DBRgpValSrfa, 0);
    EXPECT_EQ(F->DBRgpValSrfa->ItemIndex(), 0);
    for (TDBEdit* e : {F->DBEPaiSrfa, F->DBEDtoSrfa, F->DBEMpiSrfa})
        EXPECT_EQ(e->Text(), QString()) << e->Name().toStdString();
    EXPECT_FALSE(F->GrpSrfa->Enabled());
    EXPECT_FALSE(F->KsdPdmSrfa->Widget()->isEnabled());

    Navegar(nbPost);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Q->State(), dsBrowse);
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_EQ(Guardado("COD_GRUN", FExistente).toInt(), 14);
    EXPECT_EQ(Guardado("VAL_SRFA", FExistente).toString(), QStringLiteral("A"));
    for (const char* c : {"PAI_SRFA", "DTO_SRFA", "MPI_SRFA"})
        EXPECT_TRUE(Guardado(c, FExistente).isNull()) << c;
    EXPECT_EQ(Guardado("ACT_ESTA", FExistente).toString(), QStringLiteral("M"));
    EXPECT_EQ(Guardado("ACT_USUA", FExistente).toString(), F->CodiUsua().left(8));
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FExistente).toDouble(), 4500) << "untouched fields stay";
    EXPECT_EQ(Guardado("COD_SEDE", FExistente).toInt(), 3);
}

TEST_P(EndToEnd, MissingMunicipalityIsReportedAndTheRecordWaitsForIt)
{
    const int antes = Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt();
    Navegar(nbInsert);
    ASSERT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
    Escribir(QStringLiteral("2"));
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(F->DBENomGrupoNomina->Text(), QStringLiteral("Operativo"));
    Elegir(F->DBRgpValSrem, 1);
    Teclear(F->DBEPaiSrem, QStringLiteral("169"));
    Teclear(F->DBEDtoSrem, QStringLiteral("5"));
    EXPECT_EQ(F->DBEDtfNmbDptoResidenciaEmpleado->Text(), QStringLiteral("Antioquia"));
    // The site, novelty date, amount and concept every record needs.
    Campo("COD_SEDE")->SetAsInteger(9);
    Campo("FEC_NOVE")->SetAsDateTime(EncodeDate(2027, 3, 1));
    Campo("VAL_SUBS")->SetAsFloat(2000);
    Campo("COD_CONC")->SetAsInteger(110);

    Navegar(nbPost);
    ASSERT_EQ(FMessages.Count(), 1) << Mensajes();
    EXPECT_EQ(FMessages.Texts()[0], QStringLiteral("Debe seleccionar un Sitio de Residencia para el Empleado"));
    EXPECT_EQ(Q->State(), dsInsert) << "the record waits";
    EXPECT_EQ(Campo("COD_GRUN")->AsInteger(), 2);
    EXPECT_EQ(Campo("VAL_SREM")->AsString(), QStringLiteral("S"));
    EXPECT_EQ(Campo("PAI_SREM")->AsInteger(), 169);
    EXPECT_EQ(Campo("DTO_SREM")->AsInteger(), 5);
    EXPECT_TRUE(Campo("MPI_SREM")->IsNull());
    EXPECT_EQ(Campo("ACT_ESTA")->AsString(), QStringLiteral("A"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), antes);

    // The municipality typed, and the same post goes through.
    FMessages.Clear();
    Clic(F->DBEMpiSrem);
    ASSERT_EQ(Foco(), F->DBEMpiSrem) << NombreFoco();
    Escribir(QStringLiteral("360"));
    Navegar(nbPost);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Q->State(), dsBrowse);
    EXPECT_EQ(Q->ChangeCount(), 0);
    ASSERT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), antes + 1);
    const int ide = Scalar(QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")).toInt();
    EXPECT_EQ(Guardado("COD_GRUN", ide).toInt(), 2);
    EXPECT_EQ(Guardado("PAI_SREM", ide).toInt(), 169);
    EXPECT_EQ(Guardado("DTO_SREM", ide).toInt(), 5);
    EXPECT_EQ(Guardado("MPI_SREM", ide).toInt(), 360);
    EXPECT_EQ(Guardado("VAL_SREM", ide).toString(), QStringLiteral("S"));
}

// Typing, pasting or picking in a browsed record starts the edit where the clerk is: every key,
// the first one included, lands in that control, and only that field changes.
TEST_P(EndToEnd, TypedKeysStayInTheControlThatReceivedThem)
{
    F->MostrarRegistro();
    struct Case {
        TDBEdit* Edit;
        QString Texto;
        const char* Columna;
        QVariant Guardado;
    };
    // The date last: leaving it jumps to the employee's flag, wherever the click went.
    const std::vector<Case> cases = {
        {F->DBEValSubs, QStringLiteral("11037"), "VAL_SUBS", 11037.0},
        {F->DBECodSede, QStringLiteral("9"), "COD_SEDE", 9},
        {F->DBEFecNove, QStringLiteral("15/03/2021"), "FEC_NOVE", QStringLiteral("2021-03-15")},
    };
    const char* const codigos[] = {"COD_EMPR", "COD_GRUN", "COD_SEDE", "COD_CONC",
                                   "COD_MODD", "PAI_SRFA", "DTO_SRFA", "MPI_SRFA"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Edit->Name().toStdString());
        std::map<std::string, QVariant> antes;
        for (const char* col : codigos)
            antes[col] = Guardado(col, FExistente);
        ASSERT_EQ(Q->State(), dsBrowse);
        Clic(c.Edit);
        ASSERT_EQ(Foco(), c.Edit) << NombreFoco();
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Escribir(c.Texto);
        EXPECT_EQ(Q->State(), dsEdit);
        EXPECT_EQ(Foco(), c.Edit) << NombreFoco();
        EXPECT_EQ(c.Edit->Text(), c.Texto) << "the shown text was replaced, not appended to";
        EXPECT_TRUE(F->RegistroVisible());
        Navegar(nbPost);
        EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
        FMessages.Clear();
        ASSERT_EQ(Q->State(), dsBrowse);
        const QVariant v = Guardado(c.Columna, FExistente);
        if (c.Guardado.typeId() == QMetaType::QString) {
            EXPECT_TRUE(v.toString().startsWith(c.Guardado.toString())) << v.toString().toStdString();
        } else {
            EXPECT_EQ(v.toDouble(), c.Guardado.toDouble());
        }
        for (const char* col : codigos) {
            if (qstrcmp(col, c.Columna) != 0) {
                EXPECT_EQ(Guardado(col, FExistente), antes[col]) << col;
            }
        }
    }

    // A pick in a radio group keeps the focus there too.
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(Foco(), F->DBRgpValSrem) << NombreFoco();
    Elegir(F->DBRgpValSrem, 0);
    EXPECT_EQ(Q->State(), dsEdit);
    EXPECT_EQ(Foco(), F->DBRgpValSrem) << NombreFoco();
    Q->Cancel();

    // And a paste.
    QApplication::clipboard()->setText(QStringLiteral("4200"));
    Clic(F->DBEValSubs);
    ASSERT_EQ(Foco(), F->DBEValSubs) << NombreFoco();
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Tecla(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Foco(), F->DBEValSubs) << NombreFoco();
    EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("4200"));
    Navegar(nbPost);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FExistente).toDouble(), 4200);
}

// Started from anywhere else, the edit still brings the record area forward with the focus on
// the payroll group: the navigator while the amount has the focus, and from the grid.
TEST_P(EndToEnd, AnEditStartedOutsideTheRecordAreaGoesToThePayrollGroup)
{
    F->MostrarRegistro();
    Clic(F->DBEValSubs);
    ASSERT_EQ(Foco(), F->DBEValSubs) << NombreFoco();
    Navegar(nbEdit);
    EXPECT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
    Navegar(nbCancel);

    F->MostrarTabla();
    ASSERT_FALSE(F->RegistroVisible());
    Clic(F->DBGFrm);
    ASSERT_EQ(Foco(), F->DBGFrm) << NombreFoco();
    Navegar(nbEdit);
    EXPECT_EQ(Q->State(), dsEdit);
    EXPECT_TRUE(F->RegistroVisible());
    EXPECT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
    Navegar(nbCancel);
}

// Saving. A second record of company 1, fetched again; the amount typed as the clerk types it.
class Saving : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        FSegundo = InsertPasal(1, 2, 3, QStringLiteral("2021-06-01 00:00:00"), 4700);
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SREM = 'A', VAL_SRFA = 'A' WHERE IDE_PASA = %1").arg(FSegundo));
        Q->Refresh();
        ASSERT_EQ(Q->RecordCount(), 2);
        F->MostrarRegistro();
        QApplication::processEvents();
    }
    void Monto(const QString& texto)
    {
        Clic(F->DBEValSubs);
        ASSERT_EQ(Foco(), F->DBEValSubs) << NombreFoco();
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Escribir(texto);
        ASSERT_EQ(Q->State(), dsEdit);
    }
    int ConMonto(double v)
    {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = %1").arg(v)).toInt();
    }
    void ClicBoton(TSpeedButton* b) { QTest::mouseClick(b->ToolButton(), Qt::LeftButton); }
    int FSegundo = 0;
};

// However the clerk leaves the edit, the record reaches the database once the click is handled.
TEST_P(Saving, EveryWayOfLeavingAnEditIsSaved)
{
    struct Case {
        const char* Como;
        std::function<void()> Salir;
    };
    const std::vector<Case> cases = {
        {"Siguiente", [&] { Navegar(nbNext); }},
        {"Anterior", [&] { Navegar(nbPrior); }},
        {"la tabla", [&] { ClicBoton(F->spbTabla); }},
        {"otra fila de la tabla",
         [&] {
             ClicBoton(F->spbTabla);
             const int otra = Q->RecNo() == 1 ? 1 : 0;
             QTest::mouseClick(F->DBGFrm->Widget(), Qt::LeftButton, {}, F->DBGFrm->CellRect(otra, 1).center());
         }},
    };
    double monto = 20001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Como);
        F->MostrarRegistro();
        Monto(QString::number(monto));
        c.Salir();
        QApplication::processEvents();
        EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
        EXPECT_EQ(Q->State(), dsBrowse);
        EXPECT_EQ(Q->ChangeCount(), 0);
        EXPECT_EQ(ConMonto(monto), 1);
        EXPECT_EQ(F->LblEstado->Caption(), QStringLiteral("Consultando"));
        EXPECT_FALSE(F->KNvgdrFrm->ButtonEnabled(nbPost));
        monto += 1;
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS > 20000")).toInt(), 2)
        << "the two records, nothing else";

    // A delete goes at once.
    F->MostrarRegistro();
    Navegar(nbDelete);
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_EMPR = 1")).toInt(), 1);
}

TEST_P(Saving, ClosingAsksWhetherToSave)
{
    struct Case {
        TMessageAnswer Respuesta;
        bool Cierra;
        double Guardado;
    };
    for (const Case& c : {Case{maCancel, false, 4500}, Case{maNo, true, 4500}, Case{maYes, true, 30001}}) {
        SCOPED_TRACE(int(c.Respuesta));
        Q->First();
        Monto(QStringLiteral("30001"));
        FMessages.AskAnswer = c.Respuesta;
        FMessages.Clear();
        EXPECT_EQ(F->PuedeCerrar(), c.Cierra);
        ASSERT_EQ(FMessages.Count(), 1) << Mensajes();
        EXPECT_EQ(FMessages.Messages()[0].Kind, mkQuestion);
        EXPECT_EQ(FMessages.Messages()[0].Text, QStringLiteral("¿Desea guardar los cambios?"));
        EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FExistente).toDouble(), c.Guardado);
        if (c.Respuesta == maCancel) {
            EXPECT_EQ(Q->State(), dsEdit) << "everything stays open";
            EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("30001"));
            Q->Cancel();
        } else {
            EXPECT_EQ(Q->State(), dsBrowse);
            EXPECT_EQ(Q->ChangeCount(), 0);
        }
    }
    // Nothing unsaved: no question.
    FMessages.Clear();
    EXPECT_TRUE(F->PuedeCerrar());
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();

    // Sí with a save the server refuses keeps the form with the message and the change.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 4600 WHERE IDE_PASA = %1").arg(FExistente));
    Q->First();
    Monto(QStringLiteral("30002"));
    FMessages.AskAnswer = maYes;
    F->Close();
    EXPECT_TRUE(F->Visible()) << "the window stays";
    ASSERT_EQ(FMessages.Count(), 2) << Mensajes();
    EXPECT_EQ(FMessages.Messages()[1].Kind, mkConflict);
    EXPECT_TRUE(FMessages.Texts()[1].contains(QStringLiteral("fue modificado por otro usuario"))) << Mensajes();
    EXPECT_EQ(Q->ChangeCount(), 1);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FExistente).toDouble(), 4600);
}

// A new record whose only input is the text still in the focused edit is unsaved work: the
// question comes, and each answer does what it says.
TEST_P(Saving, ClosingWithANewRecordStillInItsFirstEdit)
{
    const QString filas = QStringLiteral("SELECT COUNT(*) FROM NM_PASAL");
    const int antes = Scalar(filas).toInt();
    struct Case {
        TMessageAnswer Respuesta;
        bool Cierra;
    };
    for (const Case& c : {Case{maCancel, false}, Case{maNo, true}, Case{maYes, false}}) {
        SCOPED_TRACE(int(c.Respuesta));
        Navegar(nbInsert);
        ASSERT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
        Escribir(QStringLiteral("14"));
        ASSERT_FALSE(Q->Modified()) << "the code has not reached the record yet";
        FMessages.AskAnswer = c.Respuesta;
        FMessages.Clear();
        EXPECT_EQ(F->PuedeCerrar(), c.Cierra);
        ASSERT_GE(FMessages.Count(), 1) << Mensajes();
        EXPECT_EQ(FMessages.Messages()[0].Kind, mkQuestion);
        EXPECT_EQ(FMessages.Messages()[0].Text, QStringLiteral("¿Desea guardar los cambios?"));
        EXPECT_EQ(Scalar(filas).toInt(), antes);
        if (c.Respuesta == maNo) {
            EXPECT_EQ(FMessages.Count(), 1) << Mensajes();
            EXPECT_EQ(Q->State(), dsBrowse);
            EXPECT_EQ(Q->ChangeCount(), 0);
            EXPECT_EQ(Q->RecordCount(), 2);
            continue;
        }
        // Cancelar stays; Sí tries, and a record without its amount is refused with the reason.
        if (c.Respuesta == maYes) {
            ASSERT_EQ(FMessages.Count(), 2) << Mensajes();
            EXPECT_EQ(FMessages.Texts()[1], QStringLiteral("Falta el valor del subsidio"));
        } else {
            EXPECT_EQ(FMessages.Count(), 1) << Mensajes();
        }
        EXPECT_EQ(Q->State(), dsInsert);
        EXPECT_EQ(F->DBECodGrun->Text(), QStringLiteral("14"));
        Q->Cancel();
    }

    // Sí saves: a whole new record, its last code still in the focused edit.
    Navegar(nbInsert);
    for (const char* texto : {"14", "9", "01/09/2026"}) {
        Escribir(QString::fromLatin1(texto));
        Tecla(Qt::Key_Tab);
    }
    Clic(F->DBEValSubs);
    Escribir(QStringLiteral("30100"));
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(Foco(), F->DBECodConc) << NombreFoco();
    Escribir(QStringLiteral("110"));
    FMessages.AskAnswer = maYes;
    FMessages.Clear();
    EXPECT_TRUE(F->PuedeCerrar());
    ASSERT_EQ(FMessages.Count(), 1) << Mensajes();
    EXPECT_EQ(FMessages.Messages()[0].Text, QStringLiteral("¿Desea guardar los cambios?"));
    EXPECT_EQ(Scalar(filas).toInt(), antes + 1);
    const int nuevo = Scalar(QStringLiteral("SELECT IDE_PASA FROM NM_PASAL WHERE VAL_SUBS = 30100")).toInt();
    EXPECT_EQ(Guardado("COD_GRUN", nuevo).toInt(), 14);
    EXPECT_EQ(Guardado("COD_SEDE", nuevo).toInt(), 9);
    EXPECT_EQ(Guardado("COD_CONC", nuevo).toInt(), 110);
}

TEST_P(Saving, ARefusedSaveWaitsUntilARetrySucceedsOrRefreshDiscardsIt)
{
    // Another user changes the record after it was read.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 4600 WHERE IDE_PASA = %1").arg(FExistente));
    Q->First();
    Monto(QStringLiteral("11037"));
    Navegar(nbPost);
    ASSERT_EQ(FMessages.Count(), 1) << Mensajes();
    // The conflict is shown field by field; without an answer it stays waiting (Cancelar).
    EXPECT_EQ(FMessages.Messages()[0].Kind, mkConflict);
    EXPECT_TRUE(FMessages.Texts()[0].contains(QStringLiteral("fue modificado por otro usuario"))) << Mensajes();
    EXPECT_EQ(Q->State(), dsBrowse);
    EXPECT_EQ(Q->ChangeCount(), 1) << "the change waits";
    EXPECT_EQ(F->LblEstado->Caption(), QStringLiteral("Cambios sin guardar"));
    EXPECT_TRUE(F->KNvgdrFrm->ButtonEnabled(nbPost)) << "the save command retries";
    EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("11037")) << "still in the amount, as typed";
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FExistente).toDouble(), 4600);

    // The query-by-example names the way out, in the clerk's words.
    FMessages.Clear();
    try {
        F->DBQbe1->Todos();
        ADD_FAILURE() << "the query dropped the waiting change";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(
            e.Message().endsWith(QStringLiteral("Guarde los cambios o descártelos con Refrescar antes de consultar.")))
            << e.what();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Qry"))) << e.what();
    }
    EXPECT_EQ(Q->ChangeCount(), 1);

    // Refresh asks; No keeps the change.
    FMessages.Clear();
    FMessages.ConfirmAnswer = false;
    Navegar(nbRefresh);
    ASSERT_GE(FMessages.Count(), 1);
    EXPECT_EQ(FMessages.Messages().back().Kind, mkConfirm);
    EXPECT_EQ(FMessages.Messages().back().Text,
              QStringLiteral("Hay cambios sin guardar. ¿Desea descartarlos y volver a consultar los datos?"));
    EXPECT_EQ(Q->ChangeCount(), 1);
    EXPECT_DOUBLE_EQ(Campo("VAL_SUBS")->AsFloat(), 11037);

    // The other user puts the value back: the retry goes through.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 4500 WHERE IDE_PASA = %1").arg(FExistente));
    FMessages.Clear();
    Navegar(nbPost);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FExistente).toDouble(), 11037);
    EXPECT_EQ(F->LblEstado->Caption(), QStringLiteral("Consultando"));
    EXPECT_FALSE(F->KNvgdrFrm->ButtonEnabled(nbPost));

    // Refused again; this time Sí discards it and shows what the database holds.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 4800 WHERE IDE_PASA = %1").arg(FExistente));
    Q->First();
    Monto(QStringLiteral("12000"));
    Navegar(nbPost);
    ASSERT_EQ(Q->ChangeCount(), 1);
    FMessages.Clear();
    FMessages.ConfirmAnswer = true;
    Navegar(nbRefresh);
    EXPECT_EQ(FMessages.Count(), 1) << Mensajes();
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(Campo("VAL_SUBS")->AsFloat(), 4800);
    EXPECT_EQ(F->LblEstado->Caption(), QStringLiteral("Consultando"));
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FExistente).toDouble(), 4800);
}

NMPASAL_BOTH_ENGINES(Saving);

// The grid behind the record view: sixty records, more than the grid shows, each with its own amount.
class GridBehindTheRecordView : public Saving {
protected:
    void SetUp() override
    {
        Saving::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        for (int i = 0; i < 60; ++i)
            InsertPasal(1, 2, 3, QDate(2022, 1, 1).addDays(i).toString(u"yyyy-MM-dd 00:00:00"_s), 1000 + i);
        Exec(u"UPDATE NM_PASAL SET VAL_SREM = 'A', VAL_SRFA = 'A' WHERE VAL_SUBS BETWEEN 1000 AND 1059"_s);
        Q->Refresh();
        ASSERT_EQ(Q->RecordCount(), 62);
    }
    // What the clerk sees of the bar, read off the widget and not through the grid.
    static QScrollBar* Barra(TTeruvoDBgrid* g)
    {
        for (QScrollBar* b : g->Widget()->findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical)
                return b;
        return nullptr;
    }
};

// Records moved and changed in the record view show in the grid when it comes back: its rows, its
// current row and its scroll bar, as a grid laid out afresh over the same records shows them.
TEST_P(GridBehindTheRecordView, ShowsWhereTheRecordViewLeftTheRecords)
{
    TTeruvoDBgrid* g = F->DBGFrm;
    F->MostrarTabla();
    QApplication::processEvents();
    const int filas = g->VisibleRowCount();
    ASSERT_GT(Q->RecordCount(), filas + 10);
    F->MostrarRegistro();
    QApplication::processEvents();
    ASSERT_FALSE(g->Widget()->isVisible());

    std::map<int, QString> montos;  // by record number, as the record view showed them
    montos[Q->RecNo()] = Campo("VAL_SUBS")->DisplayText();
    for (int i = 0; i < filas + 8; ++i) {
        Navegar(nbNext);
        montos[Q->RecNo()] = Campo("VAL_SUBS")->DisplayText();
    }
    for (int i = 0; i < 3; ++i)
        Navegar(nbPrior);
    Monto(u"4321"_s);
    Navegar(nbPost);
    ASSERT_EQ(Q->ChangeCount(), 0);
    EXPECT_EQ(ConMonto(4321), 1);
    const int actual = Q->RecNo();
    ASSERT_EQ(actual, filas + 6);

    F->MostrarTabla();
    QApplication::processEvents();
    // Out of the amount's edit, the amount shows formatted again.
    montos[actual] = Campo("VAL_SUBS")->DisplayText();
    QScrollBar* barra = Barra(g);
    ASSERT_NE(barra, nullptr);
    EXPECT_TRUE(barra->isVisible());
    EXPECT_EQ(barra->maximum(), Q->RecordCount());
    EXPECT_EQ(barra->value(), actual);
    const int fila = g->DataLink().ActiveRecord();
    int col = -1;
    for (int c = 0; c < g->VisibleColumnCount(); ++c)
        if (g->ColumnField(c)->FieldName() == u"VAL_SUBS"_s)
            col = c;
    ASSERT_GE(col, 0);
    ASSERT_EQ(g->RowCount(), filas);
    EXPECT_DOUBLE_EQ(g->ColumnField(col)->AsFloat(), 4321);
    for (int r = 0; r < filas; ++r) {
        const int rec = actual - fila + r;
        ASSERT_TRUE(montos.count(rec)) << "record " << rec << " was never shown";
        EXPECT_EQ(g->CellText(r, col), montos[rec]) << "row " << r;
    }
    // The picture: the grid as it came back, and laid out again from nothing.
    const QImage vuelta = g->Widget()->grab().toImage();
    g->LayoutChanged();
    QApplication::processEvents();
    EXPECT_EQ(g->DataLink().ActiveRecord(), fila);
    EXPECT_EQ(barra->value(), actual);
    EXPECT_TRUE(vuelta == g->Widget()->grab().toImage());
}

NMPASAL_BOTH_ENGINES(GridBehindTheRecordView);

NMPASAL_BOTH_ENGINES(EndToEnd);

}  // namespace
