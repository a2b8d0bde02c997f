// A save whose answer is lost is never stored twice and never dropped: a real TCP proxy between
// the server and PostgreSQL lets COMMIT through (or not) and cuts the connection before the reply.
#include "fixtures/PgProxy.h"
#include "fixtures/ServerFixture.h"
#include "data/DNmPasalAnual.h"
#include "platform/db/ClientDataSet.h"
#include "platform/sysutils/DateUtils.h"
#include <QSqlQuery>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Forwards PostgreSQL connections; when armed, the next COMMIT a client sends is either
// forwarded (the server commits) or dropped, and the client's side is closed before any reply.
class TCutProxy : public TPgProxy {
public:
    // The client sees the same broken connection in both cases; what differs is whether the
    // transaction was stored.
    enum TCut { cutAfterCommit, cutBeforeCommit };

    using TPgProxy::TPgProxy;
    ~TCutProxy() override { Stop(); }

    void Arm(TCut how)
    {
        FHow = how;
        FArmed = true;
    }
    bool HasCut() const { return FCut; }
    // The next client message holding the text is dropped and the client's side closed.
    void ArmText(const std::string& text)
    {
        std::lock_guard lock(FTextMutex);
        FText = text;
        FTextArmed = true;
    }
    bool TextCut() const { return FTextCut; }

protected:
    TVerdict Decide(const char* m, size_t n) override
    {
        if (FTextArmed) {
            std::lock_guard lock(FTextMutex);
            if (FTextArmed && std::string_view(m, n).find(FText) != std::string_view::npos) {
                FTextArmed = false;
                FTextCut = true;
                return vCloseBefore;
            }
        }
        if (m[0] == 'Q' && FArmed && n >= 11 && std::strncmp(m + 5, "COMMIT", 6) == 0) {
            FArmed = false;
            FCut = true;
            return FHow == cutAfterCommit ? vCutAfterAnswer : vCutBefore;
        }
        return vForward;
    }

private:
    std::atomic<bool> FArmed{false}, FCut{false}, FTextArmed{false}, FTextCut{false};
    std::atomic<TCut> FHow{cutAfterCommit};
    std::mutex FTextMutex;
    std::string FText;
};

}  // namespace

class ChangeSetTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedLookups();
        // These are the codes, with COD_SEDE 4, of the record that MakeChanges appends.
        EnsureCodes(1, 2, 4, QStringLiteral("NOCTUR"), 110);
        // MakeChanges edits the FKeep row and deletes the FGone row. Both are inserted before the
        // proxy exists, so they do not depend on it.
        FKeep = InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
        FGone = InsertPasal(1, 2, 3, QStringLiteral("2021-02-28 00:00:00.000"), 200);
        // The proxy has to exist before the login is built, because its port is known only once it
        // listens.
        FProxy = std::make_unique<TCutProxy>(FPg.Host, FPg.Port.toInt());
        TServerLogin login = Login();
        login.Server = QStringLiteral("127.0.0.1:%1").arg(FProxy->Port());
        FRemote = std::make_unique<TDirectServer>(TServerRegistry::Create(
            QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login));
        FDs = std::make_unique<TClientDataSet>();
        FDs->SetRemoteServer(FRemote.get());
        FDs->ProviderName = QStringLiteral("DtsPNmPasal");
        FDs->CommandText = QStringLiteral("SELECT * FROM NM_PASAL ORDER BY IDE_PASA");
        // Collects the notices, so the tests can tell a save found already stored from one sent
        // again.
        FDs->OnApplyNotice = [this](TClientDataSet*, const QString& text) { FNotices << text; };
        FDs->Open();
    }
    void TearDown() override
    {
        // Taken down from the user to the used: the data set holds a plain pointer to FRemote,
        // whose server connects through the proxy.
        FDs.reset();
        FRemote.reset();
        FProxy.reset();
        TServerTest::TearDown();
    }

    // One insert, one update and one delete in the change log.
    void MakeChanges()
    {
        TClientDataSet& d = *FDs;
        ASSERT_TRUE(d.Locate(QStringLiteral("IDE_PASA"), Variant(FKeep), {}));
        d.Edit();
        d.FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(150.5);
        d.Post();
        ASSERT_TRUE(d.Locate(QStringLiteral("IDE_PASA"), Variant(FGone), {}));
        d.Delete();
        d.Append();
        d.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
        d.FieldByName(QStringLiteral("COD_GRUN"))->SetAsInteger(2);
        d.FieldByName(QStringLiteral("COD_SEDE"))->SetAsInteger(4);
        d.FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDate(2027, 3, 1));
        d.FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(9000);
        d.FieldByName(QStringLiteral("COD_CONC"))->SetAsInteger(110);
        d.Post();
        ASSERT_EQ(d.ChangeCount(), 3);
    }

    void SaveCutOff(TCutProxy::TCut how)
    {
        // Armed just before the save, so that no COMMIT from opening the data set uses up the cut.
        FProxy->Arm(how);
        try {
            // An exception of another type is not caught here and fails the test as well.
            FDs->ApplyUpdates(0);
            ADD_FAILURE() << "la grabación cortada no dio error";
        } catch (const EApplyOutcomeUnknown& e) {
            EXPECT_TRUE(e.Message().contains(u"no se sabe si los cambios quedaron guardados")) << e.what();
        }
        EXPECT_TRUE(FProxy->HasCut());
        // The data set must remember that the outcome is open, as the next ApplyUpdates has to
        // settle it before anything is written twice.
        EXPECT_TRUE(FDs->ApplyOutcomeUnknown());
        EXPECT_EQ(FDs->ChangeCount(), 3);  // nothing the clerk did is dropped
    }

    void ExpectStoredOnce()
    {
        // Two rows at the start, less the deleted one, plus the new one, make 2; a save applied
        // twice would leave 3.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
        EXPECT_EQ(
            Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 9000 AND COD_SEDE = 4")).toInt(), 1);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(FKeep)).toDouble(),
                  150.5);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE IDE_PASA = %1").arg(FGone)).toInt(), 0);
        // One entry in GN_CAMBI stands for one stored change set, however many times it was sent.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")).toInt(), 1);
        EXPECT_EQ(FDs->ChangeCount(), 0);
        EXPECT_FALSE(FDs->ApplyOutcomeUnknown());
    }

    int FKeep = 0, FGone = 0;
    std::unique_ptr<TCutProxy> FProxy;
    std::unique_ptr<TDirectServer> FRemote;
    std::unique_ptr<TClientDataSet> FDs;
    QStringList FNotices;
};
// SQLite runs inside the server's process: there is no connection to cut.
INSTANTIATE_TEST_SUITE_P(Engines, ChangeSetTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

TEST_P(ChangeSetTest, CommitThatArrivedIsNotWrittenAgain)
{
    MakeChanges();
    SaveCutOff(TCutProxy::cutAfterCommit);
    // The server did commit: the rows are there once already.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 9000")).toInt(), 1);
    // The proxy is no longer armed, so this save gets through. It must find the set already
    // stored, write nothing and empty the log.
    FDs->ApplyUpdates(0);
    ExpectStoredOnce();
    ASSERT_EQ(FNotices.size(), 1);
    EXPECT_TRUE(FNotices[0].contains(u"sí había quedado guardada")) << FNotices[0].toStdString();
    // The inserted record got the key the database gave it: editing it again updates that row.
    ASSERT_TRUE(FDs->Locate(QStringLiteral("VAL_SUBS"), Variant(9000.0), {}));
    // The key was lost with the cut reply, so the second save must have brought it back.
    EXPECT_FALSE(FDs->FieldByName(QStringLiteral("IDE_PASA"))->IsNull());
    FDs->Edit();
    FDs->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(9100);
    FDs->Post();
    FDs->ApplyUpdates(0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 9100")).toInt(), 1);
    // Still 2: with no key in the record, the edit could not have found its row.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
}

TEST_P(ChangeSetTest, CommitThatNeverArrivedIsSentAgain)
{
    MakeChanges();
    SaveCutOff(TCutProxy::cutBeforeCommit);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 9000")).toInt(), 0);
    FDs->ApplyUpdates(0);
    ExpectStoredOnce();
    ASSERT_EQ(FNotices.size(), 1);
    EXPECT_TRUE(FNotices[0].contains(u"no había quedado guardada en el servidor: se guardó ahora"))
        << FNotices[0].toStdString();
}

// The yearly update is one change set like any save: cut at its commit, applying again stores it
// once, with its notes for the undo once, whether the commit had arrived or not; so is its undo.
TEST_P(ChangeSetTest, AYearlyUpdateCutAtItsCommitIsStoredOnceWhenAppliedAgain)
{
    for (const TCutProxy::TCut how : {TCutProxy::cutBeforeCommit, TCutProxy::cutAfterCommit}) {
        Exec(QStringLiteral("DELETE FROM NM_PASAL_ANUAL"));
        Exec(QStringLiteral("DELETE FROM NM_PASAL WHERE FEC_NOVE >= '2027-01-01'"));
        TOpcionesAnual o;
        o.Empresas = {1};
        o.Desde = QDate(2026, 1, 1);
        o.FechaNueva = QDate(2027, 1, 1);
        o.Cambio = 100000;  // +10 %
        TActualizacionAnual a(FRemote.get());
        a.VistaPrevia(o);
        ASSERT_EQ(a.Filas().size(), 1u);
        FProxy->Arm(how);
        EXPECT_THROW(a.Aplicar(), EApplyOutcomeUnknown);
        EXPECT_TRUE(FProxy->HasCut());
        EXPECT_EQ(a.Aplicar(), 1);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 220")).toInt(), 1);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 3);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL_ANUAL")).toInt(), 1);
    }
    // The undo cut after its commit arrived is settled at once, and undone once.
    FProxy->Arm(TCutProxy::cutAfterCommit);
    EXPECT_EQ(TActualizacionAnual::DeshacerUltima(FRemote.get(), {1}), 1);
    EXPECT_TRUE(FProxy->HasCut());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL_ANUAL WHERE ID_DESH IS NOT NULL")).toInt(), 1);
}

// The save after a lost commit reply is cut too, before its lookup answers: the clerk is told the
// outcome is still unknown, not that nothing was stored.
TEST_P(ChangeSetTest, AResendCutAtItsLookupDoesNotSayNothingWasStored)
{
    MakeChanges();
    SaveCutOff(TCutProxy::cutAfterCommit);
    FProxy->ArmText("nmpasal_buscar_cambio");
    try {
        FDs->ApplyUpdates(0);
        ADD_FAILURE() << "la grabación cortada no dio error";
    } catch (const EApplyOutcomeUnknown& e) {
        EXPECT_TRUE(e.Message().contains(u"no se sabe si los cambios quedaron guardados")) << e.what();
        EXPECT_FALSE(e.Message().contains(u"no se grabaron")) << e.what();
    }
    EXPECT_TRUE(FProxy->TextCut());
    EXPECT_TRUE(FDs->ApplyOutcomeUnknown());
    EXPECT_EQ(FDs->ChangeCount(), 3);
    FDs->ApplyUpdates(0);
    ExpectStoredOnce();
    ASSERT_EQ(FNotices.size(), 1);
    EXPECT_TRUE(FNotices[0].contains(u"sí había quedado guardada")) << FNotices[0].toStdString();
}

TEST_P(ChangeSetTest, ChangesMadeAfterTheCutGoOutOnTopOfWhatWasStored)
{
    MakeChanges();
    SaveCutOff(TCutProxy::cutAfterCommit);
    // The clerk edits the new record again before saving once more.
    ASSERT_TRUE(FDs->Locate(QStringLiteral("VAL_SUBS"), Variant(9000.0), {}));
    FDs->Edit();
    FDs->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(9500);
    FDs->Post();
    // This save has two things to settle: the first set, already stored with 9000, and the later
    // edit to 9500, which must update that row and not insert another.
    FDs->ApplyUpdates(0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 9500 AND COD_SEDE = 4")).toInt(),
              1);
    // Two entries: the set stored before the cut and the later edit as a set of its own.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")).toInt(), 2);
    EXPECT_EQ(FDs->ChangeCount(), 0);
}

// The new record, stored by the cut-off save, is deleted before the clerk saves again: the
// delete reaches the row the first save stored.
TEST_P(ChangeSetTest, ARecordStoredByACutOffSaveAndThenDeletedIsGone)
{
    MakeChanges();
    SaveCutOff(TCutProxy::cutAfterCommit);
    ASSERT_TRUE(FDs->Locate(QStringLiteral("VAL_SUBS"), Variant(9000.0), {}));
    FDs->Delete();
    FDs->ApplyUpdates(0);
    EXPECT_EQ(FDs->ChangeCount(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_SEDE = 4")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(), 150.5);
}

namespace {

// SQLite runs in the server's process, so its answer is lost at the server's door instead: the
// real server commits, and the client hears only that the outcome is unknown.
class TAnswerLostServer : public IApplicationServer {
public:
    explicit TAnswerLostServer(std::shared_ptr<IApplicationServer> real) : FReal(std::move(real)) {}
    const TServerSession& Session() const override { return FReal->Session(); }
    QStringList AS_GetProviderNames() override { return FReal->AS_GetProviderNames(); }
    TDataPacket AS_GetRecords(const QString& provider, const QString& text, const TParams& params) override
    {
        return FReal->AS_GetRecords(provider, text, params);
    }
    TApplyResult AS_ApplyUpdates(const QString& provider, const TDelta& delta) override
    {
        TApplyResult r = FReal->AS_ApplyUpdates(provider, delta);
        if (std::exchange(LoseNext, false))
            throw EApplyOutcomeUnknown(QStringLiteral("no se sabe si los cambios quedaron guardados"));
        return r;
    }
    Variant Invoke(const QString& method, std::vector<TDispArg>& args) override { return FReal->Invoke(method, args); }
    bool LoseNext = false;

private:
    std::shared_ptr<IApplicationServer> FReal;
};

}  // namespace

class AnswerLostTest : public TServerTest {};
INSTANTIATE_TEST_SUITE_P(Engines, AnswerLostTest, ::testing::Values(TTestEngine::SQLite), EngineName);

TEST_P(AnswerLostTest, ARecordStoredByASaveWhoseAnswerWasLostAndThenDeletedIsGone)
{
    SeedLookups();
    EnsureCodes(1, 2, 4, QStringLiteral("NOCTUR"), 110);
    const int keep = InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
    auto lost = std::make_shared<TAnswerLostServer>(Open());
    TDirectServer remote(lost);
    TClientDataSet d;
    d.SetRemoteServer(&remote);
    d.ProviderName = QStringLiteral("DtsPNmPasal");
    d.CommandText = QStringLiteral("SELECT * FROM NM_PASAL ORDER BY IDE_PASA");
    d.Open();
    d.Append();
    d.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
    d.FieldByName(QStringLiteral("COD_GRUN"))->SetAsInteger(2);
    d.FieldByName(QStringLiteral("COD_SEDE"))->SetAsInteger(4);
    d.FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDate(2027, 3, 1));
    d.FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(9000);
    d.FieldByName(QStringLiteral("COD_CONC"))->SetAsInteger(110);
    d.Post();
    lost->LoseNext = true;
    EXPECT_THROW(d.ApplyUpdates(0), EApplyOutcomeUnknown);
    ASSERT_TRUE(d.ApplyOutcomeUnknown());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_SEDE = 4")).toInt(), 1);
    ASSERT_TRUE(d.Locate(QStringLiteral("VAL_SUBS"), Variant(9000.0), {}));
    d.Delete();
    d.ApplyUpdates(0);
    EXPECT_EQ(d.ChangeCount(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_SEDE = 4")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT IDE_PASA FROM NM_PASAL")).toInt(), keep);
}
