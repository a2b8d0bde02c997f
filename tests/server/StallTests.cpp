// A database whose answers stop never holds the program without a limit: a real TCP proxy between
// the server and PostgreSQL lets one message through and then passes nothing either way.
#include "fixtures/PgProxy.h"
#include "fixtures/ServerFixture.h"
#include "server/SqlConnection.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Wait.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/ui/WaitProgress.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Forwards PostgreSQL connections. Once armed, the first client message holding the marker is
// forwarded, and from then on that connection stays open and silent: the server's answer is read
// and dropped, and nothing more the client sends reaches the server.
class TStallProxy : public TPgProxy {
public:
    using TPgProxy::TPgProxy;
    ~TStallProxy() override { Stop(); }

    void Arm(const QByteArray& marker)
    {
        std::lock_guard lock(FMutex);
        FMarker = marker.toStdString();
        FArmed = true;
    }
    bool Stalled() const { return FStalled; }

protected:
    TVerdict Decide(const char* m, size_t n) override
    {
        if (!FArmed)
            return vForward;
        std::lock_guard lock(FMutex);
        if (!FArmed || std::string_view(m, n).find(FMarker) == std::string_view::npos)
            return vForward;
        FArmed = false;
        FStalled = true;
        return vStallAfter;
    }

private:
    std::mutex FMutex;
    std::string FMarker;
    std::atomic<bool> FArmed{false}, FStalled{false};
};

// The wait bound for one test, set before the server connects.
struct TWaitBound {
    int Before = WaitLimitSeconds();
    explicit TWaitBound(int seconds) { SetWaitLimitSeconds(seconds); }
    ~TWaitBound() { SetWaitLimitSeconds(Before); }
};

}  // namespace

class StallTest : public TServerTest {
protected:
    static constexpr int kBoundSeconds = 2;

    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedLookups();
        EnsureCodes(1, 2, 4, QStringLiteral("NOCTUR"), 110);
        FKeep = InsertPasal(1, 2, 3, QStringLiteral("2021-01-28 00:00:00.000"), 100);
        FProxy = std::make_unique<TStallProxy>(FPg.Host, FPg.Port.toInt());
    }
    void TearDown() override
    {
        FDs.reset();
        FRemote.reset();
        FProxy.reset();
        TServerTest::TearDown();
    }

    void Connect()
    {
        TServerLogin login = Login();
        login.Server = QStringLiteral("127.0.0.1:%1").arg(FProxy->Port());
        FRemote = std::make_unique<TDirectServer>(TServerRegistry::Create(
            QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login));
        FDs = std::make_unique<TClientDataSet>();
        FDs->SetRemoteServer(FRemote.get());
        FDs->ProviderName = QStringLiteral("DtsPNmPasal");
        FDs->CommandText = QStringLiteral("SELECT * FROM NM_PASAL ORDER BY IDE_PASA");
        FDs->OnApplyNotice = [this](TClientDataSet*, const QString& text) { FNotices << text; };
        FDs->Open();
    }

    void EditAmount(double value)
    {
        ASSERT_TRUE(FDs->Locate(QStringLiteral("IDE_PASA"), Variant(FKeep), {}));
        FDs->Edit();
        FDs->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(value);
        FDs->Post();
    }

    double StoredAmount()
    {
        return Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(FKeep)).toDouble();
    }

    // Runs call with the proxy armed on marker; returns the message it raised and checks the bound.
    template <class Call> QString Stalled(const QByteArray& marker, Call&& call, int boundSeconds = kBoundSeconds)
    {
        FProxy->Arm(marker);
        QElapsedTimer clock;
        clock.start();
        QString message;
        try {
            call();
            ADD_FAILURE() << "la llamada detenida terminó sin error";
        } catch (const EDatabaseError& e) {
            message = e.Message();
        }
        EXPECT_TRUE(FProxy->Stalled());
        // The bound, and a little for the cut; far from the minutes a network outage lasts.
        EXPECT_GE(clock.elapsed(), boundSeconds * 1000 - 100);
        EXPECT_LT(clock.elapsed(), boundSeconds * 1000 + 2500);
        return message;
    }

    int FKeep = 0;
    std::unique_ptr<TStallProxy> FProxy;
    std::unique_ptr<TDirectServer> FRemote;
    std::unique_ptr<TClientDataSet> FDs;
    QStringList FNotices;
};
// SQLite runs inside the server's process: there is no network to stall.
INSTANTIATE_TEST_SUITE_P(Engines, StallTest, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

TEST_P(StallTest, AStalledReadOrSaveEndsWithinTheBoundAndTheNextCallWorks)
{
    const TWaitBound bound(kBoundSeconds);
    Connect();
    const QString timedOut = QStringLiteral("no respondió en %1 segundos").arg(kBoundSeconds);

    // A read stalled after its statement went out.
    const QString read = Stalled(Brevalo::TSqlConnection::kPgReadBegin, [&] { FDs->Refresh(); });
    EXPECT_TRUE(read.contains(timedOut)) << read.toStdString();

    // A save stalled at its start: nothing was written, and the clerk's change stays.
    EditAmount(150);
    const QString save = Stalled("START TRANSACTION READ WRITE", [&] { FDs->ApplyUpdates(0); });
    EXPECT_TRUE(save.contains(timedOut)) << save.toStdString();
    EXPECT_TRUE(save.contains(u"Los cambios no se grabaron")) << save.toStdString();
    EXPECT_EQ(FDs->ChangeCount(), 1);
    EXPECT_FALSE(FDs->ApplyOutcomeUnknown());
    EXPECT_EQ(StoredAmount(), 100);

    // Stalled inside the transaction, on a statement the database driver itself waits for.
    const QString update = Stalled("UPDATE NM_PASAL", [&] { FDs->ApplyUpdates(0); });
    EXPECT_TRUE(update.contains(timedOut)) << update.toStdString();
    EXPECT_TRUE(update.contains(u"Los cambios no se grabaron")) << update.toStdString();
    EXPECT_EQ(FDs->ChangeCount(), 1);
    EXPECT_EQ(StoredAmount(), 100);

    // A fresh connection serves the next calls.
    FDs->ApplyUpdates(0);
    EXPECT_EQ(FDs->ChangeCount(), 0);
    EXPECT_EQ(StoredAmount(), 150);
    FDs->Refresh();
    EXPECT_EQ(FDs->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 150);
}

TEST_P(StallTest, StalledCommitThatLandedIsToldAtTheNextSave)
{
    const TWaitBound bound(kBoundSeconds);
    Connect();
    EditAmount(175);
    QString message;
    FProxy->Arm("COMMIT");
    try {
        FDs->ApplyUpdates(0);
        ADD_FAILURE() << "la confirmación detenida terminó sin error";
    } catch (const EApplyOutcomeUnknown& e) {
        message = e.Message();
    }
    EXPECT_TRUE(message.contains(u"no se sabe si los cambios quedaron guardados")) << message.toStdString();
    EXPECT_TRUE(FDs->ApplyOutcomeUnknown());
    EXPECT_EQ(FDs->ChangeCount(), 1);
    // The server did commit; only its answer was lost.
    EXPECT_TRUE(FProxy->ServerAnswered());
    EXPECT_EQ(StoredAmount(), 175);

    FDs->ApplyUpdates(0);
    EXPECT_EQ(FDs->ChangeCount(), 0);
    EXPECT_FALSE(FDs->ApplyOutcomeUnknown());
    ASSERT_EQ(FNotices.size(), 1);
    EXPECT_TRUE(FNotices[0].contains(u"sí había quedado guardada")) << FNotices[0].toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_CAMBI")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE NOM_CAMP = 'VAL_SUBS'")).toInt(), 1);
}

// The progress window on real widgets: it shows after about a second, keeps the program drawn,
// and its Cancelar ends the wait long before the bound.
TEST_P(StallTest, ProgressWindowShowsAfterASecondAndCancelarEndsTheWait)
{
    const TWaitBound bound(30);
    Connect();
    InstallWaitProgress();
    QElapsedTimer clock;
    qint64 shownAt = -1;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QProgressDialog* dialog = InstallWaitProgress().Dialog();
        if (!dialog || !dialog->isVisible() || shownAt >= 0)
            return;
        shownAt = clock.elapsed();
        EXPECT_TRUE(dialog->labelText().contains(u"Esperando la respuesta de la base de datos"))
            << dialog->labelText().toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        // Half a second later the clerk presses Cancelar.
        QTimer::singleShot(500, dialog, [dialog] {
            auto* cancel = dialog->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
    });
    watch.start();
    clock.start();
    FProxy->Arm(Brevalo::TSqlConnection::kPgReadBegin);
    QString message;
    try {
        FDs->Refresh();
        ADD_FAILURE() << "la lectura detenida terminó sin error";
    } catch (const EDatabaseError& e) {
        message = e.Message();
    }
    const qint64 ended = clock.elapsed();
    watch.stop();
    EXPECT_TRUE(FProxy->Stalled());
    EXPECT_GE(shownAt, TWaitProgress::kShowAfter.count() - 50);
    EXPECT_LT(shownAt, TWaitProgress::kShowAfter.count() + 1000);
    EXPECT_LT(ended, 5000);
    EXPECT_TRUE(message.startsWith(u"Se dejó de esperar a la base de datos")) << message.toStdString();
    EXPECT_EQ(InstallWaitProgress().Dialog(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The next read runs on a fresh connection.
    FDs->Refresh();
    EXPECT_EQ(FDs->RecordCount(), 1);
}
