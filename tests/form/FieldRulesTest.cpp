// The record controls' rules and the lookup commands of the maintenance form, driven by real key
// presses and mouse clicks over the real server on both engines.
#include "fixtures/FormFixture.h"
#include "suite/Globals.h"
#include "suite/KGrid.h"
#include "suite/KPField.h"
#include "suite/KsDivPol.h"
#include "ui/Dialogs.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class FieldRules : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::First);
        Exec(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) VALUES "
                            "(12, 'DOC', 'Doce Ltda.', '900.000.012-1', 169)"));
        // 4500: both places given; 4700: employee N/A; -300: a negative amount stored elsewhere.
        const int conCodigos = InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SREM = 'S', PAI_SREM = 169, DTO_SREM = 5, MPI_SREM = 360, "
                            "PAI_SRFA = 169, DTO_SRFA = 76, MPI_SRFA = 0 WHERE IDE_PASA = %1")
                 .arg(conCodigos));
        InsertPasal(1, 2, 3, QStringLiteral("2021-03-01 00:00:00"), 4700);
        InsertPasal(1, 2, 3, QStringLiteral("2021-04-01 00:00:00"), -300);
    }

    void SetUp() override
    {
        TFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        F->MostrarRegistro();
    }

    void Ir(double valSubs) { ASSERT_TRUE(Q->Locate(QStringLiteral("VAL_SUBS"), Variant(valSubs), 0)) << valSubs; }
    // Clicks a lookup button; a dialog that opens is cancelled at once and counted.
    int ClicLupa(TKPField* k)
    {
        int abiertos = 0;
        QTimer::singleShot(0, [&] {
            if (Captura && Captura->Modal()) {
                ++abiertos;
                Captura->SetModalResult(mrCancel);
            }
        });
        Clic(k);
        QTest::qWait(0);
        return abiertos;
    }
    QString Celda(TField* field) const
    {
        TTeruvoDBgrid* g = F->DBGFrm;
        for (int c = 0; c < g->VisibleColumnCount(); ++c)
            if (g->ColumnField(c) == field)
                return g->CellText(g->DataLink().ActiveRecord(), c);
        ADD_FAILURE() << "no column for " << field->FieldName().toStdString();
        return {};
    }
};

TEST_P(FieldRules, LookupButtonsActOnlyWhileTheRecordIsEdited)
{
    struct Case {
        TKPField* Boton;
        const char* Consulta;
    };
    const std::vector<Case> cases = {
        {F->KpfCodGrun, "SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = "},
        {F->KpfCodSede, "SELECT COD_SEDE, NOM_SEDE FROM NM_SEDES WHERE COD_EMPR = "},
        {F->KpfCodModd, "SELECT COD_MODD, NOM_MODD FROM NM_MODDI WHERE COD_EMPR = "},
        {F->KpfCodConc, "SELECT COD_CONC, NOM_CONC FROM NM_CONCE WHERE COD_EMPR = "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Boton->Conexion(), F->DCOMCnction);
        EXPECT_EQ(c.Boton->DataSet(), Q);
    }

    // Browsing: nothing is built, nothing opens, the record stays as it is.
    for (const Case& c : cases) {
        EXPECT_EQ(ClicLupa(c.Boton), 0);
        EXPECT_TRUE(c.Boton->SQL().Text().isEmpty()) << c.Consulta;
        EXPECT_EQ(Q->State(), dsBrowse);
    }
    EXPECT_EQ(FMessages.Count(), 0) << FMessages.Texts().join(u'|').toStdString();

    // Inserting in company 12: one line, the company right after the equals sign.
    F->SeleccionarEmpresa(12);
    ASSERT_EQ(Application->Tag(), 12);
    Q->Insert();
    for (const Case& c : cases) {
        EXPECT_EQ(ClicLupa(c.Boton), 1) << c.Consulta;
        EXPECT_EQ(c.Boton->SQL().Count(), 1);
        EXPECT_EQ(c.Boton->SQL()[0].toStdString(), std::string(c.Consulta) + "12");
        EXPECT_EQ(Q->State(), dsInsert);
    }
    Q->Cancel();

    // Editing, with a negative company code: the sign comes with the digits.
    Application->SetTag(-7);
    Q->Edit();
    EXPECT_EQ(ClicLupa(F->KpfCodSede), 1);
    ASSERT_EQ(F->KpfCodSede->SQL().Count(), 1);
    EXPECT_EQ(F->KpfCodSede->SQL()[0].toStdString(), "SELECT COD_SEDE, NOM_SEDE FROM NM_SEDES WHERE COD_EMPR = -7");
    Q->Cancel();
    Application->SetTag(12);
}

TEST_P(FieldRules, NotApplicableEmptiesTheCodesAndLocksTheGroup)
{
    struct Case {
        TDBRadioGroup* Grupo;
        TDBEdit* Codigos[3];
        TGroupBox* Caja;
        TKsDivPol* Selector;
        QStringList Guardados;
        const char* Campos[3];
    };
    const std::vector<Case> cases = {
        {F->DBRgpValSrem,
         {F->DBEPaiSrem, F->DBEDtoSrem, F->DBEMpiSrem},
         F->GrpSrem,
         F->KsdPdmSrem,
         {u"169"_s, u"5"_s, u"360"_s},
         {"PAI_SREM", "DTO_SREM", "MPI_SREM"}},
        {F->DBRgpValSrfa,
         {F->DBEPaiSrfa, F->DBEDtoSrfa, F->DBEMpiSrfa},
         F->GrpSrfa,
         F->KsdPdmSrfa,
         {u"169"_s, u"76"_s, u"0"_s},
         {"PAI_SRFA", "DTO_SRFA", "MPI_SRFA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Grupo->Name().toStdString());
        Ir(4500);
        ASSERT_EQ(c.Grupo->ItemIndex(), 1);
        EXPECT_TRUE(c.Caja->Enabled());

        Elegir(c.Grupo, 0);
        EXPECT_EQ(Q->State(), dsEdit) << "the radio group starts the edit";
        for (TDBEdit* e : c.Codigos) {
            EXPECT_EQ(e->Text(), QString()) << e->Name().toStdString();
            EXPECT_FALSE(e->CanFocus());
        }
        EXPECT_FALSE(c.Caja->Enabled());
        EXPECT_FALSE(c.Selector->Widget()->isEnabled());
        EXPECT_TRUE(c.Grupo->CanFocus()) << "the radio group lies outside the box";
        // The fields keep their codes until the record is written.
        EXPECT_EQ(Q->FieldByName(QString::fromLatin1(c.Campos[0]))->AsInteger(), 169);

        if (c.Grupo == F->DBRgpValSrem && qEnvironmentVariableIsSet("NMPASAL_SCREENSHOTS"))
            F->Widget()->grab().save(QStringLiteral("/tmp/nmpasal-residencia-inactiva.png"));

        // Cancelling brings the stored codes back; the box stays as the user left it.
        Q->Cancel();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.Codigos[i]->Text(), c.Guardados[i]);
        EXPECT_FALSE(c.Caja->Enabled());
        // Another record, whatever its flag, leaves the box alone.
        Ir(4700);
        EXPECT_FALSE(c.Caja->Enabled());

        // "Sí" and "No" unlock it; the emptied codes stay empty.
        Ir(4500);
        Elegir(c.Grupo, 0);
        Elegir(c.Grupo, 2);
        EXPECT_TRUE(c.Caja->Enabled());
        for (TDBEdit* e : c.Codigos)
            EXPECT_EQ(e->Text(), QString());
        Elegir(c.Grupo, 0);
        Elegir(c.Grupo, 1);
        EXPECT_TRUE(c.Caja->Enabled());
        Q->Cancel();

        // Moving to a record whose flag is N/A keeps an enabled box enabled.
        Ir(4700);
        EXPECT_TRUE(c.Caja->Enabled());

        // "N/A" posted: the codes go to the server empty.
        Ir(4500);
        Elegir(c.Grupo, 0);
        Q->Post();
        for (const char* campo : c.Campos)
            EXPECT_TRUE(Q->FieldByName(QString::fromLatin1(campo))->IsNull()) << campo;
        Elegir(c.Grupo, 1);
        Q->Cancel();
    }
    EXPECT_EQ(FMessages.Count(), 0) << FMessages.Texts().join(u'|').toStdString();
    Q->ApplyUpdates(0);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT PAI_SREM FROM NM_PASAL WHERE VAL_SUBS = 4500")).isNull());
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT MPI_SRFA FROM NM_PASAL WHERE VAL_SUBS = 4500")).isNull());
}

TEST_P(FieldRules, AmountIsPlainWhileTypedAndNeverNegative)
{
    TFloatField* valor = DtmNmPasal->QryNmPasalVAL_SUBS;
    Ir(4500);
    EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("$ 4.500,00"));
    Clic(F->DBEValSubs);
    ASSERT_EQ(Foco(), F->DBEValSubs);
    EXPECT_EQ(valor->DisplayFormat(), QString());
    EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("4500"));
    EXPECT_EQ(Celda(valor), QStringLiteral("4500")) << "the grid shows the plain amount too";
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(Foco(), F->DBECodConc);
    EXPECT_EQ(valor->DisplayFormat(), QStringLiteral("$ #,##0.00"));
    EXPECT_EQ(F->DBEValSubs->Text(), QStringLiteral("$ 4.500,00"));
    EXPECT_EQ(Celda(valor), QStringLiteral("$ 4.500,00"));

    struct Case {
        QString Tecleado;
        bool Nulo;
        double Guardado;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("-250"), false, 250},
        {QStringLiteral("0"), false, 0},
        {QString(), true, 0},
        {QStringLiteral("-0,5"), false, 0.5},
        {QStringLiteral("1.234,5"), false, 1234.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tecleado.toStdString());
        Ir(4500);
        Q->Edit();
        Clic(F->DBEValSubs);
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Tecla(Qt::Key_Delete);
        Escribir(c.Tecleado);
        Tecla(Qt::Key_Tab);
        EXPECT_EQ(Foco(), F->DBECodConc);
        EXPECT_EQ(valor->IsNull(), c.Nulo);
        EXPECT_DOUBLE_EQ(valor->AsFloat(), c.Guardado) << "already on leaving the edit";
        Q->Post();
        EXPECT_EQ(valor->IsNull(), c.Nulo);
        EXPECT_DOUBLE_EQ(valor->AsFloat(), c.Guardado);
        Q->Locate(QStringLiteral("VAL_SUBS"), Variant(c.Guardado), 0);
        Q->Edit();
        valor->SetAsFloat(4500);  // back for the next case
        Q->Post();
    }
    EXPECT_EQ(FMessages.Count(), 0) << FMessages.Texts().join(u'|').toStdString();

    // A text the field refuses keeps the focus and skips the exit rules.
    Ir(4500);
    Q->Edit();
    Clic(F->DBEValSubs);
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(QStringLiteral("abc"));
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(FMessages.Count(), 1);
    EXPECT_EQ(Foco(), F->DBEValSubs);
    EXPECT_TRUE(F->DBEValSubs->Focused());
    EXPECT_EQ(valor->DisplayFormat(), QString());
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(QStringLiteral("-10"));
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(Foco(), F->DBECodConc);
    EXPECT_DOUBLE_EQ(valor->AsFloat(), 10);
    EXPECT_EQ(valor->DisplayFormat(), QStringLiteral("$ #,##0.00"));
    Q->Cancel();

    // Only passing through a stored negative amount while browsing neither edits nor traps.
    FMessages.Clear();
    Ir(-300);
    Clic(F->DBECodGrun);  // a click from the concept code would only lead back to the group
    Clic(F->DBEValSubs);
    EXPECT_EQ(Foco(), F->DBEValSubs) << NombreFoco();
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(FMessages.Count(), 0) << FMessages.Texts().join(u'|').toStdString();
    EXPECT_EQ(Foco(), F->DBECodConc) << NombreFoco();
    EXPECT_EQ(Q->State(), dsBrowse);
    EXPECT_DOUBLE_EQ(valor->AsFloat(), -300);
    EXPECT_EQ(valor->DisplayFormat(), QStringLiteral("$ #,##0.00"));
}

TEST_P(FieldRules, TickedNoveltyEmptiesTheModality)
{
    Ir(4500);
    ASSERT_EQ(F->DBECodModd->Text(), QStringLiteral("DIURNA"));
    ASSERT_FALSE(F->DBChkValNove->Checked());
    Clic(F->DBChkValNove);
    EXPECT_TRUE(F->DBChkValNove->Checked());
    EXPECT_EQ(Q->State(), dsEdit);
    EXPECT_EQ(F->DBECodModd->Text(), QString());
    Clic(F->DBChkValNove);
    EXPECT_FALSE(F->DBChkValNove->Checked());
    EXPECT_EQ(F->DBECodModd->Text(), QString()) << "clearing the box does not bring the code back";
    Q->Post();
    EXPECT_TRUE(DtmNmPasal->QryNmPasalCOD_MODD->IsNull());
    EXPECT_EQ(FMessages.Count(), 0) << FMessages.Texts().join(u'|').toStdString();

    // A stored record that carries both is only shown while browsing: its code stays in view and
    // nothing is left pending to be written on the next edit.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_NOVE = 'S', COD_MODD = 'NOCTUR' WHERE VAL_SUBS = 4700"));
    Q->CancelUpdates();
    Q->Refresh();
    Ir(4500);
    Ir(4700);
    EXPECT_EQ(Q->State(), dsBrowse);
    EXPECT_EQ(F->DBECodModd->Text(), QStringLiteral("NOCTUR"));
    EXPECT_FALSE(F->DBECodModd->DataLink().IsModified());
}

TEST_P(FieldRules, ExitsLeadTheWayThroughTheRecord)
{
    Ir(4500);  // both groups enabled, the employee's codes reachable by mouse
    struct Case {
        TDBEdit* Desde;
        TWinControl* Hacia;
    };
    const std::vector<Case> cases = {
        {F->DBEFecNove, F->DBRgpValSrem}, {F->DBEMpiSrem, F->DBRgpValSrfa}, {F->DBECodConc, F->DBECodGrun}};
    enum Via { Tab, ShiftTab, ClicFuera };
    for (const Case& c : cases) {
        for (Via via : {Tab, ShiftTab, ClicFuera}) {
            SCOPED_TRACE(c.Desde->Name().toStdString() + " #" + std::to_string(int(via)));
            Clic(c.Desde);
            ASSERT_EQ(Foco(), c.Desde);
            if (via == Tab)
                Tecla(Qt::Key_Tab);
            else if (via == ShiftTab)
                Tecla(Qt::Key_Backtab, Qt::ShiftModifier);
            else
                Clic(F->DBECodSede);
            EXPECT_EQ(Foco(), c.Hacia);
            EXPECT_TRUE(c.Hacia->Focused());
        }
    }
    EXPECT_EQ(Q->State(), dsBrowse);

    // The whole way by Tab, back to the payroll group.
    const std::vector<TWinControl*> camino = {F->DBECodSede, F->DBEFecNove, F->DBRgpValSrem, F->DBRgpValSrfa,
                                              F->DBEPaiSrfa, F->DBEDtoSrfa, F->DBEMpiSrfa,   F->DBChkValNove,
                                              F->DBECodModd, F->DBEValSubs, F->DBECodConc,   F->DBECodGrun};
    Clic(F->DBECodGrun);
    for (TWinControl* siguiente : camino) {
        Tecla(Qt::Key_Tab);
        EXPECT_EQ(Foco(), siguiente) << "expected " << siguiente->Name().toStdString() << ", at "
                                     << (Foco() ? Foco()->Name().toStdString() : "none");
    }
    EXPECT_EQ(FMessages.Count(), 0) << FMessages.Texts().join(u'|').toStdString();

    // The record area put away with the focus in a jumping edit: no error, the focus just goes.
    Clic(F->DBEFecNove);
    F->MostrarTabla();
    EXPECT_EQ(FMessages.Count(), 0) << FMessages.Texts().join(u'|').toStdString();
}

NMPASAL_BOTH_ENGINES(FieldRules);

}  // namespace
