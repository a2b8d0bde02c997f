// A save the server acknowledged survives a power cut. A file layer of the tests' own stands in for
// the disk: it keeps, per file, what each write overwrote since the file's last sync, and at a cut
// (a chosen write, seeded) it stops every write and sync and puts back what was never synced, as
// a machine losing power does. The database is then opened again: every acknowledged save is
// there, once, with its history.
#include "fixtures/ServerFixture.h"
#include "platform/db/ClientDataSet.h"
#include "platform/sysutils/DateUtils.h"
#include <QFile>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TUndo {
    sqlite3_int64 Offset;
    std::vector<char> Bytes;  // what the write overwrote (the part inside the file then)
    sqlite3_int64 SizeBefore;
};

// The disk: unsynced changes per file, the writes counted, and the cut.
struct TDisk {
    sqlite3_vfs Vfs{};
    sqlite3_vfs* Real = nullptr;
    std::mutex Mutex;
    std::map<std::string, std::vector<TUndo>> Unsynced;
    long Writes = 0;
    long CutAt = -1;  // the write at which power goes; -1 never
    bool Cut = false;
} gDisk;

struct TCutFile {
    sqlite3_file Base;
    sqlite3_file* Real;
    std::string Path;  // empty for files that hold nothing to keep (temporary ones)
};

TCutFile* As(sqlite3_file* f) { return reinterpret_cast<TCutFile*>(f); }
const sqlite3_io_methods* RealOf(sqlite3_file* f) { return As(f)->Real->pMethods; }

// Before a write or truncation: what it changes, so a cut can put it back.
void Remember(TCutFile* f, sqlite3_int64 offset, sqlite3_int64 length)
{
    if (f->Path.empty())
        return;
    sqlite3_int64 size = 0;
    f->Real->pMethods->xFileSize(f->Real, &size);
    TUndo u{offset, {}, size};
    if (offset < size) {
        u.Bytes.resize(size_t(std::min(length, size - offset)));
        f->Real->pMethods->xRead(f->Real, u.Bytes.data(), int(u.Bytes.size()), offset);
    }
    gDisk.Unsynced[f->Path].push_back(std::move(u));
}

// The next write or sync: false once the power is gone (or goes now).
bool PowerOn(bool isWrite)
{
    if (gDisk.Cut)
        return false;
    if (isWrite && ++gDisk.Writes == gDisk.CutAt)
        gDisk.Cut = true;
    return !gDisk.Cut;
}

int Close(sqlite3_file* f)
{
    const int rc = RealOf(f)->xClose(As(f)->Real);
    As(f)->~TCutFile();
    return rc;
}
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return RealOf(f)->xRead(As(f)->Real, buf, n, off); }
int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off)
{
    std::lock_guard lock(gDisk.Mutex);
    if (!PowerOn(true))
        return SQLITE_IOERR_WRITE;
    Remember(As(f), off, n);
    return RealOf(f)->xWrite(As(f)->Real, buf, n, off);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    std::lock_guard lock(gDisk.Mutex);
    if (!PowerOn(true))
        return SQLITE_IOERR_TRUNCATE;
    Remember(As(f), size, std::numeric_limits<sqlite3_int64>::max() / 2);
    return RealOf(f)->xTruncate(As(f)->Real, size);
}
int Sync(sqlite3_file* f, int flags)
{
    std::lock_guard lock(gDisk.Mutex);
    if (!PowerOn(false))
        return SQLITE_IOERR_FSYNC;
    const int rc = RealOf(f)->xSync(As(f)->Real, flags);
    if (rc == SQLITE_OK && !As(f)->Path.empty())
        gDisk.Unsynced[As(f)->Path].clear();
    return rc;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return RealOf(f)->xFileSize(As(f)->Real, size); }
int Lock(sqlite3_file* f, int level) { return RealOf(f)->xLock(As(f)->Real, level); }
int Unlock(sqlite3_file* f, int level) { return RealOf(f)->xUnlock(As(f)->Real, level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return RealOf(f)->xCheckReservedLock(As(f)->Real, out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return RealOf(f)->xFileControl(As(f)->Real, op, arg); }
int SectorSize(sqlite3_file* f) { return RealOf(f)->xSectorSize(As(f)->Real); }
int DeviceCharacteristics(sqlite3_file* f) { return RealOf(f)->xDeviceCharacteristics(As(f)->Real); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** p)
{
    return RealOf(f)->xShmMap(As(f)->Real, page, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return RealOf(f)->xShmLock(As(f)->Real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { RealOf(f)->xShmBarrier(As(f)->Real); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return RealOf(f)->xShmUnmap(As(f)->Real, deleteFlag); }

// Version 2: shared memory for the log's index, but no memory-mapped reads.
const sqlite3_io_methods kMethods = {2,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     nullptr,
                                     nullptr};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* cf = new (f) TCutFile{};
    cf->Real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(TCutFile));
    if (name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)))
        cf->Path = name;
    const int rc = gDisk.Real->xOpen(gDisk.Real, name, cf->Real, flags, outFlags);
    if (rc != SQLITE_OK || !cf->Real->pMethods) {
        cf->~TCutFile();
        f->pMethods = nullptr;
        return rc;
    }
    f->pMethods = &kMethods;
    return rc;
}
int Delete(sqlite3_vfs*, const char* name, int dirSync)
{
    {
        std::lock_guard lock(gDisk.Mutex);
        if (!PowerOn(false))
            return SQLITE_IOERR_DELETE;
        gDisk.Unsynced.erase(name);
    }
    return gDisk.Real->xDelete(gDisk.Real, name, dirSync);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return gDisk.Real->xAccess(gDisk.Real, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return gDisk.Real->xFullPathname(gDisk.Real, name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return gDisk.Real->xDlOpen(gDisk.Real, name); }
void DlError(sqlite3_vfs*, int n, char* out) { gDisk.Real->xDlError(gDisk.Real, n, out); }
void (*DlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return gDisk.Real->xDlSym(gDisk.Real, h, sym); }
void DlClose(sqlite3_vfs*, void* h) { gDisk.Real->xDlClose(gDisk.Real, h); }
int Randomness(sqlite3_vfs*, int n, char* out) { return gDisk.Real->xRandomness(gDisk.Real, n, out); }
int Sleep(sqlite3_vfs*, int us) { return gDisk.Real->xSleep(gDisk.Real, us); }
int CurrentTime(sqlite3_vfs*, double* t) { return gDisk.Real->xCurrentTime(gDisk.Real, t); }
int GetLastError(sqlite3_vfs*, int n, char* out) { return gDisk.Real->xGetLastError(gDisk.Real, n, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return gDisk.Real->xCurrentTimeInt64(gDisk.Real, t); }

// While alive, every connection opened goes through the cutting file layer.
struct TCuttingDisk {
    explicit TCuttingDisk(long cutAt)
    {
        gDisk.Real = sqlite3_vfs_find(nullptr);
        gDisk.Vfs = sqlite3_vfs{2,
                                int(sizeof(TCutFile)) + gDisk.Real->szOsFile,
                                gDisk.Real->mxPathname,
                                nullptr,
                                "powercut",
                                nullptr,
                                Open,
                                Delete,
                                Access,
                                FullPathname,
                                DlOpen,
                                DlError,
                                DlSym,
                                DlClose,
                                Randomness,
                                Sleep,
                                CurrentTime,
                                GetLastError,
                                CurrentTimeInt64,
                                nullptr,
                                nullptr,
                                nullptr};
        gDisk.Unsynced.clear();
        gDisk.Writes = 0;
        gDisk.CutAt = cutAt;
        gDisk.Cut = false;
        sqlite3_vfs_register(&gDisk.Vfs, 1);
    }
    ~TCuttingDisk()
    {
        sqlite3_vfs_unregister(&gDisk.Vfs);
        sqlite3_vfs_register(gDisk.Real, 1);
    }
    // After every connection closed: what was never synced goes back to what it was, and the
    // log's index (memory, lost with the power) is gone.
    static void AfterPowerLoss(const QString& dbFile)
    {
        for (auto& [path, undo] : gDisk.Unsynced) {
            const int fd = ::open(path.c_str(), O_RDWR);
            if (fd < 0)
                continue;
            for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
                if (!u->Bytes.empty()) {
                    EXPECT_EQ(::pwrite(fd, u->Bytes.data(), u->Bytes.size(), off_t(u->Offset)),
                              ssize_t(u->Bytes.size()));
                }
                EXPECT_EQ(::ftruncate(fd, off_t(u->SizeBefore)), 0);
            }
            ::close(fd);
        }
        gDisk.Unsynced.clear();
        QFile::remove(dbFile + QStringLiteral("-shm"));
    }
};

}  // namespace

class PowerLossTest : public TServerTest {
protected:
    static constexpr int kSaves = 12;

    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SeedLookups();
        EnsureCodes(1, 2, 4, QStringLiteral("NOCTUR"), 110);
        FSeed.close();
    }

    struct TRound {
        std::vector<double> Acknowledged;  // VAL_SUBS of every save the server said was stored
        double InFlight = 0;               // the save the cut interrupted, if any
        long Writes = 0;
    };

    // kSaves new records, one save each, on a copy of the seeded database, until the power goes.
    TRound Saves(const QString& file, long cutAt)
    {
        TRound round;
        EXPECT_TRUE(QFile::copy(Login().Alias, file));
        const TCuttingDisk disk(cutAt);
        try {
            TServerLogin login = Login();
            login.Alias = file;
            TDirectServer remote(TServerRegistry::Create(QString::fromUtf16(kBrevaloServerName),
                                                         QString::fromUtf16(kBrevaloServerGUID), login));
            TClientDataSet ds;
            ds.SetRemoteServer(&remote);
            ds.ProviderName = QStringLiteral("DtsPNmPasal");
            ds.CommandText = QStringLiteral("SELECT * FROM NM_PASAL ORDER BY IDE_PASA");
            ds.Open();
            for (int i = 0; i < kSaves; ++i) {
                const double value = 1000 + i;
                ds.Append();
                ds.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
                ds.FieldByName(QStringLiteral("COD_GRUN"))->SetAsInteger(2);
                ds.FieldByName(QStringLiteral("COD_SEDE"))->SetAsInteger(4);
                ds.FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDate(2026, 1, 1 + i));
                ds.FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(value);
                ds.FieldByName(QStringLiteral("COD_CONC"))->SetAsInteger(110);
                ds.Post();
                try {
                    ds.ApplyUpdates(0);
                } catch (const EDatabaseError&) {
                    EXPECT_TRUE(gDisk.Cut) << "la grabación falló sin corte de energía";
                    round.InFlight = value;
                    break;
                }
                EXPECT_EQ(ds.ChangeCount(), 0);
                round.Acknowledged.push_back(value);
            }
        } catch (const EDatabaseError&) {
            // The power went while the program logged in or read: nothing was acknowledged yet.
            EXPECT_TRUE(gDisk.Cut) << "la sesión falló sin corte de energía";
        }
        round.Writes = gDisk.Writes;
        TCuttingDisk::AfterPowerLoss(file);
        return round;
    }

    // Opened again as after the restart: every acknowledged save once, with its history.
    void ExpectSurvived(const QString& file, const TRound& round)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        auto scalar = [db](const std::string& sql) {
            sqlite3_stmt* st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            std::string value = st && sqlite3_step(st) == SQLITE_ROW
                ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0) ? sqlite3_column_text(st, 0)
                                                                           : reinterpret_cast<const unsigned char*>(""))
                : std::string("sin fila");
            sqlite3_finalize(st);
            return value;
        };
        EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
        const std::string history =
            "SELECT COUNT(*) FROM GN_AUDIT a JOIN NM_PASAL p ON a.LLA_REGI = CAST(p.IDE_PASA AS TEXT)"
            " WHERE a.NOM_TABL = 'NM_PASAL' AND a.ACC_AUDI = 'A' AND p.VAL_SUBS = ";
        const std::string firstHistory = round.Acknowledged.empty() ? std::string() : scalar(history + "1000");
        for (double v : round.Acknowledged) {
            const std::string value = std::to_string(int(v));
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = " + value), "1") << "grabación " << value;
            EXPECT_EQ(scalar(history + value), firstHistory) << "historia de la grabación " << value;
        }
        if (!round.Acknowledged.empty()) {
            EXPECT_GT(std::stoi(firstHistory), 0);
        }
        // The interrupted save is either there once, with its history, or not at all.
        const int newRows = std::stoi(scalar("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS >= 1000"));
        const int extra = newRows - int(round.Acknowledged.size());
        EXPECT_TRUE(extra == 0 || (extra == 1 && round.InFlight > 0)) << newRows << " registros nuevos";
        if (extra == 1) {
            EXPECT_EQ(scalar(history + std::to_string(int(round.InFlight))), firstHistory);
        }
        EXPECT_EQ(std::stoi(scalar("SELECT COUNT(*) FROM GN_CAMBI")), newRows);
        sqlite3_close(db);
    }
};
// PostgreSQL keeps its own disk; this is the embedded engine's promise.
INSTANTIATE_TEST_SUITE_P(Engines, PowerLossTest, ::testing::Values(TTestEngine::SQLite), EngineName);

TEST_P(PowerLossTest, EveryAcknowledgedSaveSurvivesAPowerCutOnceWithItsHistory)
{
    // Without a cut: how many writes the saves take, and the check itself on a whole run.
    const QString whole = FDir.filePath(QStringLiteral("entera.db"));
    const TRound full = Saves(whole, -1);
    ASSERT_EQ(full.Acknowledged.size(), size_t(kSaves));
    ExpectSurvived(whole, full);
    ASSERT_GT(full.Writes, kSaves);

    // A fixed seed, so a failure repeats; NMPASAL_POWERCUT_SEED tries others.
    const unsigned seed = qEnvironmentVariableIsSet("NMPASAL_POWERCUT_SEED")
        ? qEnvironmentVariable("NMPASAL_POWERCUT_SEED").toUInt()
        : 20270101u;
    std::mt19937 random(seed);
    for (int cut = 0; cut < 6; ++cut) {
        const long at = std::uniform_int_distribution<long>(1, full.Writes)(random);
        SCOPED_TRACE(testing::Message() << "semilla " << seed << ", corte en la escritura " << at << " de "
                                        << full.Writes);
        const QString file = FDir.filePath(QStringLiteral("corte-%1.db").arg(cut));
        const TRound round = Saves(file, at);
        ExpectSurvived(file, round);
    }
}
