// A connection lost once the apply's transaction has begun is reported, never retried: the server
// cannot tell what of it was done.
#include "fixtures/ServerFixture.h"
#include "platform/db/Params.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Forwards TCP connections to the database and cuts, once, the one whose client sends `marker`,
// before it reaches the server.
class TCuttingProxy {
public:
    TCuttingProxy(const QString& host, int port, QByteArray marker) : FMarker(std::move(marker))
    {
        FTarget.sin_family = AF_INET;
        FTarget.sin_port = htons(uint16_t(port));
        // `host` has to be a dotted IPv4 address, since inet_pton does no name lookup.
        inet_pton(AF_INET, host.toLatin1().constData(), &FTarget.sin_addr);
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // `len` is the size given to bind and then the in/out argument of getsockname. sin_port is
        // still 0, so the kernel picks a free port and getsockname tells which. If one of the
        // three calls fails, the constructor returns early: Port() stays 0 and no thread starts.
        socklen_t len = sizeof a;
        if (bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(FListen, 8) != 0
            || getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~TCuttingProxy()
    {
        // Run() reads the flag once per round and poll waits at most 50 ms, so an idle proxy ends
        // soon after. FPairs has no lock: it is closed here after the join, when its thread is
        // gone.
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        for (const TPair& p : FPairs) {
            close(p.Client);
            close(p.Server);
        }
        close(FListen);
    }
    int Port() const { return FPort; }
    int Cuts() const { return FCuts; }

private:
    struct TPair {
        int Client, Server;
        QByteArray Tail;  // the client's last bytes, so that a marker split over two reads is found
    };

    void Run()
    {
        while (!FStop) {
            // Slot 0 is the listener; pair i has its client at 1 + 2i and its server at 2 + 2i.
            std::vector<pollfd> fds{{FListen, POLLIN, 0}};
            for (const TPair& p : FPairs) {
                fds.push_back({p.Client, POLLIN, 0});
                fds.push_back({p.Server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept(FListen, nullptr, nullptr);
                const int s = socket(AF_INET, SOCK_STREAM, 0);
                if (c >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&FTarget), sizeof FTarget) == 0)
                    FPairs.push_back({c, s, {}});
                else {
                    close(c);
                    close(s);
                }
            }
            std::vector<TPair> alive;
            // fds holds 2n + 1 entries for the n pairs polled, so size / 2 gives n: with two
            // pairs, 5 / 2 = 2. A pair accepted above sits at index n without a poll result and is
            // carried over by the second loop.
            for (size_t i = 0; i < fds.size() / 2 && i < FPairs.size(); ++i) {
                TPair& p = FPairs[i];
                bool open = Forward(fds[1 + 2 * i], p.Client, p.Server, &p)
                    && Forward(fds[2 + 2 * i], p.Server, p.Client, nullptr);
                if (open)
                    alive.push_back(p);
                else {
                    close(p.Client);
                    close(p.Server);
                }
            }
            for (size_t i = fds.size() / 2; i < FPairs.size(); ++i)
                alive.push_back(FPairs[i]);  // accepted in this round
            FPairs = std::move(alive);
        }
    }

    // False when the pair is to close.
    bool Forward(const pollfd& pfd, int from, int to, TPair* fromClient)
    {
        // A hang-up or an error also leads to a read, whose result of 0 or less then closes the
        // pair.
        if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        char buf[16384];
        const ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0)
            return false;
        // After the one cut nothing is searched, so a retry over a new connection would get
        // through and change the row.
        if (fromClient && FCuts == 0) {
            fromClient->Tail += QByteArray(buf, int(n));
            // Tested before the write below, so the read that completes the marker is not
            // forwarded.
            if (fromClient->Tail.contains(FMarker)) {
                ++FCuts;
                return false;
            }
            // Keeping as many bytes as the marker has is enough to join its halves: "UPDATE NM_"
            // at the end of one read and "PASAL" at the start of the next are found together.
            fromClient->Tail = fromClient->Tail.right(FMarker.size());
        }
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = write(to, buf + sent, size_t(n - sent));
            if (w <= 0)
                return false;
            sent += w;
        }
        return true;
    }

    QByteArray FMarker;
    sockaddr_in FTarget{};
    int FListen = -1;
    int FPort = 0;
    std::atomic<int> FCuts{0};
    std::atomic<bool> FStop{false};
    std::vector<TPair> FPairs;
    std::thread FThread;
};

// A suite of its own, so that it can be instantiated for one engine.
class ApplyAfterBegin : public TServerTest {};

TEST_P(ApplyAfterBegin, ConnectionLostInsideTheTransactionIsNotRetried)
{
    SeedLookups();
    const int key = InsertPasal(1, 2, 3, QStringLiteral("2021-03-01 00:00:00"), 100, QStringLiteral("NOCTUR"));
    // The transaction has begun when the update's text goes out; the proxy cuts it there.
    TCuttingProxy proxy(FPg.Host, FPg.Port.toInt(), QByteArrayLiteral("UPDATE NM_PASAL"));
    ASSERT_GT(proxy.Port(), 0);
    TServerLogin login = Login();
    // The session under test goes through the proxy by naming its port in the server's address.
    login.Server = FPg.Host + QStringLiteral(":%1").arg(proxy.Port());
    auto server =
        TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName), QString::fromUtf16(kBrevaloServerGUID), login);

    const TDataPacket p =
        server->AS_GetRecords(QStringLiteral("DtsPNmPasal"), QStringLiteral("SELECT * FROM NM_PASAL\r\n"), TParams());
    ASSERT_EQ(p.RowCount(), 1);
    TDeltaRow row;
    row.Kind = ukModify;
    row.RecordId = 1;
    row.OldValues = p.Row(0).ToValues(p.Layout());
    row.NewValues = row.OldValues;
    // One flag per column; the one set below marks VAL_SUBS as the column the update is to write.
    row.Changed.assign(row.OldValues.size(), false);
    const int subs = p.IndexOfColumn(QStringLiteral("VAL_SUBS"));
    ASSERT_GE(subs, 0);
    row.NewValues[size_t(subs)] = Variant(250.0);
    row.Changed[size_t(subs)] = true;
    TDelta delta;
    delta.Columns = p.Columns();
    delta.Rows = {row};

    try {
        const TApplyResult r = server->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), delta);
        ADD_FAILURE() << "the lost apply was answered: " << r.ErrorCount << " errors "
                      << (r.Rows.empty() ? std::string() : r.Rows[0].Error.toStdString());
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("no se grabaron"))) << e.Message().toStdString();
    }
    // Shows that the error came from the cut at the update and not from an earlier failure.
    EXPECT_EQ(proxy.Cuts(), 1);
    // Still the seeded 100: a retry after the cut would have stored 250.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(key)).toDouble(), 100.0);
}

// Only PostgreSQL has a connection to lose between the transaction's start and its statement.
INSTANTIATE_TEST_SUITE_P(Engines, ApplyAfterBegin, ::testing::Values(TTestEngine::PostgreSQL), EngineName);

}  // namespace
