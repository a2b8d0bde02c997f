// The parameters' list as a spreadsheet: its columns and its sheet.
#pragma once
#include "suite/KHojaCalculo.h"

class TTeruvoDBgrid;

// The parameters' list: its columns on a grid over QryNmPasal, and the sheet it is written to, by
// the form and by nmpasal-report alike.
void ColumnasNmPasal(TTeruvoDBgrid* grid);
inline QString HojaNmPasal() { return QStringLiteral("Subsidio de alimentación"); }
