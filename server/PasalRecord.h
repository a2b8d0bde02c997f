// The parameter record's columns, in the dataset's order: what the table NM_PASAL holds and how the
// client shows it. The dataset's fields, the grid's columns, the demo rows and the tests'
// expectations come from this one table; the stored schema comes from the migrations, so a new
// column is a migration plus its line here. Header only: the schema and the data module both read
// it, neither links the other.
#pragma once
#include "platform/db/DB.h"
#include <QString>
#include <QByteArray>
#include <QStringList>
#include <QStringView>
#include <array>

namespace Brevalo {

// Where the grid shows a column: in sight, among the hidden ones at its left, or not at all.
enum TGridPlace { gpShown, gpHidden, gpNone };

// One column, as QSqlField describes one: name, type, size (characters of a text; 0 otherwise),
// display label, and the rest of what the dataset and the grid need.
struct TRecordColumn {
    const char* Name;
    TFieldType Type;
    int Size = 0;
    const char* Label = "";
    TFieldKind Kind = fkData;
    bool Fixed = false;            // a fixed-width flag
    const char* Lookup = nullptr;  // a code: the lookup table that names it
    TGridPlace Grid = gpShown;
    const char* GridAfter = nullptr;  // the grid shows it right after this column, else in this order
    const char* DisplayFormat = nullptr;

    QString FieldName() const { return QString::fromLatin1(Name); }
    QString DisplayLabel() const { return QString::fromUtf8(Label); }
    bool IsStored() const { return Kind == fkData; }
};

// The columns of one record, as QSqlRecord holds a row's fields.
template <size_t N> class TRecordDef {
public:
    constexpr explicit TRecordDef(const std::array<TRecordColumn, N>& columns) : FColumns(columns) {}
    constexpr int Count() const { return int(N); }
    constexpr const TRecordColumn& Field(int i) const { return FColumns[size_t(i)]; }
    int IndexOf(QStringView name) const
    {
        for (size_t i = 0; i < N; ++i)
            if (name.compare(QLatin1String(FColumns[i].Name), Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }
    constexpr auto begin() const { return FColumns.begin(); }
    constexpr auto end() const { return FColumns.end(); }

private:
    std::array<TRecordColumn, N> FColumns;
};

// Calculated descriptions are filled on every calculation pass and never stored; the company's
// name is looked up in the master form's company list. RMT_PASA travels with the record unseen.
inline constexpr TRecordDef kPasalRecord{std::to_array<TRecordColumn>({
    {"ACT_USUA", ftString, 8, "Usuario", fkData, false, nullptr, gpHidden},
    {"ACT_HORA", ftDateTime, 0, "Fecha", fkData, false, nullptr, gpHidden},
    {"ACT_ESTA", ftString, 1, "Estado", fkData, true, nullptr, gpHidden},
    {"COD_EMPR", ftSmallint, 0, "Cód. Empresa", fkData, false, "GN_EMPRE", gpHidden},
    {"DtfNmbEmpresa", ftString, 80, "Nombre Empresa", fkLookup, false, nullptr, gpHidden},
    {"COD_GRUN", ftSmallint, 0, "Cód. Grupo de Nómina", fkData, false, "NM_GRUNO"},
    {"DtfNmbGrupoNomina", ftString, 40, "Grupo de Nómina", fkCalculated},
    {"COD_SEDE", ftSmallint, 0, "Cód. Sede", fkData, false, "NM_SEDES"},
    {"DtfNmbSede", ftString, 40, "Sede", fkCalculated},
    {"VAL_SREM", ftString, 1, "Valida Sitio de Residencia del Empleado?", fkData, true},
    {"PAI_SREM", ftSmallint, 0, "Cód. País Residencia Empleado", fkData, false, "GN_PAISE"},
    {"DtfNmbPaisResidenciaEmpleado", ftString, 40, "País Residencia Empleado", fkCalculated},
    {"DTO_SREM", ftSmallint, 0, "Cód. Dpto. Residencia Empleado", fkData, false, "GN_DIVIP"},
    {"DtfNmbDptoResidenciaEmpleado", ftString, 40, "Dpto. Residencia Empleado", fkCalculated},
    {"MPI_SREM", ftSmallint, 0, "Cód. Mpio. Residencia Empleado", fkData, false, "GN_DIVIP"},
    {"DtfNmbMpioResidenciaEmpleado", ftString, 40, "Mpio. Residencia Empleado", fkCalculated},
    {"VAL_SRFA", ftString, 1, "Valida Sitio Residencia Familiares?", fkData, true},
    {"PAI_SRFA", ftSmallint, 0, "Cód. País Residencia Familiares", fkData, false, "GN_PAISE"},
    {"DtfNmbPaisResidenciaFamiliar", ftString, 40, "País Residencia Familiares", fkCalculated},
    {"DTO_SRFA", ftSmallint, 0, "Cód. Dpto. Residencia Familiares", fkData, false, "GN_DIVIP"},
    {"DtfNmbDptoResidenciaFamiliar", ftString, 40, "Dpto. Residencia Familiares", fkCalculated},
    {"MPI_SRFA", ftSmallint, 0, "Cód. Mpio. Residencia Familiares.", fkData, false, "GN_DIVIP"},
    {"DtfNmbMpioResidenciaFamiliar", ftString, 40, "Mpio. Residencia Familiares", fkCalculated},
    {"VAL_NOVE", ftString, 1, "Valida Novedad?", fkData, true},
    {"COD_MODD", ftString, 6, "Cód. Modalidad Día", fkData, false, "NM_MODDI"},
    {"DtfNmbModalidadDia", ftString, 50, "Modalidad Día", fkCalculated},
    {"VAL_SUBS", ftFloat, 0, "Valor Subsidio", fkData, false, nullptr, gpShown, nullptr, "$ #,##0.00"},
    {"COD_CONC", ftSmallint, 0, "Cód. Concepto", fkData, false, "NM_CONCE"},
    {"DtfNmbConcepto", ftString, 40, "Concepto", fkCalculated},
    // The grid keeps the novelty date beside the group and site it dates.
    {"FEC_NOVE", ftDateTime, 0, "Fecha de Novedad", fkData, false, nullptr, gpShown, "DtfNmbSede"},
    {"RMT_PASA", ftSmallint, 0, "Consecutivo", fkData, false, nullptr, gpNone},
})};

// The grid's columns in its order: the record's order, each column with a GridAfter moved behind
// the one it names; those the grid does not show left out.
inline QStringList PasalGridColumns()
{
    QStringList out;
    auto place = [&](auto& self, const TRecordColumn& c) -> void {
        if (c.Grid != gpNone)
            out << c.FieldName();
        for (const TRecordColumn& next : kPasalRecord)
            if (next.GridAfter && qstrcmp(next.GridAfter, c.Name) == 0)
                self(self, next);
    };
    for (const TRecordColumn& c : kPasalRecord)
        if (!c.GridAfter)
            place(place, c);
    return out;
}

}  // namespace Brevalo
