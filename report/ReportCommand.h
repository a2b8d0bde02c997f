// nmpasal-report: the parameter report of one or more companies to PDF, or their list to a
// spreadsheet, without a window, for scheduled jobs. See --help.
#pragma once
#include "host/HostValues.h"
#include <QStringList>

// What a scheduler can act on.
enum TCodigoSalida {
    csListo = 0,
    csArgumentos = 1,  // bad arguments, an unknown company, no password to be had
    csIngreso = 2,     // user or password refused
    csBaseDatos = 3,   // the database could not be opened or read
    csArchivo = 4,     // the output file could not be written
};

enum class TSalida { Pdf, Xlsx, Csv };

struct TOpcionesReporte {
    THostValues Conexion;  // protocol, alias, server and user, from --config and then the command line
    QStringList Empresas;  // codes or initials, in the order given
    bool Todas = false;
    TSalida Formato = TSalida::Pdf;
    QString Salida;  // a file, or a folder for one file per company
    bool Unir = false;
    bool Sobrescribir = false;  // existing output files may be replaced
    bool Silencioso = false;
    QStringList Avisos;  // about the settings file, for standard error
};

// The whole program over the process's arguments (program name first); returns the exit code.
int RunReportCommand(const QStringList& arguments);
