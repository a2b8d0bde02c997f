// Small guards over the module, each against a one-line slip that the broader tests let through:
// an edit dropped by a company change, a delete never saved, the residence descriptions of one side
// asked with the other side's codes, and the report's declared variables.
#include "fixtures/ModuleFixture.h"
#include "fixtures/Residences.h"
#include "platform/report/Report.h"
#include "suite/KNavegador.h"
#include "suite/KsCmbCodigo.h"
#include "platform/ui/Buttons.h"
#include <QComboBox>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

class Slips : public TModuleTest {};

// The value typed into a record being edited outlives a company change started meanwhile: it is
// posted first, and then either saved or still waiting in the change log of the company it
// belongs to; never reopened away.
TEST_P(Slips, CompanyChangeWhileEditingKeepsTheTypedValue)
{
    const int key = InsertPlain(QStringLiteral("VAL_SUBS"), QStringLiteral("100"));
    Create();
    auto& d = D();
    d.QryNmPasal->Edit();
    d.QryNmPasalVAL_SUBS->SetAsFloat(4321);

    QComboBox* cb = F().cmbEmpresa->ComboBox();
    ASSERT_EQ(F().cmbEmpresa->Codigos()[1], QStringLiteral("2"));
    cb->setCurrentIndex(1);
    emit cb->activated(1);

    EXPECT_NE(d.QryNmPasal->State(), dsEdit) << "the edit is posted before anything else";
    const double stored =
        Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(key)).toDouble();
    const bool waiting =
        Application->Tag() == 1 && d.QryNmPasal->ChangeCount() > 0 && d.QryNmPasalVAL_SUBS->AsFloat() == 4321;
    EXPECT_TRUE(stored == 4321 || waiting) << "the typed value was dropped: stored " << stored << ", company "
                                           << Application->Tag() << ", changes " << d.QryNmPasal->ChangeCount();
    if (Application->Tag() == 2) {
        EXPECT_EQ(stored, 4321) << "the company changed, so the value must be saved";
    }
}

TEST_P(Slips, NavigatorDeleteReachesTheDatabase)
{
    const int key = InsertPlain();
    Create();
    ASSERT_EQ(D().QryNmPasal->RecordCount(), 1);
    QTest::mouseClick(F().KNvgdrFrm->Button(nbDelete)->ToolButton(), Qt::LeftButton);
    EXPECT_EQ(D().QryNmPasal->RecordCount(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE IDE_PASA = %1").arg(key)).toInt(), 0);
    EXPECT_EQ(D().QryNmPasal->ChangeCount(), 0);
}

// The employee's and the family's residence descriptions, each with the other side standing in
// another country, so that a code taken from the wrong side shows.
TEST_P(Slips, ResidenceDescriptionsUseTheirOwnSidesCodes)
{
    Exec(QStringLiteral("INSERT INTO GN_PAISE VALUES (58, 'Venezuela')"));
    Exec(QStringLiteral(
        "INSERT INTO GN_DIVIP VALUES (58, 7, 0, 'Zulia'), (58, 7, 420, 'Maracaibo'), (58, 5, 0, 'Falcón'),"
        " (58, 5, 360, 'Coro')"));
    InsertPlain();
    Create();
    auto& d = D();
    struct Side {
        const char* Name;
        TSmallintField *Pai, *Dto, *Mpi;
        TField *Pais, *Dpto, *Mpio;
    };
    const Side employee{"empleado",
                        d.QryNmPasalPAI_SREM,
                        d.QryNmPasalDTO_SREM,
                        d.QryNmPasalMPI_SREM,
                        d.QryNmPasalDtfNmbPaisResidenciaEmpleado,
                        d.QryNmPasalDtfNmbDptoResidenciaEmpleado,
                        d.QryNmPasalDtfNmbMpioResidenciaEmpleado};
    const Side family{"familiar",
                      d.QryNmPasalPAI_SRFA,
                      d.QryNmPasalDTO_SRFA,
                      d.QryNmPasalMPI_SRFA,
                      d.QryNmPasalDtfNmbPaisResidenciaFamiliar,
                      d.QryNmPasalDtfNmbDptoResidenciaFamiliar,
                      d.QryNmPasalDtfNmbMpioResidenciaFamiliar};
    for (const auto& [side, other] : {std::pair{employee, family}, std::pair{family, employee}}) {
        d.QryNmPasal->Edit();
        other.Pai->SetAsInteger(58);
        other.Dto->SetAsInteger(7);
        other.Mpi->SetAsInteger(420);
        for (const TResidenceCase& k : ResidenceCases()) {
            SCOPED_TRACE(std::string(side.Name) + ": " + k.Pais.toStdString() + "/" + k.Dpto.toStdString() + "/"
                         + k.Mpio.toStdString());
            for (TField* f : {side.Pai, side.Dto, side.Mpi})
                f->Clear();
            TRecordingServer::Fetches.clear();
            for (const auto& [f, v] :
                 {std::pair{side.Pai, k.Pai}, std::pair{side.Dto, k.Dto}, std::pair{side.Mpi, k.Mpi}})
                if (v)
                    f->SetAsInteger(*v);
            EXPECT_EQ(side.Pais->AsString().toStdString(), k.Pais.toStdString());
            EXPECT_EQ(side.Dpto->AsString().toStdString(), k.Dpto.toStdString());
            EXPECT_EQ(side.Mpio->AsString().toStdString(), k.Mpio.toStdString());
            EXPECT_EQ(other.Pais->AsString().toStdString(), "Venezuela");
            EXPECT_EQ(other.Dpto->AsString().toStdString(), "Zulia");
            EXPECT_EQ(other.Mpio->AsString().toStdString(), "Maracaibo");
            // This side's queries of the last pass: its department is 5, its municipality 360.
            QString dptoPais, mpioDpto;
            for (const auto& f : TRecordingServer::Lookups()) {
                if (f.Provider == u"DtsPGnDpto" && f.Param("P_COD_DPTO") == u"5")
                    dptoPais = f.Param("P_COD_PAIS");
                if (f.Provider == u"DtsPGnMpio" && f.Param("P_COD_MPIO") == u"360")
                    mpioDpto = f.Param("P_COD_DPTO");
            }
            EXPECT_EQ(dptoPais.toStdString(), k.DptoAsksPais.toStdString());
            EXPECT_EQ(mpioDpto.toStdString(), k.MpioAsksDpto.toStdString());
        }
        d.QryNmPasal->Cancel();
    }
}

NMPASAL_BOTH_ENGINES(Slips);

// The template's declared variables, in their categories, with no declared values.
class ReportVariables : public TModuleTest {};

TEST_P(ReportVariables, DeclaredInTheirCategories)
{
    Application->CreateForm(DtmNmPasal);
    QStringList names;
    for (const TfrxVariables::TItem& v : D().frxReporte->Variables().Items()) {
        names << v.Name;
        EXPECT_TRUE(v.Value.IsEmpty() || v.Value.IsNull()) << v.Name.toStdString();
    }
    EXPECT_EQ(names.join(u'|').toStdString(), " Globales|gStCodUsua|gStDateFormat|gStNomProg| Reporte|gSmCodEmpr");
}

INSTANTIATE_TEST_SUITE_P(Engines, ReportVariables, ::testing::Values(TTestEngine::SQLite), EngineName);

}  // namespace
