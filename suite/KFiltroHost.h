// The host's filter condition: the text the parameter parser leaves in gStParHpv, joined to the
// form's statement. It is outside input, so it is never spliced into SQL: it is read into a
// condition of its own, and the statement gets only our tokens (the dataset's field names,
// operators, keywords) with every value a bound parameter of its field's type.
//
// What is understood, after the leading AND:
//   FIELD = <> != < <= > >= value        FIELD [NOT] LIKE 'pattern' [ESCAPE 'c']
//   FIELD [NOT] IN (value, ...)          FIELD [NOT] BETWEEN value AND value
//   FIELD IS [NOT] NULL                  NOT, AND, OR and parentheses, in SQL's precedence
// Values: numbers (123, -4, 1500.50, 1e3) for number fields, also quoted ('3'); texts in single
// quotes with '' for a quote; dates in single quotes, 'yyyy-mm-dd' or 'dd/mm/yyyy', optionally
// with a time 'hh:mm[:ss[.zzz]]', optionally after DATE or TIMESTAMP. A date without a time
// names its whole day (FEC_NOVE = '2026-07-15' is any time that day). LIKE compares without
// regard to the case of the letters.
//
// A condition that cannot be used is not an error: the form opens showing no records and tells
// the clerk why once (a host may use its condition to limit what the clerk sees).
#pragma once
#include "suite_export.h"
#include "platform/db/DB.h"
#include "platform/db/Params.h"
#include <QStringList>
#include <vector>

struct TFiltroValor {
    QString Nombre;  // P_FILTRO_1, P_FILTRO_2, ... in the order of the statement
    TFieldType Tipo = ftUnknown;
    Variant Valor;
};

struct SUITE_EXPORT TFiltroHost {
    QString Texto;  // the condition as handed over
    QString Sql;    // our condition, without the leading AND; empty when blank or unusable
    QString Forma;  // the condition written again as a host would, values as literals
    std::vector<TFiltroValor> Valores;
    QString Motivo;  // which part could not be used, and why; empty when usable

    bool Vacio() const;  // blank: nothing to apply
    bool Usable() const { return Motivo.isEmpty(); }
    QString Aviso() const;  // the clerk's message when unusable
};

// Most values one condition may carry, and deepest nesting of parentheses and NOT.
inline constexpr int kFiltroMaxValores = 1000;
inline constexpr int kFiltroMaxAnidamiento = 32;
inline constexpr int kFiltroMaxLargo = 32767;

// Reads the condition against the data fields of ds (persistent fields, else the field
// definitions of its last opening). Never raises for what the text says.
SUITE_EXPORT TFiltroHost CompilarFiltroHost(const QString& texto, const TDataSet& ds);

// Appends the condition as one line joined with AND (WHERE when the lines have no condition yet),
// parenthesised whole, and binds its values; an unusable condition appends a constant false
// condition instead. Parameters of an earlier condition are dropped.
SUITE_EXPORT void AplicarFiltroHost(const TFiltroHost& filtro, QStringList& lines, bool hasWhere, TParams& params);
