// Saving a list as a spreadsheet file from the form: the file asked for, checked and written whole.
#pragma once
#include "suite/KHojaCalculo.h"

class QWidget;

// The file dialog: a .xlsx or .csv name, or empty when the clerk cancels.
QString PedirArchivoHoja(QWidget* parent, const QString& sugerido);

// Writes the sheet to archivo, never over the open database's files; the file appears whole or
// not at all. Raises the clerk's message when it cannot.
void GuardarHoja(const THoja& hoja, const QString& archivo);
