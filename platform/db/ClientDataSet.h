// The client dataset: an in-memory dataset fed by a provider that sends back its change log.
#pragma once
#include "platform_export.h"
#include "platform/db/DB.h"
#include "platform/db/Params.h"
#include "platform/db/Provider.h"
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

// A change the server refused because the stored record changed or went since it was read.
struct TConflictRecord {
    int RecordId = 0;
    TUpdateKind Kind = ukModify;              // the clerk's change: modify or delete
    bool Gone = false;                        // another user deleted the record
    QString Record;                           // how the server names it
    std::vector<Variant> Read, Mine, Stored;  // column order; Mine empty for a delete, Stored for Gone
};
enum TConflictResolution { crKeepMine, crTakeStored };

// A dataset that holds its records in memory, fetched from a provider of the application server
// (or loaded from a packet), with a change log that ApplyUpdates sends back to that provider.
class PLATFORM_EXPORT TClientDataSet : public TDataSet {
public:
    explicit TClientDataSet(TComponent* AOwner = nullptr);
    ~TClientDataSet() override;

    QString ProviderName;
    QString CommandText;
    bool StoreDefs = false;
    bool LogChanges = true;
    TParams& Params() { return FParams; }
    const TParams& Params() const { return FParams; }
    TCustomRemoteServer* RemoteServer() const { return FRemoteServer; }
    // Records asked of the provider in the packet that opens the dataset: -1 (the default) all of
    // them. More than 0 on a large read: the dataset opens on the first packet, in its index's
    // order, knowing how many records there are; the rest arrive while the program is idle, or as
    // soon as something asks for a record beyond, and anything that searches, sorts or changes
    // records has them all first.
    int PacketRecords = -1;
    // Records still to come from the provider.
    bool FetchingRecords() const { return FStream != 0; }
    // Fetches one more packet; false when none was left.
    bool GetNextPacket();
    // Fetches every record still to come.
    void FetchAll();
    // Held, the records still to come stop arriving while the program is idle (something reads
    // the same records elsewhere and they need not all be kept); let go, they follow again. A
    // record asked for beyond is still fetched.
    void HoldIdleFetch(bool hold);
    void SetRemoteServer(TCustomRemoteServer* rs);

    // The order of the records: column names separated by ';', those also named in descFields
    // from the greatest down; empty keeps the order the provider sent. Empty values come first
    // (last where descending), numbers and dates go by value, texts without regard to case and then
    // exactly; records equal in every field keep the order they had. A record that is inserted or
    // changed takes its place when it is posted; while it is being inserted it stays where it was
    // begun. Set on an open dataset, the records are ordered at once and the current one stays.
    const QString& IndexFieldNames() const { return FIndexFieldNames; }
    const QString& IndexDescFields() const { return FIndexDescFields; }
    void SetIndexFieldNames(const QString& names, const QString& descFields = QString());

    // Opens on the given rows instead of asking a provider.
    void LoadFromPacket(TDataPacket packet);
    // Opens empty, with the columns of the persistent fields or of AddFieldDef.
    void AddFieldDef(const QString& name, TFieldType type, int size = 0);
    void CreateDataSet();

    int ChangeCount() const;
    TDelta GetDelta() const;
    // Sends the change log to the provider. When the provider refuses any change nothing is
    // written, the log stays as it is and the refusal is raised as EDatabaseError.
    int ApplyUpdates(int maxErrors = 0);
    void CancelUpdates();
    void RevertRecord();
    void MergeChangeLog();
    TUpdateStatus UpdateStatus() const;
    const std::vector<TUpdateResult>& UpdateErrors() const { return FUpdateErrors; }
    const std::vector<TColumnDef>& Columns() const { return FColumns; }
    // The value in a column of record recNo (from 1, in the dataset's order), whether a field
    // shows the column or not; a name that is no column raises.
    Variant ColumnValue(int recNo, const QString& column) const;
    // The records of the last refused apply that met a changed or deleted stored record.
    std::vector<TConflictRecord> Conflicts() const;
    // Keep: the stored record becomes the base of the change and only the fields the clerk changed
    // go on top (a record deleted meanwhile goes back as a new one; a delete goes out against the
    // stored record). Take: the change is dropped and the record shows as stored.
    void ResolveConflict(int recordId, TConflictResolution how);

    TDataSetNotifyEvent BeforeApplyUpdates, AfterApplyUpdates;
    // Told when a save finds that the change set of an earlier, cut-off save had been stored.
    std::function<void(TClientDataSet*, const QString&)> OnApplyNotice;
    // An apply whose outcome is unknown waits here until the next ApplyUpdates settles it.
    bool ApplyOutcomeUnknown() const { return FUnsettled.has_value(); }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    int InternalRecordCount() const override { return FStream ? FStreamTotal : int(FRecords.size()); }
    void InternalLoadRecord(int recNo, TRecordBuffer& buf) const override;
    int InternalPost(const TRecordBuffer& buf, bool inserting, int insertAt) override;
    void InternalDelete(int recNo) override;
    void InternalDeleteRecords(const std::vector<int>& recNos) override;
    void InternalRefresh() override;
    int InternalColumnCount() const override { return int(FColumns.size()); }
    QString InternalColumnName(int col) const override { return FColumns[size_t(col)].Name; }
    int InternalFindRecord(const std::vector<int>& columns, const std::vector<Variant>& keys, TLocateOptions options,
                           int startAt) const override;
    Variant InternalCellValue(int recNo, int col) const override;
    bool InternalCellText(int recNo, int col, QStringView& out, bool& null) const override;

private:
    struct TRecEntry {
        TPackedRow Row;
        TPackedRow Orig;  // as fetched, while the record is modified or deleted
        int Id = 0;
        uint8_t Status = usUnmodified;
        int OrigIndex = 0;  // position of a deleted record, to put it back on cancel
    };
    TDataPacket Fetch();
    // Appends a packet of the open read; false when it was the last. sortNow: records out of the
    // index's order are put in place at once (and the view resynchronised in browse mode);
    // otherwise they are marked for the next placing.
    bool AppendPacket(int rows, bool sortNow);
    void EndStream(bool tellServer) noexcept;
    // The records up to recNo (all of them for the largest int); sortNow as for AppendPacket.
    void FetchRecords(int recNo, bool sortNow);
    // The same for the reads that go one record at a time.
    void FetchUpTo(int recNo) const;
    void ScheduleIdleFetch();
    QObject* IdleContext();
    TApplyResult Send(const TDelta& delta);
    // Takes what the server stored for a change set; changes made since stay in the log.
    void TakeStored(const TDelta& sent, const TApplyResult& result);
    void SettleUnknownApply();
    void Load(TDataPacket&& packet);
    std::vector<TColumnDef> ColumnsFromFields() const;

    struct TIndexKey {
        int Column;
        uint8_t Kind;  // how its values compare
        bool Descending;
    };
    std::vector<TIndexKey> ResolveIndex(const std::vector<TColumnDef>& columns) const;
    int CompareRows(const TPackedRow& a, const TPackedRow& b) const;
    // Sorts the records by the index and returns where the record at recNo went (recNo itself
    // when it is out of range or nothing moved).
    int SortKeeping(int recNo);
    // Moves the changed record at recNo to its place and returns where it went.
    int PlaceRecord(int recNo);
    int IndexOfId(int id) const;
    // A record taken out of the records goes to the log of deletes (at: its place then, where a
    // cancel puts it back), unless it was never stored.
    void LogDelete(TRecEntry&& e, int at, bool maybeStored);
    // An insert of a cut-off save may be stored: its delete has to go out too.
    bool SentUnsettled(int id) const;

    TParams FParams;
    TComponentPtr<TCustomRemoteServer> FRemoteServer;
    std::optional<TDataPacket> FPending;
    std::vector<TFieldDef> FDefsToCreate;
    std::vector<TColumnDef> FColumns;
    std::shared_ptr<const TRowLayout> FLayout;
    std::vector<TRecEntry> FRecords;
    std::vector<TRecEntry> FDeleted;
    std::vector<TUpdateResult> FUpdateErrors;
    std::optional<TDelta> FUnsettled;  // sent, outcome unknown
    int FNextId = 0;
    QString FIndexFieldNames, FIndexDescFields;
    std::vector<TIndexKey> FIndex;  // resolved against the columns at every load
    bool FOrderStale = false;       // rows changed in place while a record was being edited
    // The log's size, counted on demand. Whatever changes a status, adds or drops an entry calls
    // LogChanged before anything can ask again (events, Resync).
    mutable int FChangeCount = -1;
    // The provider's open read while records are still to come, and how many there are in all.
    int FStream = 0;
    int FStreamTotal = 0;
    bool FGathering = false;  // fetching the rest to sort them all once
    bool FIdleHeld = false, FIdleWaiting = false;
    std::unique_ptr<QObject> FIdle;  // the idle-time fetches' context: deleting it cancels them
    int FIdleRecords = 500;          // an idle turn's packet, sized by what the last one cost
    void LogChanged() { FChangeCount = -1; }
};
