// A list as a spreadsheet: .xlsx or .csv, with its titles, numbers as numbers and dates as dates.
// Any grid of the module exports through here, with its own columns and rows.
#pragma once
#include "suite_export.h"
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

class TTeruvoDBgrid;

enum class TTipoCelda { Texto, Numero, Fecha };

struct TColumnaHoja {
    QString Titulo;
    TTipoCelda Tipo = TTipoCelda::Texto;
    QString Formato;  // the number format in the .xlsx; empty: plain
};

// The cells: a QString, a double (Numero) or a TDateTime's value as a double (Fecha); a null
// QVariant is an empty cell.
struct THoja {
    QString Nombre;  // the sheet's name in the .xlsx
    std::vector<TColumnaHoja> Columnas;
    std::vector<std::vector<QVariant>> Filas;
};

enum class TFormatoHoja { Xlsx, Csv };

// The format a file name asks for by its extension, or none.
SUITE_EXPORT std::optional<TFormatoHoja> FormatoDeArchivo(const QString& archivo);
// The message for a name of neither kind.
SUITE_EXPORT QString ExtensionNoValida(const QString& archivo);

// The grid as shown: its columns in order with their titles, every record of its dataset in the
// dataset's order. The current record stays where it was.
SUITE_EXPORT THoja HojaDeGrid(TTeruvoDBgrid* grid, const QString& nombre);

// Writes the sheet to out. False when it could not.
SUITE_EXPORT bool EscribirHoja(const THoja& hoja, TFormatoHoja formato, QIODevice& out);
