// The application server of the module: its providers and how it reads and applies them.
#pragma once
#include "brevalo_server_export.h"
#include "server/LookupCache.h"
#include "server/SqlConnection.h"
#include "platform/db/ServerRegistry.h"
#include <QHash>
#include <QSet>
#include <functional>
#include <map>
#include <optional>

namespace Brevalo {

// A column a record must have, and the clerk's words when it is missing.
struct TRequiredColumn {
    QString Column;
    QString Message;
};

// A code that must exist for the record's company: "%1" is the code, "%2" the company.
struct TCompanyReference {
    QString Column;
    QString Table;
    QString Message;
};

struct TProviderDef {
    QString Name;
    QString Table;  // the table an apply writes; empty: read-only provider
    QString Key;    // its surrogate key, assigned by the database
    // Columns and labels that name a record in messages.
    std::vector<std::pair<QString, QString>> RecordName;
    // Checked by the server for the rows it writes: every value of a new row, on a change only the
    // values it touches. The database itself holds only the required columns, for new writes.
    std::vector<TRequiredColumn> Required{};
    std::vector<TCompanyReference> References{};
    // The unique key's columns and the refusal for a second record with the same values
    // ("%1", "%2", … the values in column order); a date column counts by its day.
    QStringList UniqueKey{};
    QString DuplicateMessage{};
    // Columns the history leaves out.
    QStringList NotInHistory{};
    // The server's own statement: the client's text is not used, only its parameters.
    QString Statement{};
    // Reads keep only the rows whose key the named provider lists for the row's company
    // (its parameter P_COD_EMPR).
    QString OnlyRowsOf{};
    // Saves that note in NM_PASAL_ANUAL, in their own transaction, the records a yearly update
    // wrote ('A') or that the undo of one gave back ('D').
    char YearlyLog = 0;
    // Reads run inside this statement, the client's text in place of %1, so that the database
    // picks the rows by its index instead of the server reading them all.
    QString Around{};
    // PostgreSQL: a list read in the same round trip and snapshot as this provider's rows, when
    // the read has its parameters; its answer is kept for the read of that list that follows.
    QString ReadAhead{};
    // The statement's best plan does not depend on its values: planned once for the session,
    // not again for each of its first reads.
    bool PlanOnce = false;
};

// One changed field for the history table.
struct THistoryRow {
    QString Key;
    QString Field;
    QVariant Before, After;
    QChar Action;  // A added, M modified, E deleted
};

struct TApplyColumns;
struct TRowChecks;
class TRowCursor;

// The application server: providers over one database connection, plus its late-bound methods.
class BREVALO_SERVER_EXPORT TBrevaloDmr : public IApplicationServer {
public:
    explicit TBrevaloDmr(const TServerLogin& login);
    // The opening in two steps, so that the password's derivation runs while the caller does
    // what needs no server: this constructor opens the database, reads the user and starts the
    // derivation; FinishOpening takes its answer and readies the database. Nothing else may be
    // called in between.
    struct TOpenLater {};
    TBrevaloDmr(const TServerLogin& login, TOpenLater);
    void FinishOpening();
    ~TBrevaloDmr() override;

    const TServerSession& Session() const override { return FSession; }
    QStringList AS_GetProviderNames() override;
    TDataPacket AS_GetRecords(const QString& provider, const QString& commandText, const TParams& params) override;
    TDataPacket AS_OpenRecords(const QString& provider, const QString& commandText, const TParams& params,
                               const QString& order, int rows, int& handle, int& total) override;
    bool AS_GetNextRecords(int handle, int rows, std::vector<TPackedRow>& into) override;
    void AS_CloseRecords(int handle) override;
    TApplyResult AS_ApplyUpdates(const QString& provider, const TDelta& delta) override;
    bool AS_OthersSaved() override;
    void AS_BeginReadMoment() noexcept override;
    void AS_EndReadMoment() noexcept override;
    Variant Invoke(const QString& method, std::vector<TDispArg>& args) override;

    TSqlConnection& Connection() { return *FConn; }
    // On by default; off answers every lookup from the database (benchmarks compare the two).
    void SetLookupCache(bool on);
    int LookupAnswersKept() const { return FLookups.Count(); }
    qint64 LookupAnswersFromMemory() const { return FLookupHits; }

private:
    const TProviderDef& FindProvider(const QString& name) const;
    // A provider being defined, by name (the constructor completes the definitions).
    TProviderDef& DefinedProvider(const QString& name);
    TDataPacket RunQuery(const TProviderDef& prov, const QString& sql, const TParams& params);
    // The values of a prepared read's parameters, in placeholder order.
    static std::vector<QVariant> ReadValues(const TSqlStatement& st, const TParams& params);
    // PostgreSQL: the rows of prov and its ReadAhead list in one round trip; false when they
    // cannot go together (the rows are then read alone).
    bool ReadWithList(const TProviderDef& prov, TSqlStatement& st, const std::vector<QVariant>& values,
                      const TParams& params, TDataPacket& rows);
    // begun: the write transaction started; looked: the change set's lookup answered.
    TApplyResult Apply(const TProviderDef& prov, const TDelta& delta, bool& begun, bool& looked);
    // One row of the save: its statement run, or the reason it was not.
    TUpdateResult ApplyRow(const TApplyColumns& columns, const TDeltaRow& row, std::vector<THistoryRow>& history,
                           bool& hardError);
    void CommitApply(const TProviderDef& prov, const TDelta& delta, const std::vector<THistoryRow>& history,
                     TApplyResult& result);
    // The refusal of the server's own checks for a row to be written, or empty.
    QString CheckRow(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row);
    // The checks CheckRow runs one by one, which a save in one go sends together. Without
    // sentences the steps carry no refusal text: a save in one go that meets one goes step by step.
    TRowChecks PlanChecks(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row,
                          bool sentences = true) const;
    void PlanUnique(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row, TRowChecks& out,
                    bool sentences) const;
    // PostgreSQL: the save sent in one go and committed after its answer; false, with nothing
    // stored, when the save must go step by step.
    bool ApplyInOneGo(const TProviderDef& prov, const TDelta& delta, TApplyResult& result, bool& begun, bool& looked);
    // Commits the save; a commit whose answer never came is told as such.
    void CommitSaved(TApplyResult& result);
    void KeepListedRows(const TProviderDef& prov, TDataPacket& packet, const TParams& readParams);
    QString WriteError(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row, const QSqlError& err);
    bool FindChangeSet(const TDelta& delta, TApplyResult& result);
    void RecordChangeSet(const TProviderDef& prov, const TDelta& delta, const TApplyResult& result);
    // The notes of a yearly update or of its undo, as statements of many rows each.
    struct TYearlyNote {
        QString Scope, Sql;
        std::vector<QVariant> Binds;
    };
    std::vector<TYearlyNote> YearlyLogStatements(const TProviderDef& prov, const TDelta& delta,
                                                 const TApplyResult& result) const;
    void WriteYearlyLog(const TProviderDef& prov, const TDelta& delta, const TApplyResult& result);
    void AddHistory(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row, const TUpdateResult& ur,
                    const std::vector<int>& stored, int keyIndex, std::vector<THistoryRow>& out) const;
    void WriteHistory(const TProviderDef& prov, const std::vector<THistoryRow>& rows);
    void LinkHistory(const TApplyColumns& c, const TDeltaRow& row, const TUpdateResult& ur,
                     std::vector<THistoryRow>& history);
    void ReadCurrent(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row,
                     const std::vector<int>& stored, int keyIndex, const QString& columns, TUpdateResult& ur);
    const QSet<QString>& TableColumns(const QString& table);
    QString RecordText(const TProviderDef& prov, const TDelta& delta, const TDeltaRow& row) const;
    void BuscarPathProgramaArreglo(std::vector<TDispArg>& args);

    std::unique_ptr<TSqlConnection> FConn;
    TServerSession FSession;
    std::function<TServerSession()> FPendingLogin;
    std::vector<TProviderDef> FProviders;
    QHash<QString, QSet<QString>> FTableColumns;
    TLookupCache FLookups;
    // The list read ahead with the last rows that named one, until it is read or anything is saved.
    struct TReadAhead {
        QString Provider;
        std::vector<QVariant> Values;
        std::optional<TDataPacket> Rows;
    } FAhead;
    bool FLookupCacheOn = true;
    // PostgreSQL writes the history and records the change sets itself (its triggers and the
    // owner's functions); the server does both on SQLite and on databases from before that.
    bool FDatabaseKeeps = false;
    // Whether a deleted record stored again has its history linked (PostgreSQL: from version 9).
    bool FDatabaseLinks = false;
    qint64 FLookupHits = 0;
    // The caller's moment of reads (nested pairs count as one), and whether its first lookup has
    // made sure that what is kept is fresh: the moment's other lookups then ask nothing.
    int FMomentDepth = 0;
    bool FMomentChecked = false;
    // Reads handed over a part at a time, each on a connection of its own; a finished one's
    // connection waits for the next.
    TServerLogin FLogin;
    std::map<int, std::unique_ptr<TRowCursor>> FCursors;
    std::unique_ptr<TSqlConnection> FSpareReader;
    int FLastCursor = 0;
};

}  // namespace Brevalo
