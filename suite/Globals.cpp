// The suite's globals.
#include "suite/Globals.h"
#include <memory>
#include <vector>

// Defines the storage for the suite's shared globals, which start empty, null or zero until other
// code fills them, and creates the parameter lists.
QString gStProtocolo;
QString gStAliasCnx;
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
TStringList* gSlParams = nullptr;
QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;
QString gStVersionCliente;
QString gStFechaCliente;
QString gStNombProg;
uint8_t gByParametro = 0;
QString gStCampoLlave;
QString gStCodiUsua;
QString gStPassUsua;
QString gStCodiEmpr;
QString gStTipoUsuario;

TStringList* NewParamList()
{
    // Holding pointers keeps each list at its address when the vector grows.
    static std::vector<std::unique_ptr<TStringList>> lists;
    lists.push_back(std::make_unique<TStringList>());
    return lists.back().get();
}
