// The suite's globals: the host's connection values and parameters.
#pragma once
#include "sysutils/Classes.h"
#include <QString>
#include <cstdint>

// The suite's globals, shared by every module that the host loads.
extern QString gStProtocolo;
extern QString gStAliasCnx;
extern QString gStParSrv;
extern QString gStParUsu;
extern QString gStParPas;
extern QString gStParEmp;
extern QString gStParHpv;
extern TStringList* gSlParams;
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;
extern QString gStVersionCliente;
extern QString gStFechaCliente;
extern QString gStNombProg;     // wide text in the suite
extern uint8_t gByParametro;
extern QString gStCampoLlave;
extern QString gStCodiUsua;
extern QString gStPassUsua;
extern QString gStCodiEmpr;
extern QString gStTipoUsuario;

// Parameter lists belong to the suite: a new one is created for every parse and all are kept
// until the process ends, since modules may still hold the earlier ones.
TStringList* NewParamList();
