// The dataset log: the records a dataset posts and deletes, and the history read from the server.
#include "suite/KDatasetLog.h"
#include "suite/SClientDataSet.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/SysUtils.h"
#include <QSet>
#include <algorithm>

// The link sees only the classic data events, so it tells a post from a cancel by what the
// dataset holds afterwards: an inserted record that was posted adds one record; an edited record
// that was posted reads back with the edited values. A deletion is a browse-mode check followed
// by a dataset change with one record fewer.
class TKDatasetLog::TLogLink : public TDataLink {
public:
    explicit TLogLink(TKDatasetLog* log) : FLog(log) {}

protected:
    // Opening or closing the dataset makes the remembered record and counts meaningless.
    void ActiveChanged() override { Reset(); }

    // Entering edit takes a snapshot of the record, the count and the position. Leaving it only
    // prepares FPending; DataSetChanged decides later whether an entry is written.
    void EditingChanged() override
    {
        TDataSet* ds = DataSet();
        if (Editing()) {
            FEditKind = ds->State() == dsInsert ? lkInsertado : lkModificado;
            FCountBefore = ds->RecordCount();
            FRecNoBefore = ds->RecNo();
            FOriginal = ActiveData();
            FPending = false;
            FInEdit = true;
            return;
        }
        if (!FInEdit || !ds->Active())
            return Reset();
        FInEdit = false;
        // With 5 records counted on entry, a posted insert leaves 6 and a cancelled one 5, so only
        // the first stays pending.
        if (FEditKind == lkInsertado) {
            // The posted record is the current one once the dataset has resynchronised.
            FPending = ds->RecordCount() > FCountBefore;
            FEdited.clear();
        } else {
            // Nothing tells a post from a cancel at this point, so the edited values are kept and
            // compared once the dataset has settled.
            FPending = true;
            FEdited = ActiveData();
        }
        FBrowseCheck = false;
    }

    void CheckBrowseMode() override
    {
        TDataSet* ds = DataSet();
        // Only a browsing dataset with at least one record can lose one to a deletion. The count
        // and position noted here are what DataSetChanged compares with.
        FBrowseCheck = !Editing() && ds->State() == dsBrowse && ds->RecordCount() > 0;
        if (FBrowseCheck) {
            FCountBefore = ds->RecordCount();
            FRecNoBefore = ds->RecNo();
        }
    }

    // Settles a pending edit first, then looks for a deletion. If an edit turned A into B, a post
    // reads back B and is logged, while a cancel reads back A and is not; an edit that changed
    // nothing is not logged either.
    void DataSetChanged() override
    {
        TDataSet* ds = DataSet();
        if (FPending) {
            FPending = false;
            if (FEditKind == lkInsertado)
                FLog->Add(lkInsertado, ds->RecNo());
            else if (FEdited != FOriginal && ActiveData() == FEdited)
                FLog->Add(lkModificado, FRecNoBefore);
        } else if (FBrowseCheck && !Editing() && ds->RecordCount() == FCountBefore - 1) {
            // The record is gone by now, so the entry carries the position noted before the
            // deletion.
            FLog->Add(lkBorrado, FRecNoBefore);
        }
        FBrowseCheck = false;
    }

    // After a move to another record, the next dataset change no longer belongs to the edit or
    // check that was noted.
    void DataSetScrolled(int) override
    {
        FBrowseCheck = false;
        FPending = false;
    }
    // Single field changes need no handling, since the whole record is compared when the edit
    // ends.
    void RecordChanged(TField*) override {}

private:
    std::vector<Variant> ActiveData() const
    {
        const TRecordBuffer* b = DataSet()->ActiveBuffer();
        return b ? b->Data : std::vector<Variant>{};
    }
    void Reset()
    {
        FInEdit = FPending = FBrowseCheck = false;
        FOriginal.clear();
        FEdited.clear();
    }

    TKDatasetLog* FLog;
    TKDatasetLogKind FEditKind = lkModificado;
    std::vector<Variant> FOriginal, FEdited;
    int FCountBefore = 0;
    int FRecNoBefore = -1;
    bool FInEdit = false;
    bool FPending = false;
    bool FBrowseCheck = false;
};

// The link stays on the log's own data source for life; changing the dataset only changes what
// that source points to.
TKDatasetLog::TKDatasetLog(TComponent* AOwner)
    : TComponent(AOwner), FSource(std::make_unique<TDataSource>()), FLink(std::make_unique<TLogLink>(this))
{
    FLink->SetDataSource(FSource.get());
}

TKDatasetLog::~TKDatasetLog()
{
    // Detaching first withdraws the free notification while the source still exists. The link then
    // goes before the source it is attached to, whatever the order of the members.
    SetDataSet(nullptr);
    FLink.reset();
}

TDataSet* TKDatasetLog::DataSet() const { return FSource->DataSet(); }

void TKDatasetLog::SetDataSet(TDataSet* ds)
{
    TDataSet* old = FSource->DataSet();
    // Without this exit, setting the same dataset again would repeat the notification calls for
    // nothing.
    if (ds == old)
        return;
    if (old)
        old->RemoveFreeNotification(this);
    FSource->SetDataSet(ds);
    if (ds)
        ds->FreeNotification(this);
}

// When the watched dataset is freed elsewhere, the source lets go of it and keeps no dangling
// pointer.
void TKDatasetLog::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    if (op == opRemove && c == FSource->DataSet())
        FSource->SetDataSet(nullptr);
}

void TKDatasetLog::Add(TKDatasetLogKind kind, int recNo)
{
    FEntries.push_back({QDateTime::currentDateTime(), kind, recNo});
}

namespace {

const QString kProveedorHistoria = QStringLiteral("DtsPGnAudit");

// Gives the dataset only if it is an open SClientDataSet with a server and a main table; otherwise
// null, which the history readers turn into an empty result.
SClientDataSet* Remoto(TDataSet* ds)
{
    auto* c = dynamic_cast<SClientDataSet*>(ds);
    return c && c->Active() && c->RemoteServer() && !c->SMainTable.isEmpty() ? c : nullptr;
}

bool LeerFecha(const QString& t, TDateTime& dt)
{
    // The format must match the whole text, so a value with no time part fails the first two and
    // is read by the third. On failure dt is left untouched.
    for (const char* f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime q = QDateTime::fromString(t.trimmed(), QString::fromLatin1(f));
        if (q.isValid()) {
            dt = QDateTimeToDateTime(q);
            return true;
        }
    }
    return false;
}

// The stored text as the field's value.
Variant ValorGuardado(TField* f, const QString& t)
{
    // Text that does not parse is kept as text: for an integer field "12" becomes 12, while "12x"
    // stays "12x".
    switch (f->DataType()) {
    case ftDateTime: {
        TDateTime dt;
        return LeerFecha(t, dt) ? Variant(dt) : Variant(t);
    }
    case ftFloat: {
        bool ok = false;
        const double d = t.toDouble(&ok);
        return ok ? Variant(d) : Variant(t);
    }
    case ftSmallint:
    case ftInteger:
    case ftLargeint: {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        return ok ? Variant(int64_t(n)) : Variant(t);
    }
    default: return Variant(t);
    }
}

}  // namespace

// Falls back to the stored text when there is no field or when formatting raises an exception, so
// a history row can still be shown.
QString TKDatasetLog::TextoValor(TField* f, const QString& guardado)
{
    if (guardado.isNull())
        return QString();
    if (!f)
        return guardado;
    try {
        return f->DisplayTextOf(ValorGuardado(f, guardado));
    } catch (const Exception&) {
        return guardado;
    }
}

// Reads audit rows of the dataset's main table, newest first. The condition becomes part of the
// SQL text, so it must be a fixed expression that uses :P_VALOR; the value itself travels as a
// parameter. The column numbers below follow the SELECT list.
std::vector<TKHistoriaFila> TKDatasetLog::Leer(const QString& condicion, const QString& valor) const
{
    SClientDataSet* ds = Remoto(DataSet());
    if (!ds)
        return {};
    TParams params;
    params.CreateParam(ftString, QStringLiteral("P_NOM_TABL"), ptInput).SetAsString(ds->SMainTable);
    params.CreateParam(ftString, QStringLiteral("P_VALOR"), ptInput).SetAsString(valor);
    const TDataPacket p = ds->RemoteServer()->GetServer().AS_GetRecords(
        kProveedorHistoria,
        QStringLiteral("SELECT FEC_AUDI, COD_USUA, ACC_AUDI, NOM_CAMP, VAL_ANTE, VAL_NUEV, LLA_REGI FROM GN_AUDIT "
                       "WHERE NOM_TABL = :P_NOM_TABL AND %1 ORDER BY FEC_AUDI DESC, IDE_AUDI DESC")
            .arg(condicion),
        params);
    std::vector<TKHistoriaFila> filas;
    filas.reserve(size_t(p.RowCount()));
    auto texto = [&](int r, int c) {
        const Variant v = p.Value(r, c);
        // A null column gives a null QString, which TextoValor and HistoriaEliminados test for.
        return v.IsNull() ? QString() : VarToStr(v);
    };
    for (int r = 0; r < p.RowCount(); ++r) {
        TKHistoriaFila f;
        const Variant hora = p.Value(r, 0);
        if (!hora.IsNull())
            f.Hora = DateTimeToQDateTime(hora.AsDateTime());
        f.Usuario = texto(r, 1);
        f.Accion = texto(r, 2).isEmpty() ? QChar() : texto(r, 2).at(0);
        f.Campo = texto(r, 3);
        f.Anterior = texto(r, 4);
        f.Nuevo = texto(r, 5);
        f.Llave = texto(r, 6);
        filas.push_back(std::move(f));
    }
    return filas;
}

// Returns the rows of a key and then those of the keys the record had before. Keys already in
// vistos are not read again, which ends a circular chain and lets the caller skip keys this call
// has covered.
std::vector<TKHistoriaFila> TKDatasetLog::Vida(const QString& llave, QSet<QString>& vistos) const
{
    SClientDataSet* ds = Remoto(DataSet());
    if (!ds)
        return {};
    QString campoLlave;
    for (const auto& c : ds->Columns())
        if (c.Key)
            campoLlave = c.Name.toUpper();
    std::vector<TKHistoriaFila> filas;
    // Each earlier key's life ended before the next began: the chain, read in turn, is in order.
    for (QString k = llave; !k.isEmpty() && !vistos.contains(k);) {
        vistos.insert(k);
        QString anterior;
        for (TKHistoriaFila& f : Leer(QStringLiteral("LLA_REGI = :P_VALOR"), k)) {
            // An 'A' row on the key field records a change of key. It is not listed; its old value
            // is the next key to read. If 30 was once 20, the rows of 30 come first, then those of
            // 20.
            if (f.Accion == u'A' && !campoLlave.isEmpty() && f.Campo.toUpper() == campoLlave) {
                anterior = f.Anterior;
                continue;
            }
            filas.push_back(std::move(f));
        }
        k = anterior;
    }
    return filas;
}

std::vector<TKHistoriaFila> TKDatasetLog::Historia() const
{
    SClientDataSet* ds = Remoto(DataSet());
    // A record still being inserted has no saved history.
    if (!ds || ds->IsEmpty() || ds->State() == dsInsert)
        return {};
    int llave = -1;
    for (size_t c = 0; c < ds->Columns().size(); ++c)
        if (ds->Columns()[c].Key)
            llave = int(c);
    const TRecordBuffer* b = ds->ActiveBuffer();
    if (llave < 0 || !b || size_t(llave) >= b->Data.size() || b->Data[size_t(llave)].IsNull())
        return {};
    QSet<QString> vistos;
    return Vida(VarToStr(b->Data[size_t(llave)]), vistos);
}

// Groups the deletion rows by key, keeps the keys whose old values match every given value, and
// joins their full histories. With no values given, every deleted record matches.
std::vector<TKHistoriaFila>
TKDatasetLog::HistoriaEliminados(const std::vector<std::pair<TField*, QString>>& valores) const
{
    // Deletions are few: their rows come whole and are compared here, value by value, as typed.
    const std::vector<TKHistoriaFila> borrados = Leer(QStringLiteral("ACC_AUDI = :P_VALOR"), QStringLiteral("E"));
    QHash<QString, QHash<QString, QString>> antes;
    for (const TKHistoriaFila& f : borrados)
        antes[f.Llave].insert(f.Campo.toUpper(), f.Anterior);
    auto coincide = [&](const QHash<QString, QString>& campos) {
        for (const auto& [campo, texto] : valores) {
            const QString guardado = campos.value(campo->FieldName().toUpper());
            // A field absent from the deletion rows, or stored as null, cannot match.
            if (guardado.isNull())
                return false;
            const Variant v = ValorGuardado(campo, guardado);
            try {
                switch (campo->DataType()) {
                case ftDateTime:
                    // The whole part of a TDateTime counts days, so 45000.25 matches 45000 and the
                    // time of day is ignored.
                    if (int(v.AsDateTime().Value) != int(StrToDate(texto).Value))
                        return false;
                    break;
                case ftFloat:
                case ftSmallint:
                case ftInteger:
                case ftLargeint: {
                    // The value as the query by example read it.
                    double buscado = 0;
                    if (ReadTypedNumber(texto, buscado) != TTypedNumber::Ok || v.AsFloat() != buscado)
                        return false;
                    break;
                }
                default:
                    if (Trim(VarToStr(v)).compare(Trim(texto), Qt::CaseInsensitive) != 0)
                        return false;
                }
            } catch (const Exception&) {
                // A typed date that cannot be read, or a stored value that will not convert,
                // counts as no match.
                return false;
            }
        }
        return true;
    };
    std::vector<TKHistoriaFila> filas;
    QSet<QString> vistos;
    for (const TKHistoriaFila& f : borrados) {
        // A deletion has a row per field, so the same key turns up repeatedly; vistos lets its
        // history in only once.
        if (vistos.contains(f.Llave) || !coincide(antes.value(f.Llave)))
            continue;
        const auto h = Vida(f.Llave, vistos);
        filas.insert(filas.end(), h.begin(), h.end());
    }
    // Each history is ordered, but their concatenation is not. The stable sort keeps the order in
    // which rows of equal time were read.
    std::stable_sort(filas.begin(), filas.end(),
                     [](const TKHistoriaFila& a, const TKHistoriaFila& b) { return a.Hora > b.Hora; });
    return filas;
}
