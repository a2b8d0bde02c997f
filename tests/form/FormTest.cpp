// The maintenance form created as the module creates it, over the real server on both engines.
#include "fixtures/ModuleFixture.h"
#include "lookup/DLLUFORM.h"
#include "server/PasalRecord.h"
#include "suite/KGrid.h"
#include "suite/KInfoAyuda.h"
#include "suite/KNotas.h"
#include "suite/KsCmbCodigo.h"
#include "platform/ui/Dialogs.h"
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Each test creates the three objects itself, so that what their creation sets can be read.
class MaintenanceForm : public TModuleTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
        InsertPasal(1, 2, 3, QStringLiteral("2021-03-01 00:00:00"), 4700);
        InsertPasal(2, 2, 3, QStringLiteral("2021-03-01 00:00:00"), 9999);
    }

    void SetUp() override
    {
        TModuleTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        gStNombProg.clear();
        gByParametro = 0;
        gStCampoLlave.clear();
    }

    void TearDown() override
    {
        delete Captura;
        TModuleTest::TearDown();
    }

    void Create()
    {
        TModuleTest::Create();
        Application->CreateForm(Captura);
    }
};

TEST_P(MaintenanceForm, CreationBindsTheFormAndOpensTheCompanysRecords)
{
    Create();
    TFrmNmPasal& f = *FrmNmPasal;
    EXPECT_EQ(f.dtsFrm->DataSet(), DtmNmPasal->QryNmPasal);
    EXPECT_EQ(gStNombProg, QStringLiteral("Brevalo"));
    EXPECT_EQ(f.getNomProg(), QStringLiteral("Brevalo"));
    EXPECT_EQ(gByParametro, 3);
    EXPECT_EQ(gStCampoLlave, QStringLiteral("COD_EMPR"));
    // The master form limited the records by the key field, so that global was set before it ran.
    EXPECT_TRUE(DtmNmPasal->QryNmPasal->CommandText.contains(QStringLiteral("WHERE COD_EMPR = :P_LLAVE_EMPRESA")));
    EXPECT_EQ(DtmNmPasal->QryNmPasal->RecordCount(), 2);
    EXPECT_EQ(Application->Tag(), 1);
    EXPECT_EQ(f.KNtsNotas->Usuario, gStCodiUsua);
    EXPECT_FALSE(gStCodiUsua.isEmpty());
    EXPECT_EQ(f.CodiUsua(), gStCodiUsua);
    EXPECT_EQ(f.FocusedControl(), f.DBECodGrun) << "the form opens with the payroll-group code ready";
    // The first record's flags are N/A and Sí.
    EXPECT_FALSE(f.GrpSrem->Enabled());
    EXPECT_TRUE(f.GrpSrfa->Enabled());
    ASSERT_EQ(f.ReportModules().size(), 1u);
    EXPECT_EQ(f.ReportModules()[0], DtmNmPasal);
    EXPECT_EQ(f.DCOMCnction->ServerName, QStringLiteral("Brevalo.BrevaloDmr"));
    EXPECT_EQ(f.DCOMCnction->ServerGUID,
              gStServerGUID.isEmpty() ? QStringLiteral("{6D9A6342-44A7-4C04-A301-9F2088C04C88}") : gStServerGUID);
    EXPECT_EQ(DtmNmPasal->QryNmPasalDtfNmbEmpresa->AsString(), QStringLiteral("Alimentos del Valle S.A."));
    EXPECT_NE(f.FindComponent(QStringLiteral("qryError")), nullptr);
    EXPECT_NE(f.FindComponent(QStringLiteral("QryGnUempr")), nullptr);
    EXPECT_EQ(f.Caption(),
              QStringLiteral("GESTIÓN ADMON. REC. HUMANOS - Nómina - Parámetros de Subsidio de Alimentación"));
}

// No record, no place asked for: both residence boxes are closed.
TEST_P(MaintenanceForm, OpenedOnNoRecordTheResidenceBoxesAreClosed)
{
    Exec(QStringLiteral("DELETE FROM NM_PASAL WHERE COD_EMPR = 1"));
    Create();
    ASSERT_EQ(DtmNmPasal->QryNmPasal->RecordCount(), 0);
    EXPECT_FALSE(FrmNmPasal->GrpSrem->Enabled());
    EXPECT_FALSE(FrmNmPasal->GrpSrfa->Enabled());
}

TEST_P(MaintenanceForm, GridShowsTheRecordsColumnsWithTheAuditAndCompanyHidden)
{
    Create();
    TTeruvoDBgrid* g = FrmNmPasal->DBGFrm;
    const QStringList expected = Brevalo::PasalGridColumns();
    ASSERT_EQ(int(g->Columns().size()), expected.size());
    QStringList hidden, shown;
    for (size_t i = 0; i < g->Columns().size(); ++i) {
        const TGridColumn& c = g->Columns()[i];
        EXPECT_EQ(c.FieldName, expected[qsizetype(i)]);
        EXPECT_NE(DtmNmPasal->QryNmPasal->FindField(c.FieldName), nullptr) << c.FieldName.toStdString();
        (c.Visible ? shown : hidden) << c.FieldName;
    }
    EXPECT_EQ(hidden, (QStringList{u"ACT_USUA"_s, u"ACT_HORA"_s, u"ACT_ESTA"_s, u"COD_EMPR"_s, u"DtfNmbEmpresa"_s}));
    EXPECT_EQ(g->VisibleColumnCount(), shown.size());
    EXPECT_FALSE(expected.contains(u"RMT_PASA"_s));
    // The shown columns the form has always had, in their order, from the group to the concept.
    const QStringList given = {u"COD_GRUN"_s,
                               u"DtfNmbGrupoNomina"_s,
                               u"COD_SEDE"_s,
                               u"DtfNmbSede"_s,
                               u"FEC_NOVE"_s,
                               u"VAL_SREM"_s,
                               u"PAI_SREM"_s,
                               u"DtfNmbPaisResidenciaEmpleado"_s,
                               u"DTO_SREM"_s,
                               u"DtfNmbDptoResidenciaEmpleado"_s,
                               u"MPI_SREM"_s,
                               u"DtfNmbMpioResidenciaEmpleado"_s,
                               u"VAL_SRFA"_s,
                               u"PAI_SRFA"_s,
                               u"DtfNmbPaisResidenciaFamiliar"_s,
                               u"DTO_SRFA"_s,
                               u"DtfNmbDptoResidenciaFamiliar"_s,
                               u"MPI_SRFA"_s,
                               u"DtfNmbMpioResidenciaFamiliar"_s,
                               u"VAL_NOVE"_s,
                               u"COD_MODD"_s,
                               u"DtfNmbModalidadDia"_s,
                               u"VAL_SUBS"_s,
                               u"COD_CONC"_s,
                               u"DtfNmbConcepto"_s};
    EXPECT_EQ(shown.first(5), given.first(5)) << "group, site and date lead";
    qsizetype last = -1;
    for (const QString& name : given) {
        const qsizetype at = shown.indexOf(name);
        EXPECT_GT(at, last) << name.toStdString();
        last = at;
    }
}

TEST_P(MaintenanceForm, CompanyChangeAsksTheServerForTheRelatedPrograms)
{
    Create();
    TFrmNmPasal& f = *FrmNmPasal;
    ASSERT_EQ(TRecordingServer::Calls.size(), 1u) << "the opening company counts as a change";
    const auto& call = TRecordingServer::Calls[0];
    EXPECT_EQ(call.Method, QStringLiteral("BuscarPathProgramaArreglo"));
    ASSERT_EQ(call.Args.size(), 5u);
    ASSERT_TRUE(call.Args[0].IsArray());
    EXPECT_EQ(call.Args[0].ArrayLowBound(), 0);
    EXPECT_EQ(call.Args[0].ArrayHighBound(), 0);
    EXPECT_EQ(call.Args[0][0].AsString(), QStringLiteral("\"Dastemi\", \"Folmaru\", \"Gavrinto\", \"Hulpera\""));
    EXPECT_EQ(call.Args[1].AsString(), gStCodiUsua + u' ' + gStParPas + u' ' + QStringLiteral("1") + gStTipoUsuario);
    EXPECT_TRUE(call.Args[4].IsEmpty());

    // Quoted entries keep their commas and blanks; the unknown program has an empty path.
    EXPECT_EQ(f.KInfoAyuda1->Programa(f.LblCodGrun), QStringLiteral("nomina/Dastemi"));
    EXPECT_EQ(f.KInfoAyuda1->Programa(f.LblCodSede), QStringLiteral("C:\\Programas Teruvo\\Folmaru, v2.exe"));
    EXPECT_EQ(f.KInfoAyuda1->Programa(f.LblCodModd), QString());
    EXPECT_EQ(f.KInfoAyuda1->Programa(f.LblCodConc), QStringLiteral("nomina/\"Hulpera\""));
    EXPECT_EQ(f.KInfoAyuda1->Campo(f.LblCodConc), QStringLiteral("COD_CONC"));

    // Every change repeats the call; what the server writes back is the current user from then on.
    TRecordingServer::WriteBackUser = QStringLiteral("OTRO");
    f.SeleccionarEmpresa(2);
    EXPECT_EQ(TRecordingServer::Calls.size(), 2u);
    EXPECT_EQ(Application->Tag(), 2);
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("2"));
    EXPECT_EQ(f.CodiUsua(), QStringLiteral("OTRO"));
    EXPECT_EQ(DtmNmPasal->QryNmPasal->RecordCount(), 1);
}

TEST_P(MaintenanceForm, RepliesOfEveryShapeReachTheInformationKeys)
{
    Create();
    TFrmNmPasal& f = *FrmNmPasal;
    struct Case {
        QString Reply;
        QStringList Paths;
    };
    const std::vector<Case> cases = {
        // An unquoted entry with a blank becomes two entries; all are handed over.
        {QStringLiteral("uno dos, \"tres, cuatro\",,cinco"), {u"uno"_s, u"dos"_s, u"tres, cuatro"_s, u""_s}},
        {QStringLiteral("\"con \"\"comillas\"\"\""), {u"con \"comillas\""_s, u""_s, u""_s, u""_s}},
        {QString(), {u""_s, u""_s, u""_s, u""_s}},
    };
    int company = 2;
    for (const Case& c : cases) {
        TRecordingServer::Reply = Variant(c.Reply);
        f.SeleccionarEmpresa(company);
        company = company == 2 ? 1 : 2;
        const std::vector<TLabel*> labels = {f.LblCodGrun, f.LblCodSede, f.LblCodModd, f.LblCodConc};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.KInfoAyuda1->Programa(labels[size_t(i)]), c.Paths[i]) << c.Reply.toStdString() << " #" << i;
        // The keys are created whatever the reply held.
        EXPECT_EQ(f.KInfoAyuda1->Campo(f.LblCodSede), QStringLiteral("COD_SEDE"));
    }

    // A reply element that is not text fails the change with the platform's error.
    TRecordingServer::Reply = Variant::Null();
    EXPECT_THROW(f.SeleccionarEmpresa(company), EVariantError);
}

// A company change posts and saves the record first; a change the server refuses keeps the
// company, and the message names the way out in the clerk's words.
TEST_P(MaintenanceForm, CompanyChangeSavesFirstAndARefusedChangeKeepsTheCompany)
{
    Create();
    TFrmNmPasal& f = *FrmNmPasal;
    auto* q = DtmNmPasal->QryNmPasal;
    q->First();
    const double antes = DtmNmPasal->QryNmPasalVAL_SUBS->AsFloat();
    q->Edit();
    DtmNmPasal->QryNmPasalVAL_SUBS->SetAsFloat(1);
    DtmNmPasal->QryNmPasalVAL_SRFA->SetAsString(QStringLiteral("A"));
    f.SeleccionarEmpresa(2);
    EXPECT_EQ(Application->Tag(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_EMPR = 1 AND VAL_SUBS = 1")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = %1").arg(antes)).toInt(), 0);

    // Another user changes company 2's only record after it was read.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 5 WHERE COD_EMPR = 2"));
    q->Edit();
    DtmNmPasal->QryNmPasalVAL_SUBS->SetAsFloat(2);
    DtmNmPasal->QryNmPasalVAL_SRFA->SetAsString(QStringLiteral("A"));  // no family residence to check
    q->Post();
    try {
        f.SeleccionarEmpresa(1);
        ADD_FAILURE() << "the company changed over a refused change";
    } catch (const EDatabaseError& e) {
        // The conflict was shown field by field and left waiting (the recorder answers Cancelar).
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Los cambios en conflicto siguen sin guardar."))) << e.what();
        EXPECT_TRUE(e.Message().endsWith(
            QStringLiteral("Guarde los cambios o descártelos con Refrescar antes de cambiar de empresa.")))
            << e.what();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Qry"))) << e.what();
    }
    EXPECT_EQ(Application->Tag(), 2);
    EXPECT_EQ(f.cmbEmpresa->ItemIndex(), f.cmbEmpresa->Codigos().IndexOf(QStringLiteral("2")));
    EXPECT_EQ(q->ChangeCount(), 1) << "the change waits";
    EXPECT_EQ(f.LblEstado->Caption(), QStringLiteral("Cambios sin guardar"));
}

NMPASAL_BOTH_ENGINES(MaintenanceForm);

}  // namespace
