// The client dataset: rows fetched from a provider, the change log, ApplyUpdates and its conflicts.
#include "platform/db/ClientDataSet.h"
#include "platform/db/Wait.h"
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <limits>

namespace {

// Records of a large read fetched at a time: a few milliseconds of work. An idle turn fetches for
// a slice of time at most, so painting and typing wait no longer than that.
constexpr int kIdleRecords = 2000;
constexpr int kIdleMinRecords = 100;
constexpr int kAllRecords = std::numeric_limits<int>::max();
constexpr qint64 kIdleSliceNs = 15'000'000;

enum TKeyKind : uint8_t { kkInteger, kkFloat, kkText };

// One record's value of one index column, read once for a sort: comparing these never goes back
// to the rows, which lie apart in memory.
struct TKeyCell {
    union {
        int64_t I;
        double D;
        const QChar* T;
    };
    uint32_t Len;
    bool Null;
};

}  // namespace

// Keeps fetched rows in memory, logs edits to them and sends that log to the server as one change
// set. Each loaded or inserted row gets an Id that ties it to its delta row and to the server's
// result. FRecords holds the live rows, with the original in Orig once modified; logged deletes
// move to FDeleted. ApplyUpdates sends the delta, and TakeStored makes the stored values the new
// base. A save with unknown outcome waits in FUnsettled and is settled before the next one.
// Refused rows wait in FUpdateErrors for Conflicts and ResolveConflict.
TClientDataSet::TClientDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TClientDataSet::~TClientDataSet()
{
    CloseForDestroy();
    EndStream(true);
}

void TClientDataSet::SetRemoteServer(TCustomRemoteServer* rs) { FRemoteServer = rs; }

void TClientDataSet::LoadFromPacket(TDataPacket packet)
{
    // The packet is parked in FPending between closing and opening; InternalOpen then takes it
    // instead of asking the server.
    Close();
    FPending = std::move(packet);
    Open();
}

void TClientDataSet::AddFieldDef(const QString& name, TFieldType type, int size)
{
    FDefsToCreate.push_back(TFieldDef{name, type, size});
}

std::vector<TColumnDef> TClientDataSet::ColumnsFromFields() const
{
    std::vector<TColumnDef> cols;
    // Definitions added with AddFieldDef win. Only when there are none are the columns taken from
    // the field objects, and then just the fkData ones, since other kinds have no stored column.
    for (const TFieldDef& d : FDefsToCreate)
        cols.push_back(TColumnDef{d.Name, d.DataType, d.Size});
    if (cols.empty())
        for (TField* f : Fields())
            if (f->FieldKind() == fkData)
                cols.push_back(TColumnDef{f->FieldName(), f->DataType(), f->Size()});
    return cols;
}

void TClientDataSet::CreateDataSet()
{
    const auto cols = ColumnsFromFields();
    if (cols.empty())
        throw EDatabaseError(
            QStringLiteral("%1: no hay definición de campos para crear el conjunto de datos").arg(Name()));
    // A packet with columns but no rows opens the dataset empty, without needing a server.
    LoadFromPacket(TDataPacket(cols));
}

void TClientDataSet::SetIndexFieldNames(const QString& names, const QString& descFields)
{
    if (!Active()) {
        FIndexFieldNames = names;
        FIndexDescFields = descFields;
        return;
    }
    CheckBrowseMode();
    FetchAll();
    const QString oldNames = FIndexFieldNames, oldDesc = FIndexDescFields;
    FIndexFieldNames = names;
    FIndexDescFields = descFields;
    try {
        FIndex = ResolveIndex(FColumns);
    } catch (...) {
        FIndexFieldNames = oldNames;
        FIndexDescFields = oldDesc;
        throw;
    }
    ResyncAt(SortKeeping(CurrentRecNo()));
}

std::vector<TClientDataSet::TIndexKey> TClientDataSet::ResolveIndex(const std::vector<TColumnDef>& columns) const
{
    const auto find = [&](const QString& name) {
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c].Name.compare(name, Qt::CaseInsensitive) == 0)
                return int(c);
        throw EDatabaseError(
            QStringLiteral("%1: no se puede ordenar por «%2», que no es una columna de los datos").arg(Name(), name));
    };
    std::vector<TIndexKey> keys;
    for (const QString& n : FIndexFieldNames.split(u';', Qt::SkipEmptyParts)) {
        const QString name = n.trimmed();
        if (name.isEmpty())
            continue;
        const int col = find(name);
        uint8_t kind = kkInteger;
        switch (columns[size_t(col)].DataType) {
        case ftFloat:
        case ftDateTime: kind = kkFloat; break;
        case ftString:
        case ftMemo: kind = kkText; break;
        case ftBlob:
        case ftGraphic:
        case ftUnknown: throw EDatabaseError(QStringLiteral("%1: no se puede ordenar por «%2»").arg(Name(), name));
        default: break;
        }
        keys.push_back({col, kind, false});
    }
    for (const QString& n : FIndexDescFields.split(u';', Qt::SkipEmptyParts)) {
        const QString name = n.trimmed();
        if (name.isEmpty())
            continue;
        const int col = find(name);
        auto k = std::find_if(keys.begin(), keys.end(), [&](const TIndexKey& x) { return x.Column == col; });
        if (k == keys.end())
            throw EDatabaseError(
                QStringLiteral("%1: «%2» va en orden descendente pero no está entre los campos del orden")
                    .arg(Name(), name));
        k->Descending = true;
    }
    return keys;
}

namespace {

void ReadKey(const TPackedRow& row, const TRowLayout& layout, int col, uint8_t kind, TKeyCell& out)
{
    out.Null = row.IsNull(layout, col);
    out.Len = 0;
    out.I = 0;
    if (out.Null)
        return;
    switch (kind) {
    case kkInteger: out.I = row.IntegerAt(layout, col); break;
    case kkFloat: out.D = row.FloatAt(layout, col); break;
    default: {
        QStringView v;
        row.StringAt(layout, col, v);
        out.T = v.data();
        out.Len = uint32_t(v.size());
    }
    }
}

// Empty first, numbers and dates by value, texts without regard to case and then exactly.
int CompareKeys(const TKeyCell& a, const TKeyCell& b, uint8_t kind)
{
    if (a.Null || b.Null)
        return int(b.Null) - int(a.Null);
    switch (kind) {
    case kkInteger: return a.I < b.I ? -1 : (b.I < a.I ? 1 : 0);
    case kkFloat: return a.D < b.D ? -1 : (b.D < a.D ? 1 : 0);
    default: {
        const QStringView x(a.T, a.Len), y(b.T, b.Len);
        const int folded = x.compare(y, Qt::CaseInsensitive);
        return folded != 0 ? folded : x.compare(y, Qt::CaseSensitive);
    }
    }
}

}  // namespace

int TClientDataSet::CompareRows(const TPackedRow& a, const TPackedRow& b) const
{
    for (const TIndexKey& k : FIndex) {
        TKeyCell x, y;
        ReadKey(a, *FLayout, k.Column, k.Kind, x);
        ReadKey(b, *FLayout, k.Column, k.Kind, y);
        if (const int c = CompareKeys(x, y, k.Kind); c != 0)
            return k.Descending ? -c : c;
    }
    return 0;
}

int TClientDataSet::IndexOfId(int id) const
{
    for (size_t i = 0; i < FRecords.size(); ++i)
        if (FRecords[i].Id == id)
            return int(i);
    return -1;
}

int TClientDataSet::SortKeeping(int recNo)
{
    FOrderStale = false;
    if (FIndex.empty() || FRecords.size() < 2)
        return recNo;
    const size_t n = FRecords.size(), k = FIndex.size();
    std::vector<TKeyCell> keys(n * k);
    for (size_t r = 0; r < n; ++r)
        for (size_t j = 0; j < k; ++j)
            ReadKey(FRecords[r].Row, *FLayout, FIndex[j].Column, FIndex[j].Kind, keys[r * k + j]);
    const auto compare = [&](size_t a, size_t b) {
        for (size_t j = 0; j < k; ++j)
            if (const int c = CompareKeys(keys[a * k + j], keys[b * k + j], FIndex[j].Kind); c != 0)
                return FIndex[j].Descending ? -c : c;
        return 0;
    };
    // Rows the server already sent in order cost one pass.
    size_t r = 1;
    while (r < n && compare(r - 1, r) <= 0)
        ++r;
    if (r == n)
        return recNo;
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = uint32_t(i);
    // Equal keys keep the order they had, so nothing moves without a reason.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
    std::vector<TRecEntry> sorted;
    sorted.reserve(n);
    int moved = recNo;
    for (size_t i = 0; i < n; ++i) {
        if (int(order[i]) == recNo)
            moved = int(i);
        sorted.push_back(std::move(FRecords[order[i]]));
    }
    FRecords = std::move(sorted);
    return moved;
}

int TClientDataSet::PlaceRecord(int recNo)
{
    if (FIndex.empty())
        return recNo;
    if (FOrderStale)
        return SortKeeping(recNo);
    const auto at = FRecords.begin() + recNo;
    const bool afterPrior = recNo == 0 || CompareRows((at - 1)->Row, at->Row) <= 0;
    const bool beforeNext = recNo + 1 == int(FRecords.size()) || CompareRows(at->Row, (at + 1)->Row) <= 0;
    if (afterPrior && beforeNext)
        return recNo;
    TRecEntry e = std::move(*at);
    FRecords.erase(at);
    const auto to =
        std::upper_bound(FRecords.begin(), FRecords.end(), e,
                         [this](const TRecEntry& a, const TRecEntry& b) { return CompareRows(a.Row, b.Row) < 0; });
    const int place = int(to - FRecords.begin());
    FRecords.insert(to, std::move(e));
    return place;
}

TDataPacket TClientDataSet::Fetch()
{
    if (!FRemoteServer)
        throw EDatabaseError(QStringLiteral("%1: falta la conexión con el servidor de aplicaciones").arg(Name()));
    if (ProviderName.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: falta el nombre del proveedor").arg(Name()));
    IAppServer& server = FRemoteServer->GetServer();
    EndStream(true);
    if (PacketRecords <= 0)
        return server.AS_GetRecords(ProviderName, CommandText, FParams);
    // The server reads in the index's order where it can; what arrives is checked all the same.
    int handle = 0, total = -1;
    TDataPacket packet = server.AS_OpenRecords(ProviderName, CommandText, FParams,
                                               FIndexDescFields.trimmed().isEmpty() ? FIndexFieldNames : QString(),
                                               PacketRecords, handle, total);
    if (handle != 0) {
        FStream = handle;
        FStreamTotal = std::max(total, packet.RowCount());
    }
    return packet;
}

namespace {

template <class Compare> bool InOrderFrom(size_t from, size_t n, Compare&& lessOrEqual)
{
    for (size_t r = std::max<size_t>(from, 1); r < n; ++r)
        if (!lessOrEqual(r - 1, r))
            return false;
    return true;
}

}  // namespace

bool TClientDataSet::AppendPacket(int rows, bool sortNow)
{
    if (!FStream)
        return false;
    std::vector<TPackedRow> got;
    bool more = false;
    try {
        more = FRemoteServer->GetServer().AS_GetNextRecords(FStream, rows, got);
    } catch (...) {
        // The read is gone on the server: the records that came stay, the count follows them.
        FStream = 0;
        ScheduleIdleFetch();
        throw;
    }
    const size_t start = FRecords.size();
    for (auto& r : got) {
        TRecEntry e;
        e.Row = std::move(r);
        e.Id = ++FNextId;
        FRecords.push_back(std::move(e));
    }
    if (!more)
        FStream = 0;
    const bool countMoved = !more && int(FRecords.size()) != FStreamTotal;
    const bool ordered = FIndex.empty() || InOrderFrom(start, FRecords.size(), [this](size_t a, size_t b) {
                             return CompareRows(FRecords[a].Row, FRecords[b].Row) <= 0;
                         });
    // The call gathering all of them sorts once, at the end.
    if ((ordered && !countMoved) || FGathering)
        return more;
    // Records that belong before some already here: with all of them, one sort.
    if (!ordered) {
        FGathering = true;
        try {
            FetchRecords(kAllRecords, false);
        } catch (...) {
            FGathering = false;
            throw;
        }
        FGathering = false;
    }
    const bool browsing = Active() && State() == dsBrowse;
    const int cur = CurrentRecNo();
    const int curId = cur >= 0 && size_t(cur) < FRecords.size() ? FRecords[size_t(cur)].Id : 0;
    if (!ordered) {
        if (browsing)
            SortKeeping(-1);
        else
            FOrderStale = true;  // placed with the record being edited, which keeps its number till then
    }
    if (!browsing)
        return FStream != 0;
    if (sortNow) {
        const int back = IndexOfId(curId);
        ResyncAt(back >= 0 ? back : cur);
    } else {
        // Asked for from inside a read of the view: it follows once that is over.
        QTimer::singleShot(0, IdleContext(), [this, curId] {
            if (Active() && State() == dsBrowse) {
                const int back = IndexOfId(curId);
                ResyncAt(back >= 0 ? back : std::min(CurrentRecNo(), int(FRecords.size()) - 1));
            }
        });
    }
    return FStream != 0;
}

bool TClientDataSet::GetNextPacket() { return AppendPacket(kIdleRecords, true); }

void TClientDataSet::FetchAll() { FetchRecords(kAllRecords, true); }

void TClientDataSet::HoldIdleFetch(bool hold)
{
    FIdleHeld = hold;
    if (!hold && FIdleWaiting) {
        FIdleWaiting = false;
        ScheduleIdleFetch();
    }
}

void TClientDataSet::FetchUpTo(int recNo) const { const_cast<TClientDataSet*>(this)->FetchRecords(recNo, false); }

void TClientDataSet::FetchRecords(int recNo, bool sortNow)
{
    auto missing = [&] { return FStream && size_t(recNo) >= FRecords.size(); };
    // Most moves need one packet; a longer fetch is a wait the clerk sees and can stop.
    if (missing())
        AppendPacket(kIdleRecords, sortNow);
    if (!missing())
        return;
    const QString what =
        QStringLiteral("Leyendo los %1 registros que faltan…").arg(FStreamTotal - int(FRecords.size()));
    const TWaitOutcome outcome = WaitFor(what, std::chrono::seconds(kMaxWaitSeconds), [&](int sliceMs) {
        QElapsedTimer slice;
        slice.start();
        while (missing() && slice.elapsed() < sliceMs)
            AppendPacket(kIdleRecords, sortNow);
        return !missing();
    });
    if (outcome != TWaitOutcome::Ready)
        throw EDatabaseError(QStringLiteral("Se dejó de leer los registros que faltan: la operación no se hizo."));
}

void TClientDataSet::EndStream(bool tellServer) noexcept
{
    if (!FStream)
        return;
    const int handle = FStream;
    FStream = 0;
    if (!tellServer || !FRemoteServer || !FRemoteServer->Connected())
        return;
    try {
        FRemoteServer->GetServer().AS_CloseRecords(handle);
    } catch (const Exception&) {
        // A server that cannot end the read ends it with its session.
    }
}

QObject* TClientDataSet::IdleContext()
{
    if (!FIdle)
        FIdle = std::make_unique<QObject>();
    return FIdle.get();
}

void TClientDataSet::ScheduleIdleFetch()
{
    QTimer::singleShot(0, IdleContext(), [this] {
        if (!Active())
            return;
        if (FIdleHeld && FStream) {
            FIdleWaiting = true;
            return;
        }
        if (!FStream) {
            // The read ended short: the view follows the records there are.
            if (State() == dsBrowse)
                ResyncAt(std::min(CurrentRecNo(), int(FRecords.size()) - 1));
            return;
        }
        try {
            QElapsedTimer slice;
            slice.start();
            bool more = true;
            while (more) {
                const int rows = FIdleRecords;
                const qint64 before = slice.nsecsElapsed();
                more = AppendPacket(rows, true);
                const qint64 took = std::max<qint64>(slice.nsecsElapsed() - before, 1);
                // The next packet sized to a quarter of a turn by what this one cost, so that a turn
                // ends within its slice even where a packet of kIdleRecords takes longer.
                FIdleRecords =
                    int(std::clamp<qint64>(qint64(rows) * (kIdleSliceNs / 4) / took, kIdleMinRecords, kIdleRecords));
                if (slice.nsecsElapsed() + took * FIdleRecords / rows > kIdleSliceNs)
                    break;
            }
            if (more)
                ScheduleIdleFetch();
        } catch (const Exception&) {
            // Told when a record beyond is asked for, where the clerk's action can show it.
        }
    });
}

void TClientDataSet::Load(TDataPacket&& packet)
{
    // A name the new columns lack refuses the data before anything is replaced.
    std::vector<TIndexKey> index = ResolveIndex(packet.Columns());
    FIndex = std::move(index);
    FOrderStale = false;
    FColumns = packet.Columns();
    FLayout = packet.SharedLayout();
    std::vector<TPackedRow> rows = packet.TakeRows();
    FRecords.clear();
    FRecords.reserve(rows.size());
    for (auto& r : rows) {
        TRecEntry e;
        e.Row = std::move(r);
        e.Id = ++FNextId;
        FRecords.push_back(std::move(e));
    }
    FDeleted.clear();
    if (FStream)
        FRecords.reserve(size_t(FStreamTotal));
    // A first packet out of the index's order says nothing of where the rest go: all of them then.
    if (FStream && !FIndex.empty() && !InOrderFrom(0, FRecords.size(), [this](size_t a, size_t b) {
            return CompareRows(FRecords[a].Row, FRecords[b].Row) <= 0;
        }))
        FetchRecords(kAllRecords, false);
    SortKeeping(-1);
    LogChanged();
    if (FStream)
        ScheduleIdleFetch();
    std::vector<TFieldDef> defs;
    defs.reserve(FColumns.size());
    for (const auto& c : FColumns)
        defs.push_back(TFieldDef{c.Name, c.DataType, c.Size});
    SetFieldDefs(std::move(defs));
}

void TClientDataSet::InternalOpen()
{
    if (FPending) {
        // Moved out and reset before loading, so a packet serves one opening only; the next Open
        // without a new packet fetches from the server.
        TDataPacket p = std::move(*FPending);
        FPending.reset();
        Load(std::move(p));
        return;
    }
    Load(Fetch());
}

void TClientDataSet::InternalClose()
{
    EndStream(true);
    FIdle.reset();
    FRecords.clear();
    FRecords.shrink_to_fit();
    FDeleted.clear();
    FUpdateErrors.clear();
    FUnsettled.reset();
    LogChanged();
}

void TClientDataSet::InternalRefresh()
{
    if (ChangeCount() > 0)
        throw EDatabaseError(
            QStringLiteral("%1: guarde o cancele los cambios antes de refrescar los datos").arg(Name()));
    if (!FRemoteServer)
        return;  // rows loaded locally have nothing to refresh from
    FIdle.reset();
    Load(Fetch());
}

void TClientDataSet::InternalLoadRecord(int recNo, TRecordBuffer& buf) const
{
    FetchUpTo(recNo);
    const int n = int(FColumns.size());
    buf.Data.resize(size_t(n));
    if (size_t(recNo) >= FRecords.size()) {
        // A read that ended short of its count: empty until the view follows (ScheduleIdleFetch).
        std::fill(buf.Data.begin(), buf.Data.end(), Variant());
        return;
    }
    const TPackedRow& row = FRecords[size_t(recNo)].Row;
    for (int c = 0; c < n; ++c)
        buf.Data[size_t(c)] = row.Value(*FLayout, c);
}

Variant TClientDataSet::InternalCellValue(int recNo, int col) const
{
    FetchUpTo(recNo);
    if (size_t(recNo) >= FRecords.size())
        return Variant();
    return FRecords[size_t(recNo)].Row.Value(*FLayout, col);
}

bool TClientDataSet::InternalCellText(int recNo, int col, QStringView& out, bool& null) const
{
    null = !FRecords[size_t(recNo)].Row.StringAt(*FLayout, col, out);
    return true;
}

Variant TClientDataSet::ColumnValue(int recNo, const QString& column) const
{
    for (size_t c = 0; c < FColumns.size(); ++c)
        if (FColumns[c].Name.compare(column, Qt::CaseInsensitive) == 0) {
            if (recNo < 1 || recNo > int(FRecords.size()))
                throw EDatabaseError(QStringLiteral("%1: no hay un registro %2").arg(Name()).arg(recNo));
            return InternalCellValue(recNo - 1, int(c));
        }
    throw EDatabaseError(QStringLiteral("%1: «%2» no es una columna de los datos").arg(Name(), column));
}

int TClientDataSet::InternalFindRecord(const std::vector<int>& columns, const std::vector<Variant>& keys,
                                       TLocateOptions options, int startAt) const
{
    FetchUpTo(kAllRecords);
    // One text column: compare the stored characters in place, without building values.
    if (columns.size() == 1 && !keys[0].IsNull()
        && (FLayout->Type(columns[0]) == ftString || FLayout->Type(columns[0]) == ftMemo)) {
        const QString key = keys[0].AsString();
        const auto cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const bool partial = options & loPartialKey;
        const int col = columns[0];
        const int n = int(FRecords.size());
        if (key.isEmpty()) {
            for (int r = startAt; r < n; ++r) {
                QStringView v;
                if (FRecords[size_t(r)].Row.StringAt(*FLayout, col, v) && (partial || v.isEmpty()))
                    return r;
            }
            return -1;
        }
        // Most rows differ in length or in the first character: test those cheaply first.
        const char32_t first =
            cs == Qt::CaseInsensitive ? QChar::toCaseFolded(key.at(0).unicode()) : key.at(0).unicode();
        for (int r = startAt; r < n; ++r) {
            QStringView v;
            if (!FRecords[size_t(r)].Row.StringAt(*FLayout, col, v))
                continue;
            if (v.size() < key.size() || (!partial && v.size() != key.size()))
                continue;
            const char32_t c = cs == Qt::CaseInsensitive ? QChar::toCaseFolded(v.at(0).unicode()) : v.at(0).unicode();
            if (c != first)
                continue;
            if (partial ? v.startsWith(key, cs) : v.compare(key, cs) == 0)
                return r;
        }
        return -1;
    }
    return TDataSet::InternalFindRecord(columns, keys, options, startAt);
}

int TClientDataSet::InternalPost(const TRecordBuffer& buf, bool inserting, int insertAt)
{
    // A record takes its place among all of them; records out of order wait for PlaceRecord.
    FetchRecords(kAllRecords, false);
    LogChanged();
    TPackedRow row = TPackedRow::FromValues(*FLayout, buf.Data);
    if (inserting) {
        TRecEntry e;
        e.Row = std::move(row);
        e.Id = ++FNextId;
        e.Status = LogChanges ? usInserted : usUnmodified;
        insertAt = std::clamp(insertAt, 0, int(FRecords.size()));
        FRecords.insert(FRecords.begin() + insertAt, std::move(e));
        return PlaceRecord(insertAt);
    }
    TRecEntry& e = FRecords[size_t(buf.RecNo)];
    if (LogChanges && e.Status == usUnmodified) {
        e.Orig = std::move(e.Row);
        e.Status = usModified;
    }
    e.Row = std::move(row);
    return PlaceRecord(buf.RecNo);
}

void TClientDataSet::InternalDelete(int recNo)
{
    if (FStream) {
        // The rest may sort in before the record: it is found again by its identity.
        const int id = FRecords[size_t(recNo)].Id;
        FetchRecords(kAllRecords, false);
        recNo = IndexOfId(id);
    }
    LogChanged();
    TRecEntry e = std::move(FRecords[size_t(recNo)]);
    FRecords.erase(FRecords.begin() + recNo);
    const bool maybeStored = e.Status == usInserted && SentUnsettled(e.Id);
    LogDelete(std::move(e), recNo, maybeStored);
}

bool TClientDataSet::SentUnsettled(int id) const
{
    return FUnsettled && std::any_of(FUnsettled->Rows.begin(), FUnsettled->Rows.end(), [&](const TDeltaRow& r) {
               return r.RecordId == id;
           });
}

void TClientDataSet::LogDelete(TRecEntry&& e, int at, bool maybeStored)
{
    if (!LogChanges || (e.Status == usInserted && !maybeStored))
        return;
    if (e.Status == usUnmodified || e.Status == usInserted)
        e.Orig = std::move(e.Row);
    e.Row = TPackedRow();
    e.Status = usDeleted;
    e.OrigIndex = at;
    FDeleted.push_back(std::move(e));
}

// Many records in one pass: the rest move once, not once for each record deleted.
void TClientDataSet::InternalDeleteRecords(const std::vector<int>& recNos)
{
    std::vector<int> ids;
    ids.reserve(recNos.size());
    for (int r : recNos)
        ids.push_back(FRecords[size_t(r)].Id);
    // The rest may sort in before the records: they are found again by their identity.
    if (FStream)
        FetchRecords(kAllRecords, false);
    QSet<int> gone(ids.begin(), ids.end());
    QSet<int> unsettled;
    if (FUnsettled)
        for (const TDeltaRow& r : FUnsettled->Rows)
            unsettled.insert(r.RecordId);
    LogChanged();
    size_t kept = 0;
    for (size_t i = 0; i < FRecords.size(); ++i) {
        if (!gone.contains(FRecords[i].Id)) {
            if (kept != i)
                FRecords[kept] = std::move(FRecords[i]);
            ++kept;
            continue;
        }
        // Its place as if deleted one by one from the first: a cancel puts them back in reverse.
        TRecEntry& e = FRecords[i];
        const bool maybeStored = e.Status == usInserted && unsettled.contains(e.Id);
        LogDelete(std::move(e), int(kept), maybeStored);
    }
    FRecords.resize(kept);
}

// Asked after every move by the navigator and the status panel: counted once per change of the log.
int TClientDataSet::ChangeCount() const
{
    // A negative count means it has to be made again. Any code that changes a Status or FDeleted
    // must therefore call LogChanged, or the count goes stale.
    if (FChangeCount < 0) {
        int n = int(FDeleted.size());
        for (const auto& e : FRecords)
            n += e.Status != usUnmodified;
        FChangeCount = n;
    }
    return FChangeCount;
}

TDelta TClientDataSet::GetDelta() const
{
    // Deletes come first, then modifications, then inserts, so a server that works through the
    // rows in order frees a key before an insert uses it again.
    TDelta d;
    d.Columns = FColumns;
    const size_t nc = FColumns.size();
    for (const auto& e : FDeleted) {
        TDeltaRow r;
        r.Kind = ukDelete;
        r.RecordId = e.Id;
        r.OldValues = e.Orig.ToValues(*FLayout);
        d.Rows.push_back(std::move(r));
    }
    for (const auto& e : FRecords) {
        if (e.Status != usModified)
            continue;
        TDeltaRow r;
        r.Kind = ukModify;
        r.RecordId = e.Id;
        r.OldValues = e.Orig.ToValues(*FLayout);
        r.NewValues = e.Row.ToValues(*FLayout);
        // One flag per column: old values (A, 5) and new values (A, 6) give false, true.
        r.Changed.resize(nc);
        for (size_t c = 0; c < nc; ++c)
            r.Changed[c] = !(r.OldValues[c] == r.NewValues[c]);
        d.Rows.push_back(std::move(r));
    }
    for (const auto& e : FRecords) {
        if (e.Status != usInserted)
            continue;
        TDeltaRow r;
        r.Kind = ukInsert;
        r.RecordId = e.Id;
        r.NewValues = e.Row.ToValues(*FLayout);
        // A new row has no old values to compare with, so every column counts as changed and
        // OldValues stays empty.
        r.Changed.assign(nc, true);
        d.Rows.push_back(std::move(r));
    }
    return d;
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    CheckBrowseMode();
    if (ChangeCount() == 0) {
        FUnsettled.reset();
        return 0;
    }
    if (!FRemoteServer)
        throw EDatabaseError(QStringLiteral("%1: falta la conexión con el servidor de aplicaciones").arg(Name()));
    if (BeforeApplyUpdates)
        BeforeApplyUpdates(this);
    if (FUnsettled)
        SettleUnknownApply();
    if (ChangeCount() > 0) {
        TDelta delta = GetDelta();
        delta.ChangeSetId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const TApplyResult result = Send(delta);
        FUpdateErrors.clear();
        for (const auto& r : result.Rows)
            if (!r.Error.isEmpty())
                FUpdateErrors.push_back(r);
        if (result.ErrorCount > 0 || !FUpdateErrors.empty()) {
            QStringList msgs;
            for (const auto& r : FUpdateErrors)
                msgs << r.Error;
            // A failure of the whole save (a full disk at the commit) comes on every row: said once.
            msgs.removeDuplicates();
            if (msgs.isEmpty())
                msgs << QStringLiteral("El servidor no aplicó los cambios");
            if (maxErrors >= 0 && int(FUpdateErrors.size()) > maxErrors)
                throw EDatabaseError(msgs.join(u'\n'));
            return int(FUpdateErrors.size());
        }
        TakeStored(delta, result);
    }
    if (AfterApplyUpdates)
        AfterApplyUpdates(this);
    return 0;
}

TApplyResult TClientDataSet::Send(const TDelta& delta)
{
    try {
        return FRemoteServer->GetServer().AS_ApplyUpdates(ProviderName, delta);
    } catch (const EApplyOutcomeUnknown&) {
        // Kept exactly as sent: the next save sends this same change set first.
        FUnsettled = delta;
        // Thrown on so that ApplyUpdates stops before TakeStored: the rows keep their pending
        // status until the outcome is known.
        throw;
    }
}

void TClientDataSet::SettleUnknownApply()
{
    // The same change set again: the server either finds it stored or stores it now, once.
    TDelta sent = *FUnsettled;
    sent.Resend = true;
    const TApplyResult result = FRemoteServer->GetServer().AS_ApplyUpdates(ProviderName, sent);
    FUnsettled.reset();
    if (result.ErrorCount > 0)
        return;  // never stored: the change log as it stands goes out next and shows the refusal
    TakeStored(sent, result);
    if (!OnApplyNotice)
        return;
    // The clerk was told the outcome was unknown; now it is known.
    if (result.AlreadyApplied)
        OnApplyNotice(this,
                      QStringLiteral("La grabación que se interrumpió sí había quedado guardada en el servidor: "
                                     "esos cambios no se grabaron otra vez."));
    else
        OnApplyNotice(this,
                      QStringLiteral("La grabación que se interrumpió no había quedado guardada en el servidor: "
                                     "se guardó ahora."));
}

void TClientDataSet::TakeStored(const TDelta& sent, const TApplyResult& result)
{
    // Found by identity through an index made once: a save of many records is not a pass over
    // all of them for each one.
    QHash<int, const TDeltaRow*> sentById;
    sentById.reserve(qsizetype(sent.Rows.size()));
    for (auto it = sent.Rows.rbegin(); it != sent.Rows.rend(); ++it)
        sentById.insert(it->RecordId, &*it);  // the first of a repeated identity, as a search finds
    auto sentRow = [&](int id) -> const TDeltaRow* { return sentById.value(id, nullptr); };
    QHash<int, size_t> recordById;
    recordById.reserve(qsizetype(FRecords.size()));
    for (size_t i = FRecords.size(); i-- > 0;)
        recordById.insert(FRecords[i].Id, i);
    // The deletes stored leave the log in one pass at the end.
    QHash<int, size_t> deletedById;
    deletedById.reserve(qsizetype(FDeleted.size()));
    for (size_t i = FDeleted.size(); i-- > 0;)
        deletedById.insert(FDeleted[i].Id, i);
    std::vector<bool> dropped(FDeleted.size(), false);
    auto withKeys = [&](std::vector<Variant> values, const std::vector<Variant>& stored) {
        for (size_t c = 0; c < FColumns.size() && c < values.size() && c < stored.size(); ++c)
            if (FColumns[c].Key)
                values[c] = stored[c];
        return values;
    };
    std::vector<int> touched;
    for (const auto& r : result.Rows) {
        const TDeltaRow* row = sentRow(r.RecordId);
        if (!row)
            continue;
        const auto deleted = deletedById.constFind(r.RecordId);
        const bool isDeleted = deleted != deletedById.constEnd() && !dropped[deleted.value()];
        if (row->Kind == ukDelete) {
            if (isDeleted)
                dropped[deleted.value()] = true;
            continue;
        }
        const std::vector<Variant> stored = r.StoredValues.empty() ? row->NewValues : r.StoredValues;
        if (isDeleted) {
            // Deleted after it was sent: the delete goes out against the row as stored.
            FDeleted[deleted.value()].Orig = TPackedRow::FromValues(*FLayout, stored);
            continue;
        }
        const auto at = recordById.constFind(r.RecordId);
        if (at != recordById.constEnd()) {
            TRecEntry& e = FRecords[at.value()];
            touched.push_back(e.Id);
            const std::vector<Variant> now = e.Row.ToValues(*FLayout);
            if (now == row->NewValues) {
                e.Row = TPackedRow::FromValues(*FLayout, stored);
                e.Orig = TPackedRow();
                e.Status = usUnmodified;
            } else {
                // Changed again since it was sent: what is stored becomes the base of the change.
                e.Row = TPackedRow::FromValues(*FLayout, withKeys(now, stored));
                e.Orig = TPackedRow::FromValues(*FLayout, stored);
                e.Status = usModified;
            }
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < FDeleted.size(); ++i)
        if (!dropped[i]) {
            if (kept != i)
                FDeleted[kept] = std::move(FDeleted[i]);
            ++kept;
        }
    FDeleted.resize(kept);
    LogChanged();
    // What the server stored (a key it gave, a value it rounded) may move a record. One saved
    // record, the usual save, is placed alone rather than by a pass over all of them.
    const bool moves = !FIndex.empty() && !touched.empty();
    if (!Active() || State() != dsBrowse) {
        FOrderStale = FOrderStale || moves;
        return;
    }
    if (!moves) {
        Resync();
        return;
    }
    const int cur = CurrentRecNo();
    const int curId = cur >= 0 && size_t(cur) < FRecords.size() ? FRecords[size_t(cur)].Id : 0;
    if (touched.size() == 1)
        PlaceRecord(IndexOfId(touched[0]));
    else
        SortKeeping(-1);
    const int back = IndexOfId(curId);
    ResyncAt(back >= 0 ? back : cur);
}

void TClientDataSet::MergeChangeLog()
{
    // Accepts the current rows as the base without sending anything. Originals and deleted rows
    // are dropped, so CancelUpdates can no longer bring them back.
    for (auto& e : FRecords) {
        e.Status = usUnmodified;
        e.Orig = TPackedRow();
    }
    FDeleted.clear();
    LogChanged();
    if (Active() && State() == dsBrowse)
        Resync();
}

void TClientDataSet::CancelUpdates()
{
    // Discarded changes are never sent again, whatever became of the cut-off save.
    FUnsettled.reset();
    if (!Active())
        return;
    Cancel();
    const int cur = CurrentRecNo();
    const int curId = cur >= 0 && size_t(cur) < FRecords.size() ? FRecords[size_t(cur)].Id : 0;
    std::vector<TRecEntry> kept;
    kept.reserve(FRecords.size());
    for (auto& e : FRecords) {
        if (e.Status == usInserted)
            continue;
        if (e.Status == usModified) {
            e.Row = std::move(e.Orig);
            e.Orig = TPackedRow();
            e.Status = usUnmodified;
        }
        kept.push_back(std::move(e));
    }
    FRecords = std::move(kept);
    for (auto it = FDeleted.rbegin(); it != FDeleted.rend(); ++it) {
        it->Row = std::move(it->Orig);
        it->Orig = TPackedRow();
        it->Status = usUnmodified;
        const int at = std::clamp(it->OrigIndex, 0, int(FRecords.size()));
        FRecords.insert(FRecords.begin() + at, std::move(*it));
    }
    FDeleted.clear();
    LogChanged();
    SortKeeping(-1);
    const int back = IndexOfId(curId);
    ResyncAt(back >= 0 ? back : cur);
}

void TClientDataSet::RevertRecord()
{
    CheckBrowseMode();
    const int recNo = CurrentRecNo();
    if (recNo < 0)
        return;
    TRecEntry& e = FRecords[size_t(recNo)];
    int back = recNo;
    if (e.Status == usInserted) {
        FRecords.erase(FRecords.begin() + recNo);
    } else if (e.Status == usModified) {
        e.Row = std::move(e.Orig);
        e.Orig = TPackedRow();
        e.Status = usUnmodified;
        back = PlaceRecord(recNo);
    }
    LogChanged();
    ResyncAt(back);
}

std::vector<TConflictRecord> TClientDataSet::Conflicts() const
{
    std::vector<TConflictRecord> list;
    for (const TUpdateResult& u : FUpdateErrors) {
        // Other refusals, such as a row with only an error text, have no stored version to choose
        // against.
        if (!u.Conflict)
            continue;
        TConflictRecord c;
        c.RecordId = u.RecordId;
        c.Gone = u.Gone;
        c.Record = u.Record;
        c.Stored = u.CurrentValues;
        // The row is looked up as it is now, so Mine shows the current values, not those of the
        // refused save. For a delete, Mine stays empty.
        if (auto e =
                std::find_if(FRecords.begin(), FRecords.end(), [&](const TRecEntry& r) { return r.Id == u.RecordId; });
            e != FRecords.end() && e->Status == usModified) {
            c.Kind = ukModify;
            c.Read = e->Orig.ToValues(*FLayout);
            c.Mine = e->Row.ToValues(*FLayout);
        } else if (auto d = std::find_if(FDeleted.begin(), FDeleted.end(),
                                         [&](const TRecEntry& r) { return r.Id == u.RecordId; });
                   d != FDeleted.end()) {
            c.Kind = ukDelete;
            c.Read = d->Orig.ToValues(*FLayout);
        } else {
            continue;  // changed or dropped since the refusal
        }
        // Empty when the row no longer exists on the server; otherwise one value per column, so it
        // can be read by column index.
        c.Stored.resize(c.Gone ? 0 : FColumns.size());
        list.push_back(std::move(c));
    }
    return list;
}

void TClientDataSet::ResolveConflict(int recordId, TConflictResolution how)
{
    CheckBrowseMode();
    auto u = std::find_if(FUpdateErrors.begin(), FUpdateErrors.end(),
                          [&](const TUpdateResult& r) { return r.Conflict && r.RecordId == recordId; });
    if (u == FUpdateErrors.end())
        return;
    const TUpdateResult conflict = *u;
    FUpdateErrors.erase(u);
    const int cur = CurrentRecNo();
    const int curId = cur >= 0 && size_t(cur) < FRecords.size() ? FRecords[size_t(cur)].Id : 0;
    std::vector<Variant> stored = conflict.CurrentValues;
    stored.resize(FColumns.size());
    auto e = std::find_if(FRecords.begin(), FRecords.end(), [&](const TRecEntry& r) { return r.Id == recordId; });
    if (e != FRecords.end() && e->Status == usModified) {
        if (how == crTakeStored) {
            if (conflict.Gone) {
                FRecords.erase(e);
            } else {
                e->Row = TPackedRow::FromValues(*FLayout, stored);
                e->Orig = TPackedRow();
                e->Status = usUnmodified;
            }
        } else if (conflict.Gone) {
            e->Orig = TPackedRow();
            e->Status = usInserted;
        } else {
            // What the clerk changed goes on top of what is stored now; the rest is the other's.
            const std::vector<Variant> read = e->Orig.ToValues(*FLayout);
            std::vector<Variant> mine = e->Row.ToValues(*FLayout);
            for (size_t c = 0; c < mine.size(); ++c)
                if (FColumns[c].Key || mine[c] == read[c])
                    mine[c] = stored[c];
            e->Orig = TPackedRow::FromValues(*FLayout, stored);
            e->Row = TPackedRow::FromValues(*FLayout, mine);
        }
    } else if (auto d =
                   std::find_if(FDeleted.begin(), FDeleted.end(), [&](const TRecEntry& r) { return r.Id == recordId; });
               d != FDeleted.end()) {
        if (conflict.Gone) {
            FDeleted.erase(d);  // gone either way
        } else if (how == crKeepMine) {
            d->Orig = TPackedRow::FromValues(*FLayout, stored);
        } else {
            TRecEntry back = std::move(*d);
            FDeleted.erase(d);
            back.Row = TPackedRow::FromValues(*FLayout, stored);
            back.Orig = TPackedRow();
            back.Status = usUnmodified;
            const int at = std::clamp(back.OrigIndex, 0, int(FRecords.size()));
            FRecords.insert(FRecords.begin() + at, std::move(back));
        }
    }
    LogChanged();
    if (Active() && State() == dsBrowse) {
        SortKeeping(-1);
        const int back = IndexOfId(curId);
        ResyncAt(back >= 0 ? back : cur);
    }
}

TUpdateStatus TClientDataSet::UpdateStatus() const
{
    // A row being inserted is not in FRecords until it is posted, so the current record number
    // cannot tell its status.
    if (State() == dsInsert)
        return usInserted;
    const int recNo = CurrentRecNo();
    // An empty dataset or a position outside the rows reports unmodified rather than reading past
    // the list.
    if (recNo < 0 || size_t(recNo) >= FRecords.size())
        return usUnmodified;
    return TUpdateStatus(FRecords[size_t(recNo)].Status);
}
