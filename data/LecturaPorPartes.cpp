// The parameter records read in parts through the key index.
#include "data/LecturaPorPartes.h"
#include <algorithm>

namespace {

void Parametro(TParams& params, const QString& name, TFieldType type, const Variant& value)
{
    if (!params.FindParam(name))
        params.CreateParam(type, name, ptInput);
    params.ParamByName(name).SetDataType(type);
    params.ParamByName(name).SetAsVariant(value);
}

// The statement's own records, whatever conditions it ends on, as one source to count or to walk.
QStringList Subconsulta(const QString& cabeza, const QStringList& lineas)
{
    QStringList out{cabeza + QStringLiteral(" FROM (")};
    out << lineas << QStringLiteral(") Q");
    return out;
}

}  // namespace

TLecturaPorPartes::TLecturaPorPartes(SClientDataSet* destino, bool sqlite) : FDestino(destino), FSqlite(sqlite)
{
    FCuenta.ProviderName = destino->ProviderName;
    FCuenta.SetRemoteServer(destino->RemoteServer());
}

bool TLecturaPorPartes::Preparar(const QStringList& lineas, const TParams& params)
{
    FLineas = lineas;
    FParams = params;
    FOrden = FDestino->IndexFieldNames().split(u';', Qt::SkipEmptyParts);
    if (!FDestino->IndexDescFields().trimmed().isEmpty())
        FOrden.clear();  // no walk goes down an order
    QStringList blancos;
    bool textos = false;
    for (const QString& campo : FOrden) {
        blancos << campo + QStringLiteral(" IS NULL");
        const TField* f = FDestino->FindField(campo);
        textos = textos || (f && (f->DataType() == ftString || f->DataType() == ftMemo));
        if (f && f->DataType() == ftDateTime && FSqlite)
            blancos
                << campo
                    + QStringLiteral(
                        " NOT GLOB "
                        "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]'");
    }
    if (blancos.isEmpty())
        blancos << QStringLiteral("1 = 0");
    FCuenta.Close();
    FCuenta.SetStatement(Subconsulta(
        QStringLiteral("SELECT COUNT(*) AS TOTAL, COUNT(CASE WHEN %1 THEN 1 END) AS "
                       "BLANCOS, COUNT(DISTINCT %2) AS PRIMEROS")
            .arg(blancos.join(QStringLiteral(" OR ")), FOrden.isEmpty() ? QStringLiteral("1") : FOrden.first()),
        FLineas));
    FCuenta.Params() = FParams;
    FCuenta.Open();
    FTotal = FCuenta.FieldByName(QStringLiteral("TOTAL"))->AsInteger();
    FUnPrimero = FCuenta.FieldByName(QStringLiteral("PRIMEROS"))->AsInteger() <= 1;
    const bool partes =
        FCuenta.FieldByName(QStringLiteral("BLANCOS"))->AsInteger() == 0 && !FOrden.isEmpty() && !textos;
    FCuenta.Close();
    return partes;
}

bool TLecturaPorPartes::operator()(bool primera)
{
    QStringList lines = Subconsulta(QStringLiteral("SELECT *"), FLineas);
    TParams params = FParams;
    if (!primera) {
        if (FDestino->RecordCount() < kParte)
            return false;
        // After the last record read, on the order's columns taken together; the last of them,
        // the record's own key, shows in no field.
        QStringList campos, valores;
        const auto& cols = FDestino->Columns();
        for (qsizetype i = 0; i < FOrden.size(); ++i) {
            const auto col = std::find_if(cols.begin(), cols.end(), [&](const TColumnDef& c) {
                return c.Name.compare(FOrden[i], Qt::CaseInsensitive) == 0;
            });
            campos << FOrden[i];
            valores << QStringLiteral(":P_PARTE_%1").arg(i);
            Parametro(params, QStringLiteral("P_PARTE_%1").arg(i), col == cols.end() ? ftUnknown : col->DataType,
                      FDestino->ColumnValue(FDestino->RecordCount(), FOrden[i]));
        }
        lines << QStringLiteral("WHERE (%1) > (%2)")
                     .arg(campos.join(QStringLiteral(", ")), valores.join(QStringLiteral(", ")));
        // The same first column in every record (one company): the columns between it and the key
        // seek the index from the last record on, where the whole comparison alone would scan it
        // from the start on SQLite, one part after another.
        if (FUnPrimero && FOrden.size() > 2) {
            QStringList medio, desde;
            for (qsizetype i = 1; i + 1 < FOrden.size(); ++i) {
                medio << FOrden[i];
                desde << QStringLiteral(":P_DESDE_%1").arg(i);
                // Copies: creating the new parameter may move the list the old one lives in.
                const TParam& parte = params.ParamByName(QStringLiteral("P_PARTE_%1").arg(i));
                const TFieldType tipo = parte.DataType();
                const Variant valor = parte.Value();
                Parametro(params, QStringLiteral("P_DESDE_%1").arg(i), tipo, valor);
            }
            lines << QStringLiteral("AND (%1) >= (%2)")
                         .arg(medio.join(QStringLiteral(", ")), desde.join(QStringLiteral(", ")));
        }
    }
    lines << QStringLiteral("ORDER BY ") + FOrden.join(QStringLiteral(", ")) << QStringLiteral("LIMIT %1").arg(kParte);
    FDestino->Close();
    FDestino->SetStatement(lines);
    FDestino->Params() = params;
    FDestino->Open();
    return !FDestino->IsEmpty();
}
