// The module's forms and version record, created and read by the entry points.
#pragma once
#include "module/NmPasalExports.h"

class TFrmNmPasal;

// The form the host embeds; set by CrearFormas.
extern TFrmNmPasal* FormaPrincipal;

// Creates the data module, the maintenance form and the lookup dialog, in that order, through
// the application object, which owns them.
void CrearFormas();

// The version record of the library.
struct TVersionModulo {
    const char* FileVersion;
    const char* ProductVersion;
    const char* FileDescription;
    const char* CompanyName;
    const char* ProductName;
};
const TVersionModulo& VersionModulo();
