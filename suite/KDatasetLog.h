// The dataset log and the history rows it reads.
#pragma once
#include "suite_export.h"
#include "platform/db/DB.h"
#include <QDateTime>
#include <QSet>
#include <memory>
#include <vector>

enum TKDatasetLogKind { lkInsertado, lkModificado, lkBorrado };

struct TKDatasetLogEntry {
    QDateTime Hora;
    TKDatasetLogKind Tipo = lkModificado;
    int RecNo = -1;  // 1-based, as RecNo gives it; for a deletion, where the record stood
    bool Posted() const { return Tipo != lkBorrado; }
};

// One change of one field, as the server's history keeps it (values as stored text).
struct TKHistoriaFila {
    QDateTime Hora;
    QString Usuario;
    QChar Accion;  // A added, M modified, E deleted
    QString Campo;
    QString Anterior, Nuevo;
    QString Llave;
};

// A log of the records that its dataset posts and deletes. It watches the dataset as a data-aware
// control does, through a data link of its own, so the dataset's events stay the module's and
// nothing the dataset does changes.
class SUITE_EXPORT TKDatasetLog : public TComponent {
public:
    explicit TKDatasetLog(TComponent* AOwner = nullptr);
    ~TKDatasetLog() override;

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* ds);

    const std::vector<TKDatasetLogEntry>& Entries() const { return FEntries; }
    int Count() const { return int(FEntries.size()); }
    void Clear() { FEntries.clear(); }

    // The history the server keeps of every saved change of the current record of the dataset's
    // table, newest first; empty for a record never saved.
    std::vector<TKHistoriaFila> Historia() const;
    // The history of the deleted records whose fields, when they were deleted, held these values
    // (field and text as the clerk types it), newest first.
    std::vector<TKHistoriaFila> HistoriaEliminados(const std::vector<std::pair<TField*, QString>>& valores) const;
    // A stored history value as the field shows it.
    static QString TextoValor(TField* f, const QString& guardado);

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    class TLogLink;
    friend class TLogLink;
    void Add(TKDatasetLogKind kind, int recNo);
    std::vector<TKHistoriaFila> Leer(const QString& condicion, const QString& valor) const;
    // One record's rows, newest first, followed by those of the deleted record it was stored
    // again from, and so on back; the link rows themselves are left out.
    std::vector<TKHistoriaFila> Vida(const QString& llave, QSet<QString>& vistos) const;

    std::unique_ptr<TDataSource> FSource;
    std::unique_ptr<TLogLink> FLink;
    std::vector<TKDatasetLogEntry> FEntries;
};
