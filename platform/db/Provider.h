// The provider interface between client datasets and an application server: reads, change sets, results.
#pragma once
#include "platform_export.h"
#include "platform/db/DataPacket.h"
#include "platform/db/Params.h"
#include "platform/sysutils/Classes.h"
#include <QStringList>

enum TUpdateKind { ukModify, ukInsert, ukDelete };

// One change of the client's change log, as the provider receives it.
struct TDeltaRow {
    TUpdateKind Kind = ukModify;
    int RecordId = 0;                // the client's identity of the record, echoed back
    std::vector<Variant> OldValues;  // as fetched (modify, delete); column order
    std::vector<Variant> NewValues;  // as edited (modify, insert); column order
    std::vector<bool> Changed;       // per column: the client wrote it (modify)
};

struct TDelta {
    std::vector<TColumnDef> Columns;
    std::vector<TDeltaRow> Rows;
    // Names this change set: the provider records it with the change, so a change set sent again
    // after an unknown outcome is never written twice.
    QString ChangeSetId;
    // Sent again because an earlier send's outcome is unknown: it may be stored already.
    bool Resend = false;
};

struct TUpdateResult {
    int RecordId = 0;
    QString Error;                      // empty when the row was applied
    std::vector<Variant> StoredValues;  // the row as stored (generated keys filled), column order
    // Refused because the stored row is no longer as it was read: what it holds now, in column
    // order, or Gone when another user deleted it.
    bool Conflict = false;
    bool Gone = false;
    std::vector<Variant> CurrentValues;
    QString Record;  // how the server names the record: " (Empresa 1, …)"
};

// A provider applies a whole delta in one transaction: when any row fails nothing is written and
// every row's result is reported, so the client keeps its change log.
struct TApplyResult {
    std::vector<TUpdateResult> Rows;
    int ErrorCount = 0;
    bool AlreadyApplied = false;  // the change set had been stored before; nothing written now
};

// The apply reached the provider but its answer did not come back: it may or may not be stored.
// Sending the same change set again is safe; the provider tells whether it was stored.
NMPASAL_EXCEPTION(EApplyOutcomeUnknown, EDatabaseError)

// The application server as a client dataset sees it.
class PLATFORM_EXPORT IAppServer {
public:
    virtual ~IAppServer() = default;
    virtual QStringList AS_GetProviderNames() = 0;
    // Runs the statement with the parameters bound and returns its columns and rows.
    virtual TDataPacket AS_GetRecords(const QString& provider, const QString& commandText, const TParams& params) = 0;
    // A large read a part at a time: its rows in the order named (column names separated by ';'),
    // the first rows of them in the packet and, while more remain, a handle for AS_GetNextRecords
    // and the count of all of them, taken with the rows. A server that reads whole returns every
    // row and handle 0; so does this one.
    virtual TDataPacket AS_OpenRecords(const QString& provider, const QString& commandText, const TParams& params,
                                       const QString& /*order*/, int /*rows*/, int& handle, int& total)
    {
        handle = 0;
        total = -1;
        return AS_GetRecords(provider, commandText, params);
    }
    // Up to rows more rows of an open read, appended to into; false once the read has ended, and
    // the handle with it.
    virtual bool AS_GetNextRecords(int /*handle*/, int /*rows*/, std::vector<TPackedRow>& /*into*/) { return false; }
    // Ends an open read before its last row.
    virtual void AS_CloseRecords(int /*handle*/) {}
    virtual TApplyResult AS_ApplyUpdates(const QString& provider, const TDelta& delta) = 0;
    // True when another session saved parameter records since the previous call; never for this
    // server's own saves. Cheap enough for a form to ask every few seconds.
    virtual bool AS_OthersSaved() { return false; }
    // The reads between these two belong to one moment (one record's descriptions, one export):
    // a server that keeps names may make sure once, at the moment's first read, that they are the
    // stored ones, and give the moment's other reads from memory without asking again. Pairs nest;
    // the outermost one bounds the moment. Never raises.
    virtual void AS_BeginReadMoment() noexcept {}
    virtual void AS_EndReadMoment() noexcept {}
};

// A component that hands out the application server (the suite's connection is one).
class PLATFORM_EXPORT TCustomRemoteServer : public TComponent {
public:
    using TComponent::TComponent;
    // Connects when needed; raises a clear error when it cannot.
    virtual IAppServer& GetServer() = 0;
    virtual bool Connected() const = 0;
};

// One moment's reads on a connection, from construction to destruction. A connection that is not
// connected yet makes no moment: its first read connects it, and each read then checks on its own.
class TReadMoment {
public:
    explicit TReadMoment(TCustomRemoteServer* connection)
        : FServer(connection && connection->Connected() ? &connection->GetServer() : nullptr)
    {
        if (FServer)
            FServer->AS_BeginReadMoment();
    }
    ~TReadMoment()
    {
        if (FServer)
            FServer->AS_EndReadMoment();
    }
    TReadMoment(const TReadMoment&) = delete;
    TReadMoment& operator=(const TReadMoment&) = delete;

private:
    IAppServer* FServer;
};
