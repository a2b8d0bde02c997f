// nmpasal-actualizar: the yearly update without a window, for a scheduled or scripted run; the
// preview as a table or CSV, the update itself, or the undo of the last one. See --help.
#pragma once
#include <QStringList>

// The same codes as nmpasal-report's, where they mean the same.
enum TSalidaActualizar {
    saListo = 0,
    saArgumentos = 1,  // bad arguments or values, an unknown company, no password to be had
    saIngreso = 2,     // user or password refused
    saBaseDatos = 3,   // the database could not be opened, read or written
    saRechazada = 4,   // nothing to update, already made for the day, changed since: nothing written
};

// The whole program over the process's arguments (program name first); returns the exit code.
int RunActualizarCommand(const QStringList& arguments);
