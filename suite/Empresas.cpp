// The company list and making one company the current one.
#include "suite/Empresas.h"
#include "suite/Globals.h"
#include "suite/KFiltroHost.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Forms.h"
#include <QRegularExpression>

void PrepararEmpresas(SClientDataSet* empresas, SDCOMConnection* conexion)
{
    // Only prepares the dataset; AbrirEmpresas opens it. COD_EMPR and INI_EMPR must stay in the
    // list because IndiceEmpresa searches by them, and its index follows this ORDER BY.
    empresas->ProviderName = QStringLiteral("DtsPGnEmpre");
    empresas->SetStatement({QStringLiteral("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR"),
                            QStringLiteral("FROM GN_EMPRE"), QStringLiteral("ORDER BY COD_EMPR")});
    empresas->SetRemoteServer(conexion);
}

// Filled by position, so the order has to follow the members of TServerLogin.
TServerLogin LoginDelHost() { return TServerLogin{gStProtocolo, gStAliasCnx, gStParSrv, gStParUsu, gStParPas}; }

void AbrirEmpresas(SDCOMConnection* conexion, SClientDataSet* empresas)
{
    // The login must be in place before the connection opens, and the connection before the
    // dataset that reads through it. PrepararEmpresas has to have run already.
    conexion->Login = LoginDelHost();
    conexion->Open();
    empresas->Open();
}

int IndiceEmpresa(TDataSet* empresas, const QString& codigoOIniciales)
{
    const QString wanted = Trim(codigoOIniciales);
    // Without this, blank text would match the first company whose initials are empty.
    if (wanted.isEmpty())
        return -1;
    int i = 0;
    for (empresas->First(); !empresas->Eof(); empresas->Next(), ++i) {
        // The code is compared as text, so «007» does not find company 7; initials match in either
        // case. The dataset is left on the row found, or at the end when there is none.
        if (empresas->FieldByName(QStringLiteral("COD_EMPR"))->AsString() == wanted
            || empresas->FieldByName(QStringLiteral("INI_EMPR"))->AsString().compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString EmpresaNoRegistrada(const QString& codigoOIniciales)
{
    return QStringLiteral("La empresa «%1» no está registrada.").arg(Trim(codigoOIniciales));
}

void FijarEmpresa(TDataSet* empresas, const SDCOMConnection* conexion, int codigo)
{
    // The tag is where AbrirPorEmpresa takes the company from, so this has to run before any
    // form's data is opened.
    Application->SetTag(codigo);
    empresas->Locate(QStringLiteral("COD_EMPR"), Variant(int32_t(codigo)), 0);
    const TServerSession& s = conexion->Session();
    // The server's form of the user code is preferred; the one typed at login serves only when the
    // session has none.
    gStCodiUsua = s.UserCode.isEmpty() ? gStParUsu : s.UserCode;
    gStPassUsua = gStParPas;
    gStCodiEmpr = QString::number(codigo);
    gStTipoUsuario = s.UserType;
}

QString AbrirPorEmpresa(SClientDataSet* ds, const QString& base, const QString& llave, const QString& filtro)
{
    // Closed first, because the statement and its parameters are about to change.
    ds->Close();
    const QString campo = Trim(llave);
    // A field name cannot be bound as a parameter and is written into the statement, so only
    // letters, digits and underscores pass; a qualified name such as «A.COD_EMPR» is refused.
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QString aviso;
    if (!base.isEmpty()) {
        QStringList lines = base.split(QStringLiteral("\r\n"));
        if (!campo.isEmpty()) {
            if (!ident.match(campo).hasMatch())
                throw EDatabaseError(
                    QStringLiteral("«%1» no es un nombre de campo válido para limitar los datos").arg(campo));
            const bool hasWhere = base.contains(QStringLiteral("WHERE"), Qt::CaseInsensitive);
            // «SELECT * FROM T» with COD_EMPR gains the line «WHERE COD_EMPR = :P_LLAVE_EMPRESA».
            // It goes last, so base must not end in ORDER BY or GROUP BY.
            lines << (hasWhere ? QStringLiteral("AND ") : QStringLiteral("WHERE ")) + campo
                    + QStringLiteral(" = :P_LLAVE_EMPRESA");
            // Created only when missing, so opening the same dataset again reuses the parameter.
            if (!ds->Params().FindParam(QStringLiteral("P_LLAVE_EMPRESA")))
                ds->Params().CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput);
            ds->Params().ParamByName(QStringLiteral("P_LLAVE_EMPRESA")).SetAsInteger(Application->Tag());
        }
        // The host's filter condition, checked against the fields and bound, never spliced in.
        const bool hasWhere = base.contains(QStringLiteral("WHERE"), Qt::CaseInsensitive) || !campo.isEmpty();
        if (!Trim(filtro).isEmpty() && ds->Fields().empty() && ds->FieldDefs().empty()) {
            // A dataset without persistent fields learns its columns first, reading no row.
            QStringList probe = lines;
            // The probe keeps the company line, whose parameter already has its value, and adds a
            // condition that is never true.
            probe << (hasWhere ? QStringLiteral("AND 1 = 0") : QStringLiteral("WHERE 1 = 0"));
            ds->SetStatement(probe);
            ds->Open();
            ds->Close();
        }
        // Needs the columns to be known, which is why the probe comes before it.
        const TFiltroHost compilado = CompilarFiltroHost(filtro, *ds);
        AplicarFiltroHost(compilado, lines, hasWhere, ds->Params());
        aviso = compilado.Aviso();
        // Replaces the probe's statement too; without it the dataset would open with no rows.
        ds->SetStatement(lines);
    } else if (!Trim(filtro).isEmpty()) {
        // Raises instead of opening, since the user would otherwise see unfiltered data believing
        // it filtered.
        throw EDatabaseError(
            QStringLiteral("El filtro «%1» no se puede aplicar: los datos de la forma no tienen una consulta")
                .arg(Trim(filtro)));
    }
    ds->Open();
    return aviso;
}
