// A list as a spreadsheet: .xlsx or .csv, with its titles, numbers as numbers and dates as dates.
// Any grid of the module exports through here, with its own columns and rows.
#pragma once
#include "suite_export.h"
#include <QIODevice>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class TTeruvoDBgrid;

enum class TTipoCelda { Texto, Numero, Fecha };

struct TColumnaHoja {
    QString Titulo;
    TTipoCelda Tipo = TTipoCelda::Texto;
    QString Formato;  // the number format in the .xlsx; empty: plain
};

// One row at a time: fills fila with one value per column and returns true, or false after the
// last. A value is a QString, a double (Numero) or a TDateTime's value as a double (Fecha); a null
// QVariant is an empty cell. Rows come as they are written, once, so no list is held twice.
using TFilasHoja = std::function<bool(std::vector<QVariant>& fila)>;

struct THoja {
    QString Nombre;  // the sheet's name in the .xlsx
    std::vector<TColumnaHoja> Columnas;
    TFilasHoja Filas;
};

// Rows already at hand, for a list that is not a dataset.
SUITE_EXPORT TFilasHoja FilasDe(std::vector<std::vector<QVariant>> filas);

enum class TFormatoHoja { Xlsx, Csv };

// The format a file name asks for by its extension, or none.
SUITE_EXPORT std::optional<TFormatoHoja> FormatoDeArchivo(const QString& archivo);
// The message for a name of neither kind.
SUITE_EXPORT QString ExtensionNoValida(const QString& archivo);

// Writes the sheet to out; the rows written, or -1 when it could not.
SUITE_EXPORT long EscribirHoja(const THoja& hoja, TFormatoHoja formato, QIODevice& out);

// The grid's columns in order with their titles, and its dataset's records walked from the first
// (no rows when it is closed).
SUITE_EXPORT THoja HojaDeGrid(TTeruvoDBgrid* grid, const QString& nombre);
// The grid as shown: its columns in order with their titles, every record of its dataset in the
// dataset's order, walked while the file is written. The current record stays where it was.
SUITE_EXPORT long EscribirGrid(TTeruvoDBgrid* grid, const QString& nombre, TFormatoHoja formato, QIODevice& out);

class QWidget;

// The file dialog: a .xlsx or .csv name, or empty when the clerk cancels.
SUITE_EXPORT QString PedirArchivoHoja(QWidget* parent, const QString& sugerido);

// Writes archivo with escribir (EscribirHoja or EscribirGrid over the device it is given), never
// over the open database's files; the file appears whole or not at all. The rows written; raises
// the clerk's message when it cannot.
SUITE_EXPORT long GuardarHoja(const QString& archivo, const std::function<long(TFormatoHoja, QIODevice&)>& escribir);

// The whole command: the file asked for (sugerido first), written, and the clerk told how many
// records went where. Nothing when the clerk cancels.
SUITE_EXPORT void ExportarHoja(QWidget* parent, const QString& sugerido,
                               const std::function<long(TFormatoHoja, QIODevice&)>& escribir);
