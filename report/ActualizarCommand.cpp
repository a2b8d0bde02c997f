// The yearly update without a window: arguments, login, the preview or the update, exit codes.
#include "report/ActualizarCommand.h"
#include "report/PresentadorConsola.h"
#include "server/BrevaloServer.h"
#include "host/HostValues.h"
#include "host/LineaOrdenes.h"
#include "data/DNmPasal.h"
#include "data/DNmPasalAnual.h"
#include "platform/db/ServerRegistry.h"
#include "suite/Empresas.h"
#include "suite/Globals.h"
#include "suite/KHojaCalculo.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/sysutils/Exception.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include <QCommandLineParser>
#include <QFile>
#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Lowers the first letter alone, since the text goes in the middle of a line after the program's
// name and a heading: "Falta la fecha" becomes "falta la fecha". An empty text comes back as it
// is.
QString Minuscula(const QString& s) { return s.isEmpty() ? s : s.left(1).toLower() + s.mid(1); }

// Thrown by value under RunActualizarCommand's try and turned there, through Terminar, into one
// line on standard error and the exit code. Ejecutar converts the other exceptions it catches to
// this type, so its caller handles only this one.
struct TFallo {
    TSalidaActualizar Codigo;
    QString Mensaje;
};

QString Encabezado(TSalidaActualizar c)
{
    switch (c) {
    case saArgumentos: return u"Error en los argumentos"_s;
    case saIngreso: return u"Ingreso rechazado"_s;
    case saBaseDatos: return u"Error de la base de datos"_s;
    case saRechazada: return u"Actualización rechazada"_s;
    case saListo: break;
    }
    return QString();
}

// Messages may begin with a capital, because the first letter is lowered here and not where they
// are thrown.
int Terminar(const TFallo& f)
{
    std::fprintf(stderr, "nmpasal-actualizar: %s: %s\n", Encabezado(f.Codigo).toLocal8Bit().constData(),
                 Minuscula(f.Mensaje).toLocal8Bit().constData());
    return f.Codigo;
}

// What Leer gathers for Ejecutar. Empresas holds the companies as typed, codes or initials; they
// become the numeric codes of Anual.Empresas only in Ejecutar, because that takes the company list
// read from the database.
struct TOrden {
    THostValues Conexion;
    QStringList Empresas;
    bool Todas = false;
    TOpcionesAnual Anual;
    bool VistaPrevia = false, Csv = false, Deshacer = false, Existentes = false;
    QStringList Avisos;
};

QString TextoAyuda(const QList<QCommandLineOption>& opciones)
{
    QStringList redondeos;
    for (const TRedondeoNombre& r : RedondeosAnuales())
        redondeos << u"  %1  %2"_s.arg(QString::fromUtf16(r.Clave), -10).arg(QString::fromUtf16(r.Titulo));
    // The final arg belongs to the last literal alone, since a member call binds tighter than +. A
    // percent sign in the options' own texts, such as "en P %", is therefore never taken for a
    // place marker.
    return u"Uso: nmpasal-actualizar [opciones]\n\n"
           "La actualización anual de los Parámetros de Subsidio de Alimentación: a partir de los parámetros vigentes "
           "en una fecha,\nuno nuevo por grupo de nómina y sede con la fecha de novedad nueva, subido en un porcentaje "
           "o con un valor nuevo.\nCon --vista-previa muestra lo que haría y no escribe nada.\n\nOpciones:\n"_s
        + AyudaDeOpciones(opciones) + u"\nRedondeos (--redondeo):\n"_s + redondeos.join(u'\n')
        + u"\n\nLa contraseña se toma de la variable de entorno %1 o se pide en la terminal sin mostrarla;\n"
          "nunca se acepta en la línea de órdenes.\n"
          "\nCódigos de salida:\n"
          "  0  vista previa mostrada, actualización grabada o deshecha\n"
          "  1  argumentos o valores no válidos, empresa desconocida o falta la contraseña\n"
          "  2  usuario o contraseña rechazados\n"
          "  3  error de la base de datos (nada quedó a medias: se graba todo o nada)\n"
          "  4  actualización rechazada sin escribir nada: nada vigente o nada que actualizar, ya hecha para esa\n"
          "     fecha, o un registro cambió desde entonces\n"_s.arg(QLatin1String(PasswordVariable));
}

// Returns the error's text, or nullopt when there is none. nullopt also comes back after the help
// or the version was printed, with o left unfilled, so the caller has to look at ayuda and version
// before using o.
std::optional<QString> Leer(const QStringList& arguments, TOrden& o, bool& ayuda, bool& version)
{
    // Looks at the raw arguments before the parser does, so a password option is refused even next
    // to --help.
    if (const auto opcion = OpcionDeContrasena(arguments))
        return u"la contraseña no se acepta en la línea de órdenes (%1), porque quedaría a la vista de otros procesos; "
               "póngala en la variable de entorno %2."_s.arg(*opcion, QLatin1String(PasswordVariable));
    QCommandLineParser parser;
    auto con = [](const char16_t* nombre, const char16_t* texto, const char16_t* valor = nullptr) {
        return valor
            ? QCommandLineOption(QString::fromUtf16(nombre), QString::fromUtf16(texto), QString::fromUtf16(valor))
            : QCommandLineOption(QString::fromUtf16(nombre), QString::fromUtf16(texto));
    };
    const QCommandLineOption protocolo = con(u"protocolo", u"sqlite o postgresql (por omisión, sqlite).", u"protocolo");
    const QCommandLineOption alias = con(u"alias", u"El archivo SQLite o el nombre de la base de datos.", u"alias");
    const QCommandLineOption servidor =
        con(u"servidor", u"Servidor de la base de datos (equipo[:puerto]).", u"servidor");
    const QCommandLineOption usuario = con(u"usuario", u"Usuario.", u"usuario");
    const QCommandLineOption empresa =
        con(u"empresa", u"Código o iniciales de una empresa; se puede repetir.", u"código");
    const QCommandLineOption todas = con(u"todas", u"Todas las empresas que el usuario puede consultar.");
    const QCommandLineOption desde =
        con(u"desde", u"Los parámetros vigentes en esta fecha (dd/mm/aaaa o aaaa-mm-dd).", u"fecha");
    const QCommandLineOption nueva = con(u"fecha-nueva", u"La fecha de novedad de los registros nuevos.", u"fecha");
    const QCommandLineOption porcentaje =
        con(u"porcentaje", u"Sube (o baja) cada valor en P %, por ejemplo 9,5.", u"P");
    const QCommandLineOption valor = con(u"valor", u"Pone el valor V en todos.", u"V");
    const QCommandLineOption redondeo =
        con(u"redondeo", u"peso, 10, 100, arriba, arriba-10 o arriba-100 (por omisión, peso).", u"regla");
    const QCommandLineOption grupos = con(u"grupos", u"Solo estos grupos de nómina: 1,3-5.", u"códigos");
    const QCommandLineOption sedes = con(u"sedes", u"Solo estas sedes.", u"códigos");
    const QCommandLineOption conceptos = con(u"conceptos", u"Solo estos conceptos.", u"códigos");
    const QCommandLineOption existentes =
        con(u"incluir-existentes", u"Actualiza también los registros que ya hay en la fecha nueva.");
    const QCommandLineOption vista = con(u"vista-previa", u"Muestra lo que haría, como tabla; no escribe nada.");
    const QCommandLineOption csv = con(u"csv", u"Con --vista-previa: la tabla en CSV (UTF-8, separado por ;).");
    const QCommandLineOption deshacer = con(u"deshacer", u"Deshace la última actualización de las empresas.");
    const QCommandLineOption config =
        con(u"config", u"Archivo INI del programa principal; se leen las claves de [conexion].", u"archivo");
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Muestra esta ayuda."_s);
    const QCommandLineOption ver = con(u"version", u"Muestra la versión.");
    const QList<QCommandLineOption> opciones{protocolo,  alias,      servidor, usuario,  empresa, todas, desde,
                                             nueva,      porcentaje, valor,    redondeo, grupos,  sedes, conceptos,
                                             existentes, vista,      csv,      deshacer, config,  help,  ver};
    if (const auto error = LeerOpciones(parser, opciones, arguments))
        return Minuscula(*error);
    if (parser.isSet(help)) {
        std::fputs(TextoAyuda(opciones).toLocal8Bit().constData(), stdout);
        ayuda = true;
        return std::nullopt;
    }
    if (parser.isSet(ver)) {
        std::fputs("nmpasal-actualizar " NMPASAL_VERSION "\n", stdout);
        version = true;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty())
        return u"argumento no reconocido: «%1». Use --help para ver las opciones."_s.arg(
            parser.positionalArguments().first());
    THostValues& v = o.Conexion;
    // The connection is built in layers, the later ones replacing the earlier: this default, then
    // the settings file, then the options given.
    v.Protocolo = u"sqlite"_s;
    const QString archivo = parser.isSet(config) ? parser.value(config) : DefaultConfigFile();
    if (!archivo.isEmpty())
        if (auto error = ReadHostConfig(archivo, v, &o.Avisos))
            return *error;
    // Each option is paired with the field it fills. Only options that were given are copied, so
    // the file's values stay for the rest. One given with an empty value does replace the file's;
    // for the alias and the user the checks further down then refuse it.
    for (const auto& [opt, field] :
         {std::pair{&protocolo, &THostValues::Protocolo}, std::pair{&alias, &THostValues::Alias},
          std::pair{&servidor, &THostValues::Servidor}, std::pair{&usuario, &THostValues::Usuario}})
        if (parser.isSet(*opt))
            v.*field = parser.value(*opt);
    o.Todas = parser.isSet(todas);
    o.Empresas = parser.values(empresa);
    if (o.Todas && !o.Empresas.isEmpty())
        return u"use --empresa o --todas, no las dos."_s;
    if (!o.Todas && o.Empresas.isEmpty() && !v.Empresa.trimmed().isEmpty())
        o.Empresas << v.Empresa;
    if (auto error = RegionError(v.Region))
        return *error;
    // The dates and amounts typed follow the same region as the clerk's window.
    UseRegion(v.Region);
    ResetFormatSettings();
    if (v.Alias.trimmed().isEmpty())
        return u"falta el alias de la conexión (--alias)."_s;
    if (v.Usuario.trimmed().isEmpty())
        return u"falta el usuario (--usuario)."_s;
    if (!o.Todas && o.Empresas.isEmpty())
        return u"falta la empresa: --empresa CÓDIGO (una o varias veces) o --todas."_s;
    o.VistaPrevia = parser.isSet(vista);
    o.Csv = parser.isSet(csv);
    o.Deshacer = parser.isSet(deshacer);
    o.Existentes = parser.isSet(existentes);
    if (o.Csv && !o.VistaPrevia)
        return u"--csv va con --vista-previa."_s;
    // An undo needs no dates, change or filters, so reading stops here with success; such options
    // given next to --deshacer are parsed but not used. The --csv check above has already run.
    if (o.Deshacer)
        return o.VistaPrevia ? std::optional<QString>(u"--deshacer no tiene vista previa."_s) : std::nullopt;
    try {
        TOpcionesAnual& a = o.Anual;
        if (!parser.isSet(desde) || !parser.isSet(nueva))
            return u"faltan la fecha de origen (--desde) y la fecha nueva (--fecha-nueva)."_s;
        a.Desde = LeerFechaAnual(parser.value(desde), u"--desde"_s);
        a.FechaNueva = LeerFechaAnual(parser.value(nueva), u"--fecha-nueva"_s);
        // The two flags are equal when both options were given and when neither was, so one
        // comparison refuses both cases.
        if (parser.isSet(porcentaje) == parser.isSet(valor))
            return u"diga el cambio con --porcentaje P o con --valor V (uno de los dos)."_s;
        a.Porcentaje = parser.isSet(porcentaje);
        // Cambio is a percentage or an amount depending on Porcentaje, so the two have to be set
        // together: --porcentaje 9,5 gives true and the result of LeerPorcentajeAnual, --valor
        // gives false and the result of LeerValorAnual.
        a.Cambio = a.Porcentaje ? LeerPorcentajeAnual(parser.value(porcentaje)) : LeerValorAnual(parser.value(valor));
        a.Redondeo = LeerRedondeoAnual(parser.isSet(redondeo) ? parser.value(redondeo) : u"peso"_s);
        a.Grupos = LeerCodigosAnual(parser.value(grupos), u"--grupos"_s);
        a.Sedes = LeerCodigosAnual(parser.value(sedes), u"--sedes"_s);
        a.Conceptos = LeerCodigosAnual(parser.value(conceptos), u"--conceptos"_s);
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return std::nullopt;
}

// The preview as a table with its columns lined up, or as the spreadsheet's CSV.
void Mostrar(const TActualizacionAnual& a, bool csv)
{
    if (csv) {
        THoja hoja;
        hoja.Nombre = u"Actualización anual"_s;
        for (const QString& t : TitulosAnual())
            hoja.Columnas.push_back({t, TTipoCelda::Texto, QString()});
        std::vector<std::vector<QVariant>> filas;
        for (const TFilaAnual& f : a.Filas()) {
            std::vector<QVariant> fila;
            for (const QString& c : CeldasAnual(f))
                fila.push_back(c);
            filas.push_back(std::move(fila));
        }
        hoja.Filas = FilasDe(std::move(filas));
        QFile out;
        // EscribirHoja gives a negative number when writing fails. A QFile opened over stdout only
        // flushes it when closed and leaves the stream itself open.
        if (!out.open(stdout, QIODevice::WriteOnly) || EscribirHoja(hoja, TFormatoHoja::Csv, out) < 0)
            throw TFallo{saBaseDatos, u"no se pudo escribir la vista previa en la salida."_s};
        return;
    }
    // The titles go in as the first row, so they count towards the widths, and tabla[0] exists
    // even when the update has no rows.
    std::vector<QStringList> tabla{TitulosAnual()};
    for (const TFilaAnual& f : a.Filas())
        tabla.push_back(CeldasAnual(f));
    std::vector<int> anchos(size_t(tabla[0].size()), 0);
    // Each column is as wide as its longest cell: cells of 3, 7 and 5 characters give 7. No row
    // may have more cells than the titles, since anchos has one entry per title.
    for (const QStringList& fila : tabla)
        for (int c = 0; c < fila.size(); ++c)
            anchos[size_t(c)] = std::max(anchos[size_t(c)], int(fila[c].size()));
    for (const QStringList& fila : tabla) {
        QStringList celdas;
        // Counted from zero, columns 4 to 7 are set against the right edge and the others against
        // the left. This depends on the column order of TitulosAnual and CeldasAnual, so a column
        // inserted before them moves the range.
        for (int c = 0; c < fila.size(); ++c)
            celdas << (c >= 4 && c <= 7 ? fila[c].rightJustified(anchos[size_t(c)])
                                        : fila[c].leftJustified(anchos[size_t(c)]));
        std::fprintf(stdout, "%s\n", celdas.join(u"  "_s).trimmed().toUtf8().constData());
    }
    TCentavos vigente = 0, nuevo = 0;
    int incluidos = 0;
    // Only the marked rows enter the totals: with 9 of 12 marked the line begins "Se grabarían 9
    // de 12". The difference is new minus current, so it is negative when the change lowers the
    // values.
    for (const TFilaAnual& f : a.Filas())
        if (f.Incluir) {
            ++incluidos;
            vigente += f.Vigente;
            nuevo += f.Nuevo;
        }
    std::fprintf(stdout, "%s\n",
                 u"Se grabarían %1 de %2. Vigente: %3. Nuevo: %4. Diferencia: %5."_s.arg(incluidos)
                     .arg(a.Filas().size())
                     .arg(TextoCentavos(vigente), TextoCentavos(nuevo), TextoCentavos(nuevo - vigente))
                     .toUtf8()
                     .constData());
}

int Ejecutar(TOrden& o, const QString& clave)
{
    // Has to come first, as it fills the globals that the connection reads below. Standing outside
    // the try, it is also destroyed after the connection and the dataset, so messages raised while
    // these close still reach standard error. With --todas the company passed is an empty text.
    const TProgramaConsola programa(o.Conexion, clave, o.Empresas.value(0));
    try {
        FijarGlobalesPrograma();
        SDCOMConnection conexion;
        conexion.ServerName = gStServerName;
        conexion.ServerGUID = gStServerGUID;
        // Declared after conexion, so it is destroyed before the connection it uses.
        SClientDataSet empresas;
        PrepararEmpresas(&empresas, &conexion);
        AbrirEmpresas(&conexion, &empresas);
        std::vector<int>& elegidas = o.Anual.Empresas;
        if (o.Todas) {
            for (empresas.First(); !empresas.Eof(); empresas.Next())
                elegidas.push_back(empresas.FieldByName(u"COD_EMPR"_s)->AsInteger());
        } else {
            for (const QString& e : o.Empresas) {
                // The index counts from zero and is negative for an unknown company, while record
                // numbers count from one: index 0 is record 1, hence the i + 1 below.
                const int i = IndiceEmpresa(&empresas, e);
                if (i < 0)
                    throw TFallo{saArgumentos, EmpresaNoRegistrada(e)};
                empresas.SetRecNo(i + 1);
                const int codigo = empresas.FieldByName(u"COD_EMPR"_s)->AsInteger();
                // A company can be named twice, once by code and once by initials; keeping one
                // copy of the code stops it from being handled twice.
                if (std::find(elegidas.begin(), elegidas.end(), codigo) == elegidas.end())
                    elegidas.push_back(codigo);
            }
        }
        // Only --todas can get here with an empty list: a named company is either in it by now or
        // has ended the run.
        if (elegidas.empty())
            throw TFallo{saBaseDatos, u"no hay empresas registradas que el usuario pueda consultar."_s};
        // The user's globals as the form sets them: the audit stamp of the new records is theirs.
        FijarEmpresa(&empresas, &conexion, elegidas.front());
        if (o.Deshacer) {
            QString cual;
            const int n = TActualizacionAnual::DeshacerUltima(&conexion, elegidas, &cual);
            std::fprintf(stdout, "%s\n", u"Se deshizo %1: %2 registros."_s.arg(cual).arg(n).toUtf8().constData());
            return saListo;
        }
        TActualizacionAnual a(&conexion);
        a.VistaPrevia(o.Anual);
        // Rows that VistaPrevia left unmarked are taken in too. This has to happen before Mostrar
        // and Aplicar, so that the totals shown and the records written rest on the same marks.
        if (o.Existentes)
            for (TFilaAnual& f : a.Filas())
                f.Incluir = true;
        if (o.VistaPrevia) {
            Mostrar(a, o.Csv);
            return saListo;
        }
        // Aplicar works on the rows VistaPrevia prepared in the same object. A preview run has
        // already returned above, which is how it writes nothing.
        const int n = a.Aplicar();
        std::fprintf(stdout, "%s\n",
                     u"Se grabaron %1 registros con fecha de novedad %2."_s.arg(n)
                         .arg(o.Anual.FechaNueva.toString(u"dd/MM/yyyy"_s))
                         .toUtf8()
                         .constData());
    } catch (const TFallo&) {
        throw;
    } catch (const ELoginRefused& e) {
        // Handlers are tried in order, so the particular classes stand before Exception. With
        // Exception first, a refused login would end with code 3 instead of 2, and a rejected
        // update with 3 instead of 4.
        throw TFallo{saIngreso, e.Message()};
    } catch (const EApplyOutcomeUnknown& e) {
        throw TFallo{saBaseDatos, e.Message()};
    } catch (const EActualizacionRechazada& e) {
        throw TFallo{saRechazada, e.Message()};
    } catch (const EConvertError& e) {
        throw TFallo{saArgumentos, e.Message()};
    } catch (const Exception& e) {
        throw TFallo{saBaseDatos, e.Message()};
    } catch (const std::exception& e) {
        throw TFallo{saBaseDatos, QString::fromLocal8Bit(e.what())};
    }
    return saListo;
}

}  // namespace

int RunActualizarCommand(const QStringList& arguments)
{
    TOrden o;
    bool ayuda = false, version = false;
    if (const auto error = Leer(arguments, o, ayuda, version))
        return Terminar({saArgumentos, *error});
    if (ayuda || version)
        return saListo;
    // Warnings go to standard error, so that a CSV sent to standard output holds only the table.
    for (const QString& aviso : o.Avisos)
        std::fprintf(stderr, "nmpasal-actualizar: %s\n", aviso.toLocal8Bit().constData());
    HandWaitLimitToModule(o.Conexion);
    try {
        const std::optional<QString> clave = TakePasswordFromEnvironment();
        // The terminal is asked only when the environment gave no password. PedirSinEco can also
        // come back without one, which ends with code 1.
        const std::optional<QString> escrita =
            clave ? clave : PedirSinEco(u"Contraseña de %1: "_s.arg(o.Conexion.Usuario));
        if (!escrita)
            throw TFallo{saArgumentos,
                         u"falta la contraseña: póngala en la variable de entorno %1 o ejecute el "
                         "programa en una terminal para escribirla."_s.arg(QLatin1String(PasswordVariable))};
        return Ejecutar(o, *escrita);
    } catch (const TFallo& f) {
        return Terminar(f);
    }
}
