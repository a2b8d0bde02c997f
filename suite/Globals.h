// The suite's globals: the host's connection values and parameters.
#pragma once
#include "suite_export.h"
#include "platform/sysutils/Classes.h"
#include <QString>
#include <cstdint>

// The suite's globals, shared by every module that the host loads.
extern SUITE_EXPORT QString gStProtocolo;
extern SUITE_EXPORT QString gStAliasCnx;
extern SUITE_EXPORT QString gStParSrv;
extern SUITE_EXPORT QString gStParUsu;
extern SUITE_EXPORT QString gStParPas;
extern SUITE_EXPORT QString gStParEmp;
extern SUITE_EXPORT QString gStParHpv;
extern SUITE_EXPORT TStringList* gSlParams;
extern SUITE_EXPORT QString gStServerGUID;
extern SUITE_EXPORT QString gStServerName;
extern SUITE_EXPORT QString gStServerGUIDNet;
extern SUITE_EXPORT QString gStServerNameNet;
extern SUITE_EXPORT QString gStPublicKeyToken;
extern SUITE_EXPORT QString gStVersionCliente;
extern SUITE_EXPORT QString gStFechaCliente;
extern SUITE_EXPORT QString gStNombProg;  // the program's name, set by the form
extern SUITE_EXPORT uint8_t gByParametro;
extern SUITE_EXPORT QString gStCampoLlave;
extern SUITE_EXPORT QString gStCodiUsua;
extern SUITE_EXPORT QString gStPassUsua;
extern SUITE_EXPORT QString gStCodiEmpr;
extern SUITE_EXPORT QString gStTipoUsuario;

// Parameter lists belong to the suite: a new one is created for every parse and all are kept
// until the process ends, since modules may still hold the earlier ones.
SUITE_EXPORT TStringList* NewParamList();
