// The record controls' rules and the lookup commands of the maintenance form, driven by real key
// presses and mouse clicks over the real server on both engines.
#include "fixtures/FormFixture.h"
#include "suite/Globals.h"
#include "suite/KGrid.h"
#include "suite/KNavegador.h"
#include "suite/KPField.h"
#include "suite/KsDivPol.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <QDate>
#include <map>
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
        const int negativo = InsertPasal(1, 2, 3, QStringLiteral("2021-04-01 00:00:00"), -300);
        // Flags of the three: 4500 Sí and Sí, 4700 N/A and Sí, -300 No and N/A.
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SREM = 'N', VAL_SRFA = 'A' WHERE IDE_PASA = %1").arg(negativo));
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

        // Cancelling brings the stored codes back, and the box opens with them again.
        Q->Cancel();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.Codigos[i]->Text(), c.Guardados[i]);
        EXPECT_TRUE(c.Caja->Enabled());

        // "Sí" and "No" unlock it; the emptied codes stay empty.
        Elegir(c.Grupo, 0);
        Elegir(c.Grupo, 2);
        EXPECT_TRUE(c.Caja->Enabled());
        for (TDBEdit* e : c.Codigos)
            EXPECT_EQ(e->Text(), QString());
        Elegir(c.Grupo, 0);
        Elegir(c.Grupo, 1);
        EXPECT_TRUE(c.Caja->Enabled());
        Q->Cancel();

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

// Whatever brings a record into view, its places are open exactly when its flag asks for them.
TEST_P(FieldRules, ResidenceBoxesFollowTheRecordShown)
{
    struct Abiertas {
        bool Empleado, Familia;
    };
    const std::map<double, Abiertas> porRegistro = {{4500, {true, true}}, {4700, {false, true}}, {-300, {true, false}}};
    const auto revisar = [&](const std::string& paso) {
        const double v = DtmNmPasal->QryNmPasalVAL_SUBS->AsFloat();
        ASSERT_TRUE(porRegistro.count(v)) << paso << ": " << v;
        EXPECT_EQ(F->GrpSrem->Enabled(), porRegistro.at(v).Empleado) << paso << ", record " << v;
        EXPECT_EQ(F->GrpSrfa->Enabled(), porRegistro.at(v).Familia) << paso << ", record " << v;
        EXPECT_EQ(F->DBEPaiSrem->CanFocus(), porRegistro.at(v).Empleado) << paso;
    };
    Q->Close();
    Q->Open();
    revisar("opening");
    for (double v : {4500.0, 4700.0, -300.0, 4500.0, -300.0, 4700.0}) {
        Ir(v);
        revisar("moving to " + std::to_string(v));
    }
    Tecla(Qt::Key_Insert);
    ASSERT_EQ(Q->State(), dsInsert);
    EXPECT_FALSE(F->GrpSrem->Enabled()) << "a new record starts at N/A";
    EXPECT_FALSE(F->GrpSrfa->Enabled());
    Elegir(F->DBRgpValSrem, 2);
    EXPECT_TRUE(F->GrpSrem->Enabled());
    Q->Cancel();
    revisar("cancelling a new record");

    // A choice cancelled goes back with the record's flag.
    for (double v : {4500.0, 4700.0, -300.0}) {
        Ir(v);
        Elegir(F->DBRgpValSrem, porRegistro.at(v).Empleado ? 0 : 1);
        Elegir(F->DBRgpValSrfa, porRegistro.at(v).Familia ? 0 : 2);
        EXPECT_NE(F->GrpSrem->Enabled(), porRegistro.at(v).Empleado);
        Q->Cancel();
        revisar("cancelling on " + std::to_string(v));
    }

    // The focus in a box that closes goes to its radio group.
    Ir(4500);
    Clic(F->DBEMpiSrem);
    ASSERT_EQ(Foco(), F->DBEMpiSrem);
    Ir(4700);
    EXPECT_EQ(Foco(), F->DBRgpValSrem) << NombreFoco();
    EXPECT_TRUE(F->DBRgpValSrem->Focused());

    // Refreshing shows the flag as it is stored now.
    Ir(4700);
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SREM = 'S', VAL_SRFA = 'A' WHERE VAL_SUBS = 4700"));
    Q->Refresh();
    Ir(4700);
    EXPECT_TRUE(F->GrpSrem->Enabled());
    EXPECT_FALSE(F->GrpSrfa->Enabled());
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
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
        if (c.Nulo) {
            Q->Cancel();  // a parameter without an amount is not posted
            continue;
        }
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

// The box shows the record in view: rows read for the grid, however many, leave it alone; a
// modality on that record clears it; what is stored agrees with what the clerk saw.
TEST_P(FieldRules, NoveltyBoxShowsTheCurrentRecord)
{
    for (int i = 0; i < 40; ++i)  // enough rows behind a day modality to fill a tall grid
        InsertPasal(1, 2, 3, QDate(2022, 1, 1).addDays(i).toString(u"yyyy-MM-dd 00:00:00"), 5000 + i);
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_NOVE = 'S', COD_MODD = NULL, VAL_SRFA = 'A' WHERE VAL_SUBS = 4700"));
    Q->Refresh();
    Ir(4700);
    ASSERT_TRUE(F->DBChkValNove->Checked());

    const std::vector<std::pair<const char*, std::function<void()>>> pasos = {
        {"the grid painted",
         [&] {
             F->MostrarTabla();
             F->DBGFrm->Widget()->grab();
         }},
        {"the form taller",
         [&] {
             F->CambiarTamano(712, 1500);
             QApplication::processEvents();
         }},
        {"down a page and back",
         [&] {
             Clic(F->DBGFrm);
             Tecla(Qt::Key_PageDown);
             Tecla(Qt::Key_PageUp);
             Ir(4700);
         }},
        {"the last record and back",
         [&] {
             Q->Last();
             Ir(4700);
         }},
        {"the report walked", [&] { ASSERT_TRUE(DtmNmPasal->frxReporte->PrepareReport(true)); }},
        {"the form shorter",
         [&] {
             F->CambiarTamano(712, 550);
             QApplication::processEvents();
         }},
        {"back to the record", [&] { F->MostrarRegistro(); }},
    };
    for (const auto& [paso, hacer] : pasos) {
        hacer();
        EXPECT_TRUE(F->DBChkValNove->Checked()) << paso;
        EXPECT_EQ(DtmNmPasal->QryNmPasalVAL_NOVE->AsString(), QStringLiteral("S")) << paso;
    }
    ASSERT_EQ(Q->State(), dsBrowse);

    const auto guardado = [&](const char* columna, double valor) {
        return Scalar(
            QStringLiteral("SELECT %1 FROM NM_PASAL WHERE VAL_SUBS = %2").arg(QString::fromLatin1(columna)).arg(valor));
    };
    const auto guardar = [&] {
        Q->Post();
        QApplication::processEvents();
        ASSERT_EQ(Q->ChangeCount(), 0) << Mensajes();
    };
    // Typing a modality clears the box, and the record goes as the box shows it.
    Clic(F->DBECodModd);
    Escribir(QStringLiteral("DIURNA"));
    Tecla(Qt::Key_Tab);
    EXPECT_FALSE(F->DBChkValNove->Checked());
    guardar();
    EXPECT_EQ(guardado("VAL_NOVE", 4700).toString(), QStringLiteral("N"));
    EXPECT_EQ(guardado("COD_MODD", 4700).toString(), QStringLiteral("DIURNA"));
    EXPECT_FALSE(F->DBChkValNove->Checked());

    // Ticking it empties the modality; typing another field after keeps the tick.
    Clic(F->DBChkValNove);
    ASSERT_TRUE(F->DBChkValNove->Checked());
    EXPECT_EQ(F->DBECodModd->Text(), QString());
    Clic(F->DBEValSubs);
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(QStringLiteral("4701"));
    Tecla(Qt::Key_Tab);
    EXPECT_TRUE(F->DBChkValNove->Checked());
    guardar();
    EXPECT_EQ(guardado("VAL_NOVE", 4701).toString(), QStringLiteral("S"));
    EXPECT_TRUE(guardado("COD_MODD", 4701).isNull());
    Q->Refresh();
    Ir(4701);
    EXPECT_TRUE(F->DBChkValNove->Checked());
    // And a click on a ticked box writes a clear one.
    Clic(F->DBChkValNove);
    EXPECT_FALSE(F->DBChkValNove->Checked());
    guardar();
    EXPECT_EQ(guardado("VAL_NOVE", 4701).toString(), QStringLiteral("N"));

    // A stored record holding both, changed in its amount only, is stored with the modality and
    // without the novelty the form never showed ticked.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_NOVE = 'S' WHERE VAL_SUBS = 4500"));
    Q->Refresh();
    Ir(4500);
    Clic(F->DBEValSubs);
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(QStringLiteral("4501"));
    Tecla(Qt::Key_Tab);
    EXPECT_FALSE(F->DBChkValNove->Checked());
    guardar();
    EXPECT_EQ(guardado("VAL_NOVE", 4501).toString(), QStringLiteral("N"));
    EXPECT_EQ(guardado("COD_MODD", 4501).toString(), QStringLiteral("DIURNA"));
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_NOVE = 'S' AND COD_MODD IS NOT NULL")).toInt(),
        0);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
}

// A parameter pays an amount under a concept: a post without either is refused with everything
// the clerk typed kept; stored records without them open and show as they are.
TEST_P(FieldRules, AParameterNeedsAnAmountAndAConcept)
{
    struct Case {
        TDBEdit* Vaciar;
        const char* Mensaje;
    };
    const Case cases[] = {{F->DBEValSubs, "Falta el valor del subsidio"},
                          {F->DBECodConc, "Falta el concepto de nómina"}};
    const int antes = Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mensaje);
        FMessages.Clear();
        // A change to a stored record: the site typed, the amount or concept emptied.
        Ir(4500);
        Clic(F->DBECodSede);
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Escribir(QStringLiteral("9"));
        Clic(c.Vaciar);
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Tecla(Qt::Key_Delete);
        Tecla(Qt::Key_S, Qt::ControlModifier);
        QApplication::processEvents();
        ASSERT_EQ(FMessages.Count(), 1) << Mensajes();
        EXPECT_EQ(FMessages.Texts()[0], QString::fromUtf8(c.Mensaje));
        EXPECT_EQ(Q->State(), dsEdit);
        EXPECT_EQ(F->DBECodSede->Text(), QStringLiteral("9"));
        EXPECT_EQ(Campo("COD_SEDE")->AsInteger(), 9);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COD_SEDE FROM NM_PASAL WHERE VAL_SUBS = 4500")).toInt(), 3);
        Q->Cancel();

        // A new record with everything else.
        FMessages.Clear();
        Tecla(Qt::Key_Insert);
        ASSERT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
        Escribir(QStringLiteral("2"));
        Tecla(Qt::Key_Tab);
        Escribir(QStringLiteral("3"));
        Tecla(Qt::Key_Tab);
        Escribir(QStringLiteral("01/08/2026"));
        if (c.Vaciar != F->DBEValSubs) {
            Clic(F->DBEValSubs);
            Escribir(QStringLiteral("3100"));
        }
        if (c.Vaciar != F->DBECodConc) {
            Clic(F->DBECodConc);
            Escribir(QStringLiteral("110"));
        }
        Clic(F->DBECodGrun);
        Tecla(Qt::Key_S, Qt::ControlModifier);
        QApplication::processEvents();
        ASSERT_EQ(FMessages.Count(), 1) << Mensajes();
        EXPECT_EQ(FMessages.Texts()[0], QString::fromUtf8(c.Mensaje));
        EXPECT_EQ(Q->State(), dsInsert);
        EXPECT_FALSE(Campo("FEC_NOVE")->IsNull());
        EXPECT_EQ(Campo("COD_GRUN")->AsInteger(), 2);
        EXPECT_EQ(Campo("COD_SEDE")->AsInteger(), 3);
        // Supplied, it goes.
        Clic(c.Vaciar);
        Escribir(c.Vaciar == F->DBEValSubs ? QStringLiteral("3100") : QStringLiteral("110"));
        Tecla(Qt::Key_S, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(FMessages.Count(), 1) << Mensajes();
        ASSERT_EQ(Q->State(), dsBrowse);
        EXPECT_EQ(Q->ChangeCount(), 0);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COD_CONC FROM NM_PASAL WHERE VAL_SUBS = 3100")).toInt(), 110);
        Exec(QStringLiteral("DELETE FROM NM_PASAL WHERE VAL_SUBS = 3100"));
        Q->Refresh();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), antes);

    // Stored without them: it opens and is browsed; a change must bring them.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = NULL, COD_CONC = NULL, VAL_SRFA = 'A' WHERE VAL_SUBS = 4700"));
    FMessages.Clear();
    Q->Refresh();
    const auto irAlVacio = [&] {
        for (Q->First(); !Q->Eof() && !DtmNmPasal->QryNmPasalVAL_SUBS->IsNull();)
            Q->Next();
    };
    irAlVacio();
    ASSERT_TRUE(DtmNmPasal->QryNmPasalVAL_SUBS->IsNull());
    EXPECT_EQ(F->DBEValSubs->Text(), QString());
    EXPECT_EQ(F->DBECodConc->Text(), QString());
    Q->Last();
    irAlVacio();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    Clic(F->DBECodSede);
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(QStringLiteral("9"));
    Tecla(Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(FMessages.Count(), 1) << Mensajes();
    EXPECT_EQ(FMessages.Texts()[0], QStringLiteral("Falta el valor del subsidio"));
    EXPECT_EQ(Q->State(), dsEdit);
    Q->Cancel();
}

TEST_P(FieldRules, FocusJumpsOnlyForwardByTab)
{
    Ir(4500);  // both groups enabled, the employee's codes reachable by mouse
    enum Via { Tab, ShiftTab, ClicMonto, TeclaInsert, CtrlN, BotonNuevo };
    struct Case {
        TDBEdit* Desde;
        Via Como;
        TWinControl* Hacia;
    };
    const std::vector<Case> cases = {
        {F->DBEFecNove, Tab, F->DBRgpValSrem},     {F->DBEFecNove, ShiftTab, F->DBECodSede},
        {F->DBEFecNove, ClicMonto, F->DBEValSubs}, {F->DBEFecNove, TeclaInsert, F->DBECodGrun},
        {F->DBEFecNove, CtrlN, F->DBECodGrun},     {F->DBEFecNove, BotonNuevo, F->DBECodGrun},
        {F->DBEMpiSrem, Tab, F->DBRgpValSrfa},     {F->DBEMpiSrem, ShiftTab, F->DBEDtoSrem},
        {F->DBEMpiSrem, ClicMonto, F->DBEValSubs}, {F->DBEMpiSrem, TeclaInsert, F->DBECodGrun},
        {F->DBEMpiSrem, CtrlN, F->DBECodGrun},     {F->DBEMpiSrem, BotonNuevo, F->DBECodGrun},
        {F->DBECodConc, Tab, F->DBECodGrun},       {F->DBECodConc, ShiftTab, F->DBEValSubs},
        {F->DBECodConc, ClicMonto, F->DBEValSubs}, {F->DBECodConc, TeclaInsert, F->DBECodGrun},
        {F->DBECodConc, CtrlN, F->DBECodGrun},     {F->DBECodConc, BotonNuevo, F->DBECodGrun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Desde->Name().toStdString() + " #" + std::to_string(int(c.Como)));
        Ir(4500);
        Clic(c.Desde);
        ASSERT_EQ(Foco(), c.Desde);
        switch (c.Como) {
        case Tab: Tecla(Qt::Key_Tab); break;
        case ShiftTab: Tecla(Qt::Key_Backtab, Qt::ShiftModifier); break;
        case ClicMonto: Clic(F->DBEValSubs); break;
        case TeclaInsert: Tecla(Qt::Key_Insert); break;
        case CtrlN: Tecla(Qt::Key_N, Qt::ControlModifier); break;
        case BotonNuevo: QTest::mouseClick(F->KNvgdrFrm->Button(nbInsert)->ToolButton(), Qt::LeftButton); break;
        }
        EXPECT_EQ(Foco(), c.Hacia) << "at " << NombreFoco();
        EXPECT_TRUE(c.Hacia->Focused());
        if (Q->State() == dsInsert) {
            // The first keys of the new record are its payroll group.
            Escribir(QStringLiteral("8"));
            EXPECT_EQ(F->DBECodGrun->Text(), QStringLiteral("8"));
            Q->Cancel();
        }
        EXPECT_EQ(Q->State(), dsBrowse);
    }
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();

    // From the concept, a click on the amount and the amount typed: it is the amount that changes.
    Ir(4500);
    Clic(F->DBECodConc);
    Clic(F->DBEValSubs);
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(QStringLiteral("12500"));
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(Foco(), F->DBECodConc) << NombreFoco();
    EXPECT_DOUBLE_EQ(DtmNmPasal->QryNmPasalVAL_SUBS->AsFloat(), 12500);
    EXPECT_EQ(Campo("COD_GRUN")->AsInteger(), 2);
    Q->Cancel();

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
