// Saving a list as a spreadsheet file from the form: the file asked for, checked and written whole.
#pragma once
#include "suite/KHojaCalculo.h"

class QWidget;
class TTeruvoDBgrid;

// The parameters' list: its columns on a grid over QryNmPasal, and the sheet it is written to, by
// the form and by nmpasal-report alike.
void ColumnasNmPasal(TTeruvoDBgrid* grid);
inline QString HojaNmPasal() { return QStringLiteral("Subsidio de alimentación"); }

// The file dialog: a .xlsx or .csv name, or empty when the clerk cancels.
QString PedirArchivoHoja(QWidget* parent, const QString& sugerido);

// Writes archivo with escribir (EscribirHoja or EscribirGrid over the device it is given), never
// over the open database's files; the file appears whole or not at all. The rows written; raises
// the clerk's message when it cannot.
long GuardarHoja(const QString& archivo, const std::function<long(TFormatoHoja, QIODevice&)>& escribir);

// The whole command: the file asked for (sugerido first), written, and the clerk told how many
// records went where. Nothing when the clerk cancels.
void ExportarHoja(QWidget* parent, const QString& sugerido,
                  const std::function<long(TFormatoHoja, QIODevice&)>& escribir);
