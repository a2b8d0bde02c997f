// Record rules of the parameter dataset: defaults, audit stamp, posting check and its binding.
#include "fixtures/ModuleFixture.h"
#include "fixtures/BrevaloConnection.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/ui/Forms.h"
#include <optional>

namespace {

// Drives the parameter dataset through insert, edit, cancel, post and apply, and checks what its
// rules do to the record, to the form and to the stored row. Most tests seed rows first and then
// call Create(), because creating the form opens the dataset; the last one opens the module
// without a form. A post stays in the client until ApplyUpdates(0) sends it, so the tests look at
// the dataset's state first and query the table afterwards. The user code comes from the global
// gStCodiUsua, which has to be set before the insert or edit that stamps it.
class RecordRules : public TModuleTest {};

// Renders a time to the millisecond so that it can be compared as text; in this format mm is the
// month and nn the minutes.
QString Stamp(TDateTime t) { return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), t); }

TEST_P(RecordRules, NewRecordTakesCompanyStampAndFlagsAndNothingElse)
{
    InsertPlain();
    Create();
    auto& d = D();
    // Longer than the field and not single-byte: cut to eight characters, every one kept.
    gStCodiUsua = QStringLiteral("JOSÉÑÚÑEZ");
    // Whatever had the focus lets go before the flags are set.
    F().DBECodSede->SetFocus();
    // Optional, so that an exit handler that never ran is told apart from one that ran and found
    // the flags already set.
    std::optional<bool> flagsEmptyOnExit;
    // Runs inside Insert(), when the focus passes from the site box to DBECodGrun. Finding the
    // three flags null at that moment proves that the focus moves before they are assigned.
    F().DBECodSede->OnExit = [&](TComponent*) {
        flagsEmptyOnExit =
            d.QryNmPasalVAL_SREM->IsNull() && d.QryNmPasalVAL_SRFA->IsNull() && d.QryNmPasalVAL_NOVE->IsNull();
    };

    // The stamp is taken from the clock during Insert(), so it can only be bounded by a reading on
    // either side.
    const TDateTime before = Now();
    d.QryNmPasal->Insert();
    const TDateTime after = Now();

    ASSERT_EQ(d.QryNmPasal->State(), dsInsert);
    EXPECT_FALSE(d.QryNmPasal->Modified()) << "the defaults do not count as a change";
    EXPECT_EQ(d.QryNmPasalCOD_EMPR->AsInteger(), Application->Tag());
    // Pins the value as well: the comparison with the tag alone would also hold if both were 0.
    EXPECT_EQ(d.QryNmPasalCOD_EMPR->AsInteger(), 1);
    // The code has nine characters and loses only the Z. Cut at eight UTF-8 bytes instead, it
    // would end in the middle of the Ú.
    EXPECT_EQ(d.QryNmPasalACT_USUA->AsString(), QStringLiteral("JOSÉÑÚÑE"));
    EXPECT_GE(d.QryNmPasalACT_HORA->AsDateTime(), before);
    EXPECT_LE(d.QryNmPasalACT_HORA->AsDateTime(), after);
    EXPECT_EQ(d.QryNmPasalACT_ESTA->AsString(), QStringLiteral("A"));
    EXPECT_EQ(d.QryNmPasalVAL_NOVE->AsString(), QStringLiteral("N"));
    EXPECT_EQ(d.QryNmPasalVAL_SREM->AsString(), QStringLiteral("A"));
    EXPECT_EQ(d.QryNmPasalVAL_SRFA->AsString(), QStringLiteral("A"));
    for (TField* f : {(TField*)d.QryNmPasalCOD_GRUN, (TField*)d.QryNmPasalCOD_SEDE, (TField*)d.QryNmPasalPAI_SREM,
                      (TField*)d.QryNmPasalDTO_SREM, (TField*)d.QryNmPasalMPI_SREM, (TField*)d.QryNmPasalPAI_SRFA,
                      (TField*)d.QryNmPasalDTO_SRFA, (TField*)d.QryNmPasalMPI_SRFA, (TField*)d.QryNmPasalCOD_MODD,
                      (TField*)d.QryNmPasalVAL_SUBS, (TField*)d.QryNmPasalCOD_CONC, (TField*)d.QryNmPasalFEC_NOVE,
                      (TField*)d.QryNmPasalRMT_PASA})
        EXPECT_TRUE(f->IsNull()) << f->FieldName().toStdString();
    EXPECT_EQ(F().FocusedControl(), F().DBECodGrun);
    ASSERT_TRUE(flagsEmptyOnExit.has_value());
    EXPECT_TRUE(*flagsEmptyOnExit);

    // Stored with the key every record needs, user code and all.
    GiveKey();
    d.QryNmPasal->Post();
    // The argument allows no errors and the result is the number of errors, so 0 means that every
    // pending change was stored.
    ASSERT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    // The seeded row carries the user ANA, so leaving her out singles out the row just inserted.
    EXPECT_EQ(
        Scalar(QStringLiteral("SELECT ACT_USUA FROM NM_PASAL WHERE ACT_ESTA = 'A' AND ACT_USUA <> 'ANA'")).toString(),
        QStringLiteral("JOSÉÑÚÑE"));
}

// Takes the same record through the three ways an edit can end. Posting it and moving to another
// record must both store the stamp; cancelling must leave the row as it was.
TEST_P(RecordRules, AnEditReStampsTheRecordUntilItIsCancelled)
{
    InsertPlain(QStringLiteral("COD_GRUN"), QStringLiteral("1"));
    // The second row gives the MoveOff round somewhere to go, and lets the final count show that
    // the stamp reached one record only.
    InsertPlain(QStringLiteral("COD_GRUN"), QStringLiteral("2"));
    Create();
    auto& d = D();
    enum TEnd { Post, MoveOff, Cancel };
    for (TEnd end : {Post, MoveOff, Cancel}) {
        SCOPED_TRACE(int(end));
        // Each round starts from the same stored stamp. Without this reset the M left by an
        // earlier round would still be there when the Cancel round expects none. The Refresh that
        // follows brings the reset row into the client.
        Exec(QStringLiteral(
            "UPDATE NM_PASAL SET ACT_USUA = 'ANA', ACT_ESTA = 'A', ACT_HORA = '2021-01-28 10:11:12.345'"));
        d.QryNmPasal->Refresh();
        ASSERT_TRUE(d.QryNmPasal->Locate(QStringLiteral("COD_GRUN"), Variant(1), 0));
        // Puts the table in front, so that finding the record area visible after Edit() shows that
        // the edit brought it forward.
        F().MostrarTabla();
        gStCodiUsua = QStringLiteral("EDITOR");

        const TDateTime before = Now();
        d.QryNmPasal->Edit();
        ASSERT_EQ(d.QryNmPasal->State(), dsEdit);
        EXPECT_TRUE(F().RegistroVisible());
        EXPECT_EQ(F().FocusedControl(), F().DBECodGrun);
        EXPECT_TRUE(d.QryNmPasal->Modified()) << "the stamp is a change";
        EXPECT_EQ(d.QryNmPasalACT_USUA->AsString(), QStringLiteral("EDITOR"));
        EXPECT_EQ(d.QryNmPasalACT_ESTA->AsString(), QStringLiteral("M"));
        EXPECT_GE(d.QryNmPasalACT_HORA->AsDateTime(), before);

        // MoveOff calls no Post() itself: leaving a modified record posts it, and the stamp alone
        // already counts as a modification.
        if (end == Post)
            d.QryNmPasal->Post();
        else if (end == MoveOff)
            d.QryNmPasal->Locate(QStringLiteral("COD_GRUN"), Variant(2), 0);
        else
            d.QryNmPasal->Cancel();
        EXPECT_EQ(d.QryNmPasal->State(), dsBrowse);
        ASSERT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);

        // What the server holds now, fetched afresh.
        d.QryNmPasal->Close();
        d.QryNmPasal->Open();
        ASSERT_TRUE(d.QryNmPasal->Locate(QStringLiteral("COD_GRUN"), Variant(1), 0));
        if (end == Cancel) {
            EXPECT_EQ(d.QryNmPasalACT_USUA->AsString(), QStringLiteral("ANA"));
            EXPECT_EQ(d.QryNmPasalACT_ESTA->AsString(), QStringLiteral("A"));
            EXPECT_EQ(Stamp(d.QryNmPasalACT_HORA->AsDateTime()), QStringLiteral("2021-01-28 10:11:12.345"));
        } else {
            EXPECT_EQ(d.QryNmPasalACT_USUA->AsString(), QStringLiteral("EDITOR"));
            EXPECT_EQ(d.QryNmPasalACT_ESTA->AsString(), QStringLiteral("M"));
            // The value counts days, so 2.0 / 86400000 is two milliseconds, the allowance for a
            // stored time that comes back slightly rounded.
            EXPECT_GE(d.QryNmPasalACT_HORA->AsDateTime().Value, before.Value - 2.0 / 86400000)
                << "the stamp of the edit";
        }
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE ACT_ESTA = 'M'")).toInt(),
                  end == Cancel ? 0 : 1)
            << "only the edited record";
    }
}

// The defaults set by Insert() do not mark the record as modified, so moving away discards it
// instead of posting it. If they did count, First() would run the posting check and leave a row
// nobody filled in.
TEST_P(RecordRules, AnUntouchedNewRecordLeftForAnotherIsDropped)
{
    InsertPlain();
    Create();
    auto& d = D();
    F().MostrarTabla();
    d.QryNmPasal->Insert();
    EXPECT_TRUE(F().RegistroVisible()) << "the record area comes forward";
    EXPECT_EQ(F().FocusedControl(), F().DBECodGrun);
    d.QryNmPasal->First();
    EXPECT_EQ(d.QryNmPasal->State(), dsBrowse);
    EXPECT_EQ(d.QryNmPasal->RecordCount(), 1);
    // An empty change log shows that the record was dropped, not merely hidden, so the
    // ApplyUpdates below has nothing to send.
    EXPECT_EQ(d.QryNmPasal->ChangeCount(), 0);
    ASSERT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
}

TEST_P(RecordRules, PostingCheckAsksForTheWholePlaceWhenItsCheckIsOn)
{
    Create();
    auto& d = D();
    const QString emp = QStringLiteral("Debe seleccionar un Sitio de Residencia para el Empleado");
    const QString fam = QStringLiteral("Debe seleccionar un Sitio de Residencia para los Familiares");
    using C = std::optional<int>;
    // One attempt to post. An empty optional leaves the field null, which differs from a code of
    // 0; the columns ending in F belong to the family's place.
    struct Case {
        const char* Srem;
        C Pai, Dto, Mpi;
        const char* Srfa;
        C PaiF, DtoF, MpiF;
        QString Message;  // empty: the post goes on
    };
    // S and N both demand country, department and municipality, while A demands none. For each
    // place every one of the three codes is missing alone in one row, so a check that skipped one
    // of them would be caught.
    const std::vector<Case> cases = {
        {"S", {}, 5, 360, "A", {}, {}, {}, emp},
        {"S", 169, {}, 360, "A", {}, {}, {}, emp},
        {"N", 169, 5, {}, "A", {}, {}, {}, emp},
        {"N", {}, {}, {}, "A", {}, {}, {}, emp},
        {"A", {}, {}, {}, "A", {}, {}, {}, {}},
        {"S", 169, 5, 360, "A", {}, {}, {}, {}},
        {"S", 0, 0, 0, "N", 0, 0, 0, {}},  // a code of 0 is a code
        {"A", {}, {}, {}, "S", 169, {}, 0, fam},
        {"A", {}, {}, {}, "N", {}, 76, 0, fam},
        {"A", {}, {}, {}, "N", 169, 76, {}, fam},
        {"S", {}, {}, {}, "S", {}, {}, {}, emp},  // the family's turn comes at the next attempt
        {"X", {}, {}, {}, "", {}, {}, {}, {}},    // no item chosen asks for nothing
    };
    int posted = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.Srem) + "/" + k.Srfa + " " + k.Message.toStdString());
        d.QryNmPasal->Insert();
        // The position of the case gives each record its own date, from 1 January 2024 for case 0
        // to 12 January for case 11, as the unique key wants. This works only while k refers to
        // the element inside the vector and is not a copy.
        GiveKey(int(&k - cases.data()));
        // Replaces the A that Insert() has just put into both flags.
        d.QryNmPasalVAL_SREM->SetAsString(QString::fromLatin1(k.Srem));
        d.QryNmPasalVAL_SRFA->SetAsString(QString::fromLatin1(k.Srfa));
        const std::vector<std::pair<TField*, C>> codes = {
            {d.QryNmPasalPAI_SREM, k.Pai},  {d.QryNmPasalDTO_SREM, k.Dto},  {d.QryNmPasalMPI_SREM, k.Mpi},
            {d.QryNmPasalPAI_SRFA, k.PaiF}, {d.QryNmPasalDTO_SRFA, k.DtoF}, {d.QryNmPasalMPI_SRFA, k.MpiF}};
        // Codes without a value are not touched at all, so they stay null rather than becoming 0.
        for (const auto& [f, v] : codes)
            if (v)
                f->SetAsInteger(*v);
        // The items stand in the order A, S, N, giving 0, 1 and 2; a flag that matches none of
        // them selects nothing, which is -1.
        const int expectedItem = k.Srem == std::string("S") ? 1
            : k.Srem == std::string("N")                    ? 2
            : k.Srem == std::string("A")                    ? 0
                                                            : -1;
        ASSERT_EQ(F().DBRgpValSrem->ItemIndex(), expectedItem) << "the group shows the flag";

        if (k.Message.isEmpty()) {
            EXPECT_NO_THROW(d.QryNmPasal->Post());
            EXPECT_EQ(d.QryNmPasal->State(), dsBrowse);
            // Accepted records stay in the change log while the loop goes on, and are sent
            // together after it.
            ++posted;
            continue;
        }
        try {
            d.QryNmPasal->Post();
            ADD_FAILURE() << "the post went on";
        } catch (const Exception& e) {
            // The exact class matters: a subclass, such as the one Abort() raises, would be caught
            // here too but must not pass.
            EXPECT_STREQ(e.ClassName(), "Exception");
            EXPECT_EQ(e.Message(), k.Message);
        }
        // Refused: still being inserted, with every value the user gave.
        EXPECT_EQ(d.QryNmPasal->State(), dsInsert);
        EXPECT_EQ(d.QryNmPasalVAL_SREM->AsString(), QString::fromLatin1(k.Srem));
        EXPECT_EQ(d.QryNmPasalVAL_SRFA->AsString(), QString::fromLatin1(k.Srfa));
        for (const auto& [f, v] : codes)
            EXPECT_EQ(f->IsNull() ? C{} : C{f->AsInteger()}, v) << f->FieldName().toStdString();
        // Drops the refused record, so that it neither disturbs the next case nor reaches the
        // final count.
        d.QryNmPasal->Cancel();
    }
    if (IsPg()) {
        // The unknown flag asks nothing of the posting check, but PostgreSQL keeps its own rules:
        // the save is refused in the clerk's words and the record stays to be mended.
        try {
            d.QryNmPasal->ApplyUpdates(0);
            ADD_FAILURE() << "the database took an unknown flag";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(
                u"la validación de la residencia del empleado debe ser A (no aplica), S (sí) o N (no), no «X»"))
                << e.Message().toStdString();
        }
        EXPECT_EQ(d.QryNmPasalVAL_SREM->AsString(), QStringLiteral("X"));
        // The rejected record, last in the table of cases, is still the current one, as the check
        // above shows. Reverting it removes the pending insert so that the next ApplyUpdates can
        // succeed; of the four accepted cases three are then left to count.
        d.QryNmPasal->RevertRecord();
        --posted;
    }
    ASSERT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), posted);
}

// One record goes through two refusals without being entered again: the employee's missing
// municipality first, then the family's place.
TEST_P(RecordRules, ARefusedPostWaitsForTheMissingCodeAndThenGoesOn)
{
    Create();
    auto& d = D();
    d.QryNmPasal->Insert();
    GiveKey();
    d.QryNmPasalVAL_SREM->SetAsString(QStringLiteral("S"));
    d.QryNmPasalVAL_SRFA->SetAsString(QStringLiteral("S"));
    d.QryNmPasalPAI_SREM->SetAsInteger(169);
    d.QryNmPasalDTO_SREM->SetAsInteger(5);
    d.QryNmPasalVAL_SUBS->SetAsFloat(3200);
    EXPECT_THROW(d.QryNmPasal->Post(), Exception);
    d.QryNmPasalMPI_SREM->SetAsInteger(360);
    try {
        d.QryNmPasal->Post();
        ADD_FAILURE() << "the family's place is still missing";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Debe seleccionar un Sitio de Residencia para los Familiares"));
    }
    d.QryNmPasalPAI_SRFA->SetAsInteger(169);
    d.QryNmPasalDTO_SRFA->SetAsInteger(76);
    // Completes the place with a 0, which counts as a given code; only null is missing.
    d.QryNmPasalMPI_SRFA->SetAsInteger(0);
    d.QryNmPasal->Post();
    ASSERT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    // Each condition tests a value from another stage: the subsidy was set before the first
    // refusal, municipality 360 after it and department 76 after the second, so a match shows that
    // nothing was lost between attempts.
    EXPECT_EQ(Scalar(QStringLiteral(
                         "SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 3200 AND MPI_SREM = 360 AND DTO_SRFA = 76"))
                  .toInt(),
              1);
}

TEST_P(RecordRules, AnInsertWhileTheFormIsHiddenGoesOnWithoutTheFocus)
{
    Create();
    auto& d = D();
    // A hidden form cannot take the focus, so the step of Insert() that moves it must give up
    // quietly and not break off the insert.
    F().Hide();
    ASSERT_NO_THROW(d.QryNmPasal->Insert());
    EXPECT_EQ(d.QryNmPasal->State(), dsInsert);
    EXPECT_EQ(d.QryNmPasalVAL_SRFA->AsString(), QStringLiteral("A")) << "the steps after the focus attempt ran";
    EXPECT_FALSE(F().DBECodGrun->Focused());
    GiveKey();
    d.QryNmPasal->Post();
    ASSERT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
}

TEST_P(RecordRules, EveryOpeningPutsThePostingCheckBack)
{
    InsertPlain();
    Create();
    auto& d = D();
    int foreign = 0;
    // Takes the place of the module's own posting check. The counter shows how often it ran, and
    // Abort() raises EAbort, which can be told from the check's plain Exception.
    d.QryNmPasal->BeforePost = [&](TDataSet*) {
        ++foreign;
        Abort();
    };
    d.QryNmPasal->Insert();
    // S without any code would be refused by the posting check, so which exception arrives tells
    // which handler ran.
    d.QryNmPasalVAL_SREM->SetAsString(QStringLiteral("S"));
    EXPECT_THROW(d.QryNmPasal->Post(), EAbort) << "the other component's handler is in place until the next opening";
    EXPECT_EQ(foreign, 1);
    d.QryNmPasal->Cancel();

    d.QryNmPasal->Close();
    // Opening is what installs the posting check again; closing alone is not shown to do so.
    d.QryNmPasal->Open();
    d.QryNmPasal->Insert();
    d.QryNmPasalVAL_SREM->SetAsString(QStringLiteral("S"));
    try {
        d.QryNmPasal->Post();
        ADD_FAILURE() << "the posting check did not run";
    } catch (const EAbort&) {
        // EAbort derives from Exception, so it has to be caught first, or the clause below would
        // take it.
        ADD_FAILURE() << "the other component's handler still runs";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Debe seleccionar un Sitio de Residencia para el Empleado"));
    }
    EXPECT_EQ(foreign, 1);
    d.QryNmPasal->Cancel();
}

// The data module is created before the form: until the form is there its rules leave the
// form's controls alone and the rest still holds.
TEST_P(RecordRules, WithoutTheFormTheRulesStillHold)
{
    // Names a modality and a site so that the calculated names checked after Open() have codes to
    // look up.
    InsertPlain(QStringLiteral("COD_MODD, COD_SEDE"), QStringLiteral("'NOCTUR', 3"));
    TComponent owner;
    struct TFree {
        // A destructor also runs when an ASSERT returns early. Setting the pointer to null matters
        // because TearDown deletes DtmNmPasal again, and deleting null does nothing.
        ~TFree()
        {
            delete DtmNmPasal;
            DtmNmPasal = nullptr;
        }
    } freeFirst;  // the module goes before the connection it names
    // Insert() copies the application's tag into COD_EMPR, so the company has to be set by hand
    // before the module is used.
    Application->SetTag(1);
    auto* cnx = OpenBrevaloConnection(&owner, Login());
    Application->CreateForm(DtmNmPasal);
    ASSERT_EQ(FrmNmPasal, nullptr);
    auto& d = D();
    // With no form to supply it, the connection is handed over directly, and this has to happen
    // before Open().
    d.ResolveFormReferences(cnx, nullptr);
    gStCodiUsua = QStringLiteral("SINFORMA");
    d.QryNmPasal->Open();
    EXPECT_EQ(d.QryNmPasalDtfNmbModalidadDia->AsString(), QStringLiteral("Jornada nocturna"));
    // The calculated field holds 40 characters, so only the first 40 of the site's name are
    // expected.
    EXPECT_EQ(d.QryNmPasalDtfNmbSede->AsString(), TServerTest::Site50().left(40));

    d.QryNmPasal->Insert();
    EXPECT_EQ(d.QryNmPasalACT_USUA->AsString(), QStringLiteral("SINFORMA"));
    EXPECT_EQ(d.QryNmPasalVAL_SREM->AsString(), QStringLiteral("A"));
    EXPECT_TRUE(d.QryNmPasalCOD_GRUN->IsNull());
    GiveKey();
    d.QryNmPasal->Post();
    ASSERT_EQ(d.QryNmPasal->ApplyUpdates(0), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE ACT_USUA = 'SINFORMA'")).toInt(), 1);
}

// Supplies the engine parameter; a TEST_P body does not run until its suite is instantiated.
NMPASAL_BOTH_ENGINES(RecordRules);

}  // namespace
