// The ten calculated descriptions: one query per present code on every pass, in the current
// company, and the novelty box cleared behind a day modality.
#include "fixtures/ModuleFixture.h"
#include "fixtures/Residences.h"
#include "platform/ui/Forms.h"

using namespace Qt::StringLiterals;

namespace {

// Sets codes on the parameter record and checks two things: the names its calculated fields show,
// and the lookups that the recording server saw for them. A pass is one recalculation of a record;
// fetching, inserting, editing and assigning a field can each cause one or more. The recorded
// fetches are shared static state, so a test clears them just before the step it wants to measure.
// Tests compare pass counts before and after a step instead of assuming how many passes it takes.
class Descriptions : public TModuleTest {
protected:
    // The order matters: the first test compares these fields by position with its list of names.
    std::vector<TField*> Descs()
    {
        auto& d = D();
        return {d.QryNmPasalDtfNmbSede,
                d.QryNmPasalDtfNmbConcepto,
                d.QryNmPasalDtfNmbModalidadDia,
                d.QryNmPasalDtfNmbGrupoNomina,
                d.QryNmPasalDtfNmbPaisResidenciaEmpleado,
                d.QryNmPasalDtfNmbPaisResidenciaFamiliar,
                d.QryNmPasalDtfNmbDptoResidenciaEmpleado,
                d.QryNmPasalDtfNmbDptoResidenciaFamiliar,
                d.QryNmPasalDtfNmbMpioResidenciaEmpleado,
                d.QryNmPasalDtfNmbMpioResidenciaFamiliar};
    }
};

// The ten code columns, with the employee's residence (SREM) before the family's (SRFA). The
// values passed with it must follow this order.
const QString kFull = QStringLiteral(
    "COD_SEDE, COD_CONC, COD_MODD, COD_GRUN, PAI_SREM, DTO_SREM, MPI_SREM, PAI_SRFA, DTO_SRFA, MPI_SRFA");

TEST_P(Descriptions, EveryPassAsksOnceForEachCodeInOrder)
{
    // The employee lives in 169/5/360 and the family in 169/76/0. The 0 is a code that is present,
    // not a missing one: it is looked up like the others and finds the department's own row, hence
    // "Valle del Cauca" twice among the names.
    InsertPlain(kFull, QStringLiteral("3, 110, 'NOCTUR', 2, 169, 5, 360, 169, 76, 0"));
    Create();
    auto& d = D();
    const QStringList names = {TServerTest::Site50().left(40),
                               u"Subsidio de alimentación"_s,
                               u"Jornada nocturna"_s,
                               u"Operativo"_s,
                               u"Colombia"_s,
                               u"Colombia"_s,
                               u"Antioquia"_s,
                               u"Valle del Cauca"_s,
                               u"Itagüí"_s,
                               u"Valle del Cauca"_s};
    QStringList shown;
    for (TField* f : Descs())
        shown << f->AsString();
    EXPECT_EQ(shown, names);
    // The stored site name has 50 characters; the calculated field keeps the first 40.
    EXPECT_EQ(d.QryNmPasalDtfNmbSede->AsString().size(), 40);

    // Nothing is kept between passes: the same record asks the server again, ten times a pass.
    TRecordingServer::Fetches.clear();
    // A refresh may run more than one pass, so the expected number of lookups is scaled by the
    // passes that really ran.
    const int passes = d.QryNmPasal->CalcPassCount();
    d.QryNmPasal->Refresh();
    const int ran = d.QryNmPasal->CalcPassCount() - passes;
    ASSERT_GE(ran, 1);
    const auto lookups = TRecordingServer::Lookups();
    // Employee and family share country 169, yet it is asked for twice: a name is not reused even
    // within a pass.
    ASSERT_EQ(int(lookups.size()), 10 * ran);
    EXPECT_EQ(TRecordingServer::LookupProviders().mid(0, 10),
              (QStringList{u"DtsPNmSedes"_s, u"DtsPNmConce"_s, u"DtsPNmModdi"_s, u"DtsPNmGruno"_s, u"DtsPGnPais"_s,
                           u"DtsPGnPais"_s, u"DtsPGnDpto"_s, u"DtsPGnDpto"_s, u"DtsPGnMpio"_s, u"DtsPGnMpio"_s}));
    // The site and the modality travel as text; a department asks for its country.
    EXPECT_EQ(lookups[0].Params.ParamByName(QStringLiteral("P_COD_SEDE")).Value().Type(), varUString);
    EXPECT_EQ(lookups[0].Param("P_COD_SEDE"), QStringLiteral("3"));
    EXPECT_EQ(lookups[0].Param("P_COD_EMPR"), QStringLiteral("1"));
    EXPECT_EQ(lookups[2].Param("P_COD_MODD"), QStringLiteral("NOCTUR"));
    EXPECT_EQ(lookups[1].Param("P_COD_CONC"), QStringLiteral("110"));
    // Index 7 is the family's department and index 9 its municipality, by the provider order
    // checked above.
    EXPECT_EQ(lookups[7].Param("P_COD_DPTO"), QStringLiteral("76"));
    EXPECT_EQ(lookups[7].Param("P_COD_PAIS"), QStringLiteral("169"));
    EXPECT_EQ(lookups[9].Param("P_COD_MPIO"), QStringLiteral("0"));
    EXPECT_EQ(lookups[9].Param("P_COD_DPTO"), QStringLiteral("76"));
    for (SClientDataSet* q :
         {d.QryNmGruno, d.QryNmSedes, d.QryNmModdi, d.QryNmConce, d.QryGnPais, d.QryGnDpto, d.QryGnMpio})
        EXPECT_TRUE(q->Active()) << q->Name().toStdString() << " stays open on its last code";
    // Employee and family share this dataset, and the family is asked last, so its answer is the
    // one left open.
    EXPECT_EQ(d.QryGnMpioNOM_MPIO->AsString(), QStringLiteral("Valle del Cauca"));
}

TEST_P(Descriptions, ARecordWithoutCodesAsksNothing)
{
    // A stored record always has its group and site: a new one has no code yet.
    Create();
    auto& d = D();
    TRecordingServer::Fetches.clear();
    const int passes = d.QryNmPasal->CalcPassCount();
    d.QryNmPasal->Insert();
    d.QryNmPasalVAL_SUBS->SetAsFloat(10);  // a change recalculates too
    // The insert and the assignment must each have recalculated; otherwise the empty list of
    // lookups below would prove nothing.
    EXPECT_GT(d.QryNmPasal->CalcPassCount() - passes, 1);
    EXPECT_TRUE(TRecordingServer::Lookups().empty()) << TRecordingServer::LookupProviders().join(u',').toStdString();
    for (TField* f : Descs())
        EXPECT_TRUE(f->AsString().isEmpty()) << f->FieldName().toStdString();
    d.QryNmPasal->Cancel();
}

TEST_P(Descriptions, PayrollNamesComeFromTheCurrentCompany)
{
    // Site 9 and group 4 are added for company 2 only, and the record uses both. Concept 110 and
    // the modality exist in company 1, so they still resolve.
    Exec(QStringLiteral("INSERT INTO NM_SEDES VALUES (2, 9, 'Sede de Textiles')"));
    Exec(QStringLiteral("INSERT INTO NM_GRUNO VALUES (2, 4, 'Grupo de Textiles')"));
    InsertPlain(QStringLiteral("COD_SEDE, COD_GRUN, COD_CONC, COD_MODD"), QStringLiteral("9, 4, 110, 'NOCTUR'"));
    Create();
    auto& d = D();
    // The application's Tag holds the current company; the expectations below hold only while it
    // is 1.
    ASSERT_EQ(Application->Tag(), 1);
    // Codes of another company find nothing here.
    EXPECT_EQ(d.QryNmPasalDtfNmbSede->AsString(), QString());
    EXPECT_EQ(d.QryNmPasalDtfNmbGrupoNomina->AsString(), QString());
    EXPECT_EQ(d.QryNmPasalDtfNmbConcepto->AsString(), QStringLiteral("Subsidio de alimentación"));

    // The record's own company does not matter: the names stay those of company 1.
    d.QryNmPasal->Edit();
    // Company 2 does have a group 4, so a lookup that followed the record's company would now show
    // "Grupo de Textiles".
    d.QryNmPasalCOD_EMPR->SetAsInteger(2);
    TRecordingServer::Fetches.clear();
    d.QryNmPasalCOD_SEDE->SetAsInteger(3);
    EXPECT_EQ(d.QryNmPasalDtfNmbSede->AsString(), TServerTest::Site50().left(40));
    EXPECT_EQ(d.QryNmPasalDtfNmbGrupoNomina->AsString(), QString());
    EXPECT_EQ(d.QryNmPasalDtfNmbModalidadDia->AsString(), QStringLiteral("Jornada nocturna"));
    const auto lookups = TRecordingServer::Lookups();
    // Without any lookup the loop below would pass without checking anything.
    ASSERT_FALSE(lookups.empty());
    for (const auto& f : lookups) {
        // Countries, departments and municipalities belong to no company, so their lookups carry
        // no such parameter.
        if (f.Params.FindParam(QStringLiteral("P_COD_EMPR"))) {
            EXPECT_EQ(f.Param("P_COD_EMPR"), QStringLiteral("1")) << f.Provider.toStdString();
        }
    }
    d.QryNmPasal->Cancel();
}

TEST_P(Descriptions, MissingParentCodesAskForZero)
{
    InsertPlain();
    Create();
    auto& d = D();
    // One edit serves all the cases and is cancelled at the end; each case first clears the three
    // codes the previous one left.
    d.QryNmPasal->Edit();
    for (const TResidenceCase& k : ResidenceCases()) {
        SCOPED_TRACE(k.Pais.toStdString() + "/" + k.Dpto.toStdString() + "/" + k.Mpio.toStdString());
        for (TField* f : {(TField*)d.QryNmPasalPAI_SREM, (TField*)d.QryNmPasalDTO_SREM, (TField*)d.QryNmPasalMPI_SREM})
            f->Clear();
        // Cleared after the codes are emptied, so only the passes caused by setting this case's
        // codes are recorded.
        TRecordingServer::Fetches.clear();
        const std::vector<std::pair<TField*, std::optional<int>>> codes = {
            {d.QryNmPasalPAI_SREM, k.Pai}, {d.QryNmPasalDTO_SREM, k.Dto}, {d.QryNmPasalMPI_SREM, k.Mpi}};
        // A case without a value leaves that code null, which is how a missing parent arises.
        for (const auto& [f, v] : codes)
            if (v)
                f->SetAsInteger(*v);
        EXPECT_EQ(d.QryNmPasalDtfNmbPaisResidenciaEmpleado->AsString(), k.Pais);
        EXPECT_EQ(d.QryNmPasalDtfNmbDptoResidenciaEmpleado->AsString(), k.Dpto);
        EXPECT_EQ(d.QryNmPasalDtfNmbMpioResidenciaEmpleado->AsString(), k.Mpio);
        // The last pass, after the last code was set.
        QString dptoPais, mpioDpto;
        // Later lookups overwrite earlier ones, so these end with the parents asked for last. They
        // stay empty if that provider was not asked at all.
        for (const auto& f : TRecordingServer::Lookups()) {
            if (f.Provider == u"DtsPGnDpto")
                dptoPais = f.Param("P_COD_PAIS");
            if (f.Provider == u"DtsPGnMpio")
                mpioDpto = f.Param("P_COD_DPTO");
        }
        EXPECT_EQ(dptoPais, k.DptoAsksPais);
        EXPECT_EQ(mpioDpto, k.MpioAsksDpto);
    }
    d.QryNmPasal->Cancel();
}

TEST_P(Descriptions, ADayModalityClearsTheNoveltyBoxOnEveryPass)
{
    InsertPlain();
    Create();
    auto& d = D();
    TDBCheckBox* box = F().DBChkValNove;
    int clearedInPass = 0;
    // Counts only the clearing done inside a calculation pass. Ticking the box by hand below also
    // clicks it, but then it is checked and the dataset is not calculating.
    box->OnClick = [&](TComponent*) {
        if (d.QryNmPasal->State() == dsCalcFields && !box->Checked())
            ++clearedInPass;
    };
    // One record at a time, so that every pass is over that record alone.
    for (const QString& modd : {QStringLiteral("'NOCTUR'"), QStringLiteral("'ZZZ'"), QStringLiteral("NULL")}) {
        SCOPED_TRACE(modd.toStdString());
        Exec(QStringLiteral("DELETE FROM NM_PASAL"));
        // The value goes into the SQL text as it stands, so the codes carry their quotes and NULL
        // does not.
        InsertPlain(QStringLiteral("COD_MODD"), modd);
        d.QryNmPasal->Refresh();
        ASSERT_EQ(d.QryNmPasal->RecordCount(), 1);
        // The refresh above may already have cleared the box, so counting starts again here.
        clearedInPass = 0;
        for (int pass = 0; pass < 2; ++pass) {
            box->SetChecked(true);
            d.QryNmPasal->Refresh();
        }
        // Also behind a code that matches no modality.
        EXPECT_EQ(clearedInPass, modd == u"NULL" ? 0 : 2);
        EXPECT_EQ(d.QryNmPasal->State(), dsBrowse);
        // Only the control changed: the field keeps its "N", and nothing is left to save.
        EXPECT_EQ(d.QryNmPasalVAL_NOVE->AsString(), QStringLiteral("N"));
        EXPECT_EQ(d.QryNmPasal->ChangeCount(), 0) << "the flag itself is never assigned";
    }
}

TEST_P(Descriptions, NamesChangedElsewhereShowAtTheNextPassAndUncommittedOnesNever)
{
    InsertPlain(kFull, QStringLiteral("3, 110, 'NOCTUR', 2, 169, 5, 360, 169, 76, 0"));
    Create();
    auto& d = D();
    ASSERT_EQ(d.QryNmPasalDtfNmbGrupoNomina->AsString(), QStringLiteral("Operativo"));
    // The names have been fetched again by now, so one kept from an earlier pass would show up as
    // stale below.
    d.QryNmPasal->Refresh();
    ASSERT_EQ(d.QryNmPasalDtfNmbMpioResidenciaEmpleado->AsString(), QStringLiteral("Itagüí"));

    // Another process renames and deletes between passes.
    ASSERT_TRUE(ExecElsewhere(
        QStringLiteral("UPDATE NM_GRUNO SET NOM_GRUN = 'Operativo Norte' WHERE COD_EMPR = 1 AND COD_GRUN = 2")));
    ASSERT_TRUE(
        ExecElsewhere(QStringLiteral("DELETE FROM GN_DIVIP WHERE COD_PAIS = 169 AND COD_DPTO = 5 AND COD_MPIO = 360")));
    d.QryNmPasal->Refresh();
    EXPECT_EQ(d.QryNmPasalDtfNmbGrupoNomina->AsString(), QStringLiteral("Operativo Norte"));
    EXPECT_EQ(d.QryNmPasalDtfNmbMpioResidenciaEmpleado->AsString(), QString());
    // Only municipality 360 was deleted. The department's name comes from the row with
    // municipality 0, which is still there.
    EXPECT_EQ(d.QryNmPasalDtfNmbDptoResidenciaEmpleado->AsString(), QStringLiteral("Antioquia"));
    // The passes of an edit see it too.
    ASSERT_TRUE(
        ExecElsewhere(QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Sur' WHERE COD_EMPR = 1 AND COD_SEDE = 3")));
    d.QryNmPasal->Edit();
    // No refresh in between: starting the edit is enough to ask for the name again.
    EXPECT_EQ(d.QryNmPasalDtfNmbSede->AsString(), QStringLiteral("Sede Sur"));
    d.QryNmPasal->Cancel();

    // Not committed: never shown.
    Exec(QStringLiteral("BEGIN"));
    // The change stays inside the transaction opened above, so the module's lookup must still find
    // the committed name.
    Exec(QStringLiteral("UPDATE NM_CONCE SET NOM_CONC = 'Sin confirmar' WHERE COD_EMPR = 1 AND COD_CONC = 110"));
    d.QryNmPasal->Refresh();
    EXPECT_EQ(d.QryNmPasalDtfNmbConcepto->AsString(), QStringLiteral("Subsidio de alimentación"));
    Exec(QStringLiteral("ROLLBACK"));
    d.QryNmPasal->Refresh();
    EXPECT_EQ(d.QryNmPasalDtfNmbConcepto->AsString(), QStringLiteral("Subsidio de alimentación"));
    // The rollback undid only the concept's change; the group's new name was committed earlier and
    // remains.
    EXPECT_EQ(d.QryNmPasalDtfNmbGrupoNomina->AsString(), QStringLiteral("Operativo Norte"));
}

NMPASAL_BOTH_ENGINES(Descriptions);

}  // namespace
