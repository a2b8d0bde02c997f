// The company list, shared by the master form and the report command.
#pragma once
#include "suite_export.h"
#include "platform/db/ServerRegistry.h"
#include <QString>

class SClientDataSet;
class SDCOMConnection;
class TDataSet;

// The company list and the steps that make one company the current one. The master form takes
// them at every change of company; a program without a form (the report command) takes the same.

// Provider and statement of the company list, over the given connection.
SUITE_EXPORT void PrepararEmpresas(SClientDataSet* empresas, SDCOMConnection* conexion);

// The host's values in the suite globals, as the connection logs in with them.
SUITE_EXPORT TServerLogin LoginDelHost();

// Connects with the host's values in the suite globals and opens the company list.
SUITE_EXPORT void AbrirEmpresas(SDCOMConnection* conexion, SClientDataSet* empresas);

// Position (from 0) of the company named by code or by initials (any case) in the open list;
// -1 when none matches or the text is blank.
SUITE_EXPORT int IndiceEmpresa(TDataSet* empresas, const QString& codigoOIniciales);

// The refusal of a company that the list does not have.
SUITE_EXPORT QString EmpresaNoRegistrada(const QString& codigoOIniciales);

// The company becomes current: the application's Tag, the list's current record and the user's
// globals from the server's session.
SUITE_EXPORT void FijarEmpresa(TDataSet* empresas, const SDCOMConnection* conexion, int codigo);

// Reopens ds on base limited to the current company through the key field llave (nothing added
// when llave is blank), with the company as a bound value, and the host's filter condition filtro
// checked against the dataset's fields and bound. A condition that cannot be used opens ds with no
// rows; the result is then what to tell the clerk, else empty.
SUITE_EXPORT QString AbrirPorEmpresa(SClientDataSet* ds, const QString& base, const QString& llave,
                                     const QString& filtro = QString());
