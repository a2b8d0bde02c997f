// The host's filter condition: the text the parameter parser leaves in gStParHpv, joined to the
// form's statement. It is outside input, so it is never spliced into SQL: it must be
// "AND FIELD OP VALUE", repeated, with OP one of = <> < <= > >= LIKE and VALUE a literal (a
// number, or a text in single quotes with '' for a quote); each FIELD must be a data field of
// the dataset, and each VALUE travels as a bound parameter of the field's type.
#pragma once
#include "db/DB.h"
#include "db/Params.h"
#include <QStringList>
#include <vector>

struct TFiltroCondicion {
    QString Campo;     // as the dataset names it
    QString Operador;  // = <> < <= > >= LIKE
    TFieldType Tipo = ftUnknown;
    Variant Valor;
};

// Blank text: no conditions. Anything else outside the grammar raises EDatabaseError naming the
// text and what is wrong with it.
std::vector<TFiltroCondicion> CompilarFiltroHost(const QString& texto, const TDataSet& ds);

// Appends one line per condition ("AND COD_SEDE = :P_FILTRO_1"; the first one "WHERE" when the
// lines have no condition yet) and sets the parameters P_FILTRO_1, P_FILTRO_2, ...
void AplicarFiltroHost(const std::vector<TFiltroCondicion>& condiciones, QStringList& lines, bool hasWhere,
                       TParams& params);
