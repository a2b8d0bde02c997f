// The report without a window: arguments, login, one PDF or spreadsheet per company or all joined,
// exit codes.
#include "report/ReportCommand.h"
#include "report/PresentadorConsola.h"
#include "host/ArchivoSalida.h"
#include "host/LineaOrdenes.h"
#include "report/Progreso.h"
#include "server/BrevaloServer.h"
#include "data/DNmPasal.h"
#include "data/LecturaPorPartes.h"
#include "form/UNmPasalHoja.h"
#include "suite/KGrid.h"
#include "suite/KHojaCalculo.h"
#include "suite/Empresas.h"
#include "suite/Globals.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/sysutils/OutputFile.h"
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The shared messages begin a sentence; here they follow the program's name and a heading.
QString Minuscula(const QString& s) { return s.isEmpty() ? s : s.left(1).toLower() + s.mid(1); }

// An error that ends the run with its exit code.
struct TFallo {
    TCodigoSalida Codigo;
    QString Mensaje;
};

QString Encabezado(TCodigoSalida c)
{
    switch (c) {
    case csArgumentos: return QStringLiteral("Error en los argumentos");
    case csIngreso: return QStringLiteral("Ingreso rechazado");
    case csBaseDatos: return QStringLiteral("Error de la base de datos");
    case csArchivo: return QStringLiteral("Error al escribir el reporte");
    case csListo: break;
    }
    return QString();
}

// Prints the message as it comes, so whoever throws lowers the first letter where that is needed.
int Terminar(const TFallo& f)
{
    std::fprintf(stderr, "nmpasal-report: %s: %s\n", Encabezado(f.Codigo).toLocal8Bit().constData(),
                 f.Mensaje.toLocal8Bit().constData());
    return f.Codigo;
}

QString TextoAyuda(const QList<QCommandLineOption>& opciones)
{
    const QString text = QStringLiteral("Uso: nmpasal-report [opciones]\n\n"
                                        "Escribe en PDF el reporte de Parámetros de Subsidio de Alimentación de una o "
                                        "varias empresas, o su lista en una hoja de cálculo (.xlsx o .csv), sin "
                                        "ventana.\n\nOpciones:\n")
        + AyudaDeOpciones(opciones);
    return text
        + QStringLiteral(
              "\nLa contraseña se toma de la variable de entorno %1 o se pide en la terminal sin mostrarla;\n"
              "nunca se acepta en la línea de órdenes.\n"
              "\nCódigos de salida:\n"
              "  0  reporte escrito\n"
              "  1  argumentos no válidos, empresa desconocida o falta la contraseña\n"
              "  2  usuario o contraseña rechazados\n"
              "  3  error de la base de datos\n"
              "  4  no se pudo escribir el archivo (nunca queda un archivo a medias), o la salida nombra la base\n"
              "     de datos abierta o un archivo que ya existe y no se dio --sobrescribir\n")
              .arg(QLatin1String(PasswordVariable));
}

// Tipo says which member counts: Opciones for Ok, Texto for the others, where it holds the help,
// the version or the error. After an error Opciones may be half filled.
struct TLectura {
    enum TTipo { Ok, Ayuda, Version, Error } Tipo = Ok;
    QString Texto;
    TOpcionesReporte Opciones;
};

TLectura Leer(const QStringList& arguments)
{
    TLectura r;
    // Marks the shared result as an error and returns a copy of it, so each check can end with
    // "return fallo(...)".
    auto fallo = [&r](const QString& m) {
        r.Tipo = TLectura::Error;
        r.Texto = m;
        return r;
    };
    // Refused before parsing: a password on a command line is visible to every process of the machine.
    if (const auto opcion = OpcionDeContrasena(arguments))
        return fallo(QStringLiteral("la contraseña no se acepta en la línea de órdenes (%1), porque quedaría a la "
                                    "vista de otros procesos; póngala en la variable de entorno %2.")
                         .arg(*opcion, QLatin1String(PasswordVariable)));

    QCommandLineParser parser;
    const QCommandLineOption protocolo(QStringLiteral("protocolo"),
                                       QStringLiteral("sqlite o postgresql (por omisión, sqlite)."),
                                       QStringLiteral("protocolo"));
    const QCommandLineOption alias(QStringLiteral("alias"),
                                   QStringLiteral("El archivo SQLite o el nombre de la base de datos."),
                                   QStringLiteral("alias"));
    const QCommandLineOption servidor(QStringLiteral("servidor"),
                                      QStringLiteral("Servidor de la base de datos (equipo[:puerto])."),
                                      QStringLiteral("servidor"));
    const QCommandLineOption usuario(QStringLiteral("usuario"), QStringLiteral("Usuario."), QStringLiteral("usuario"));
    const QCommandLineOption empresa(QStringLiteral("empresa"),
                                     QStringLiteral("Código o iniciales de una empresa; se puede repetir."),
                                     QStringLiteral("código"));
    const QCommandLineOption todas(QStringLiteral("todas"), QStringLiteral("Todas las empresas registradas."));
    const QCommandLineOption pdf(
        QStringLiteral("pdf"),
        QStringLiteral("Archivo PDF; con varias empresas y sin --unir, la carpeta donde se escribe "
                       "nmpasal-<empresa>.pdf por empresa."),
        QStringLiteral("ruta"));
    const QCommandLineOption xlsx(
        QStringLiteral("xlsx"),
        QStringLiteral("La lista en un libro de Excel, con las columnas de la forma; con varias empresas y sin "
                       "--unir, la carpeta donde se escribe nmpasal-<empresa>.xlsx por empresa."),
        QStringLiteral("ruta"));
    const QCommandLineOption csv(
        QStringLiteral("csv"),
        QStringLiteral("La lista en texto separado por punto y coma (UTF-8), con las columnas de la forma; con "
                       "varias empresas y sin --unir, la carpeta de nmpasal-<empresa>.csv."),
        QStringLiteral("ruta"));
    const QCommandLineOption unir(QStringLiteral("unir"),
                                  QStringLiteral("Un solo archivo con las empresas una tras otra."));
    const QCommandLineOption sobrescribir(QStringLiteral("sobrescribir"),
                                          QStringLiteral("Reemplaza los archivos de salida que ya existan."));
    const QCommandLineOption silencioso(QStringLiteral("silencioso"),
                                        QStringLiteral("Sin avance en la salida de errores."));
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Archivo INI del programa principal; se leen las claves de [conexion] (por omisión, "
                       "nmpasal/conexion.ini en ~/.config o /etc/xdg, si existe)."),
        QStringLiteral("archivo"));
    const QCommandLineOption ayuda({QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Muestra esta ayuda."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Muestra la versión."));
    // Used for both the parsing and the help text, so an option declared above but left out here
    // would reach neither.
    const QList<QCommandLineOption> opciones{protocolo, alias, servidor,     usuario,    empresa, todas, pdf,    xlsx,
                                             csv,       unir,  sobrescribir, silencioso, config,  ayuda, version};
    if (const auto error = LeerOpciones(parser, opciones, arguments))
        return fallo(Minuscula(*error));
    if (parser.isSet(ayuda)) {
        r.Tipo = TLectura::Ayuda;
        r.Texto = TextoAyuda(opciones);
        return r;
    }
    if (parser.isSet(version)) {
        r.Tipo = TLectura::Version;
        r.Texto = QStringLiteral("nmpasal-report " NMPASAL_VERSION "\n");
        return r;
    }
    if (!parser.positionalArguments().isEmpty())
        return fallo(QStringLiteral("argumento no reconocido: «%1». Use --help para ver las opciones.")
                         .arg(parser.positionalArguments().first()));

    TOpcionesReporte& o = r.Opciones;
    THostValues& v = o.Conexion;
    // Later sources replace earlier ones: this default first, then the settings file, then the
    // options given.
    v.Protocolo = QStringLiteral("sqlite");
    const QString archivo = parser.isSet(config) ? parser.value(config) : DefaultConfigFile();
    if (!archivo.isEmpty())
        if (auto error = ReadHostConfig(archivo, v, &o.Avisos))
            return fallo(*error);
    for (const auto& [opt, field] :
         {std::pair{&protocolo, &THostValues::Protocolo}, std::pair{&alias, &THostValues::Alias},
          std::pair{&servidor, &THostValues::Servidor}, std::pair{&usuario, &THostValues::Usuario}})
        if (parser.isSet(*opt))
            v.*field = parser.value(*opt);
    o.Todas = parser.isSet(todas);
    o.Empresas = parser.values(empresa);
    if (o.Todas && !o.Empresas.isEmpty())
        return fallo(QStringLiteral("use --empresa o --todas, no las dos."));
    if (!o.Todas && o.Empresas.isEmpty() && !v.Empresa.trimmed().isEmpty())
        o.Empresas << v.Empresa;  // the settings file's company
    // Counts different output options, not how often one is given: --pdf a --pdf b counts once and
    // b holds, as QCommandLineParser::value returns the last one. With two kinds the values kept
    // no longer matter, since the run is refused.
    int salidas = 0;
    for (const auto& [opt, formato] :
         {std::pair{&pdf, TSalida::Pdf}, std::pair{&xlsx, TSalida::Xlsx}, std::pair{&csv, TSalida::Csv}})
        if (parser.isSet(*opt)) {
            ++salidas;
            o.Formato = formato;
            o.Salida = parser.value(*opt);
        }
    if (salidas > 1)
        return fallo(QStringLiteral("use una sola de --pdf, --xlsx o --csv."));
    o.Unir = parser.isSet(unir);
    o.Sobrescribir = parser.isSet(sobrescribir);
    o.Silencioso = parser.isSet(silencioso);

    // Only checked here; RunReportCommand applies it afterwards, since no date or amount is read
    // among these options.
    if (auto error = RegionError(v.Region))
        return fallo(*error);
    if (v.Alias.trimmed().isEmpty())
        return fallo(QStringLiteral("falta el alias de la conexión (--alias)."));
    if (v.Usuario.trimmed().isEmpty())
        return fallo(QStringLiteral("falta el usuario (--usuario)."));
    if (!o.Todas && o.Empresas.isEmpty())
        return fallo(QStringLiteral("falta la empresa: --empresa CÓDIGO (una o varias veces) o --todas."));
    for (const QString& e : o.Empresas)
        if (e.trimmed().isEmpty())
            return fallo(QStringLiteral("--empresa no puede quedar vacía."));
    // Also covers the case where no output option was given, because Salida is then still empty.
    if (o.Salida.trimmed().isEmpty())
        return fallo(QStringLiteral("falta el archivo o la carpeta de salida (--pdf, --xlsx o --csv)."));
    return r;
}

// The password from the environment, or typed on the terminal without echo.
std::optional<QString> Contrasena(const QString& usuario)
{
    if (auto fromEnvironment = TakePasswordFromEnvironment())
        return fromEnvironment;
    return PedirSinEco(QStringLiteral("Contraseña de %1: ").arg(usuario));
}

// Destino puts "--" before this text to name the option in messages, so it has to match the
// option's name as well as the file's ending.
QString Extension(TSalida f)
{
    switch (f) {
    case TSalida::Xlsx: return QStringLiteral("xlsx");
    case TSalida::Csv: return QStringLiteral("csv");
    case TSalida::Pdf: break;
    }
    return QStringLiteral("pdf");
}

// A PDF would also give Xlsx, so the callers ask only after ruling PDF out.
TFormatoHoja FormatoHoja(TSalida f) { return f == TSalida::Csv ? TFormatoHoja::Csv : TFormatoHoja::Xlsx; }

// Where each company's pages or rows go: one file per company, or one for all.
struct TDestino {
    bool Carpeta = false;
    QString Ruta;
    QString Opcion;  // --pdf, --xlsx or --csv, as the messages name it
    QString Extension;
    QStringList Base;  // the open database's files, never written over
    bool Sobrescribir = false;
    // With Ruta "salida", company 7 and csv this gives "salida/nmpasal-7.csv". When Ruta names a
    // single file, the company is ignored.
    QString ArchivoDe(int empresa) const
    {
        return Carpeta ? QDir(Ruta).filePath(QStringLiteral("nmpasal-%1.%2").arg(empresa).arg(Extension)) : Ruta;
    }
    // Throws when RevisarSalida objects to the file. A single file is checked at three moments:
    // before connecting, after the login and just before writing; files in a folder at the last
    // two.
    void Revisar(const QString& archivo) const
    {
        if (auto error = RevisarSalida(archivo, Base, Sobrescribir))
            throw TFallo{csArchivo, Minuscula(*error)};
    }
};

// Checked before connecting, so a job with nowhere to write fails at once; nothing is created
// until the login has succeeded.
TDestino Destino(const TOpcionesReporte& o)
{
    TDestino d;
    d.Ruta = o.Salida;
    d.Extension = Extension(o.Formato);
    d.Opcion = QStringLiteral("--") + d.Extension;
    d.Base = ArchivosDeBase(o.Conexion.Protocolo, o.Conexion.Alias);
    d.Sobrescribir = o.Sobrescribir;
    const QFileInfo info(o.Salida);
    // Counts what was asked, not what the database holds: --todas uses a folder even if only one
    // company turns up, since this is decided before connecting.
    const bool varias = o.Todas || o.Empresas.size() > 1;
    // One company with a new "informe.pdf" writes that file; one company with an existing folder
    // gets its own file inside it; two companies without --unir need a folder; with --unir the
    // path names a file.
    d.Carpeta = !o.Unir && (varias || info.isDir());
    if (d.Carpeta) {
        // A path that does not exist yet passes, and Preparar creates it after the login.
        if (info.exists() && !info.isDir())
            throw TFallo{csArchivo,
                         QStringLiteral("«%1» no es una carpeta: con varias empresas %2 nombra la carpeta de los "
                                        "archivos (o use --unir para un solo archivo).")
                             .arg(o.Salida, d.Opcion)};
        if (info.isDir() && !info.isWritable())
            throw TFallo{csArchivo, QStringLiteral("no se puede escribir en la carpeta «%1».").arg(o.Salida)};
        // The files cannot be checked yet, as the company codes in their names are known only
        // after the login. Preparar does it then.
        return d;
    }
    // Only --unir gets here with an existing folder, since otherwise Carpeta would be true; that
    // is why the message speaks of --unir.
    if (info.isDir())
        throw TFallo{csArchivo,
                     QStringLiteral("«%1» es una carpeta: con --unir, %2 nombra el archivo.").arg(o.Salida, d.Opcion)};
    // The spreadsheet's kind follows the name, as in the form's export.
    if (o.Formato != TSalida::Pdf && FormatoDeArchivo(o.Salida) != FormatoHoja(o.Formato))
        throw TFallo{csArgumentos,
                     QStringLiteral("«%1» no termina en .%2, como pide %3.").arg(o.Salida, d.Extension, d.Opcion)};
    d.Revisar(o.Salida);
    return d;
}

// After the login: the folder made if missing, and every file checked before the first is written.
void Preparar(const TDestino& d, const std::vector<int>& empresas)
{
    if (d.Carpeta) {
        if (!QDir().mkpath(d.Ruta))
            throw TFallo{csArchivo, QStringLiteral("no se pudo crear la carpeta «%1».").arg(d.Ruta)};
        if (!QFileInfo(d.Ruta).isWritable())
            throw TFallo{csArchivo, QStringLiteral("no se puede escribir en la carpeta «%1».").arg(d.Ruta)};
        for (int e : empresas)
            d.Revisar(d.ArchivoDe(e));
        return;
    }
    // The file passed this check in Destino, but the password prompt and the login have taken time
    // since.
    d.Revisar(d.Ruta);
}

// The connection, the company list and the data module, as the module and its form create them.
class TSesion {
public:
    // Needs the globals that TProgramaConsola fills, so one has to be alive already. CreateForm
    // sets DtmNmPasal, which the last step then links to the connection and the company list owned
    // here.
    TSesion()
    {
        FijarGlobalesPrograma();
        Application->CreateForm(DtmNmPasal);
        FConexion = std::make_unique<SDCOMConnection>();
        FConexion->ServerName = gStServerName;
        FConexion->ServerGUID = gStServerGUID;
        FEmpresas = std::make_unique<SClientDataSet>();
        PrepararEmpresas(FEmpresas.get(), FConexion.get());
        DtmNmPasal->ResolveFormReferences(FConexion.get(), FEmpresas.get());
    }
    ~TSesion()
    {
        // The data module's datasets close before the connection they use goes.
        if (DtmNmPasal) {
            // The module lets go of both objects first, then it is deleted, and the global is
            // cleared so that nothing finds a deleted module. The members are destroyed only after
            // this body ends.
            DtmNmPasal->ResolveFormReferences(nullptr, nullptr);
            delete DtmNmPasal;
            DtmNmPasal = nullptr;
        }
        try {
            FEmpresas->Close();
        } catch (...) {}  // a destructor must not throw
    }
    SDCOMConnection* Conexion() { return FConexion.get(); }
    SClientDataSet* Empresas() { return FEmpresas.get(); }

private:
    // The order of these two matters: members are destroyed in reverse, so the company dataset
    // goes before its connection.
    std::unique_ptr<SDCOMConnection> FConexion;
    std::unique_ptr<SClientDataSet> FEmpresas;
};

// A copy of the code and name, so the list stays valid while the dataset moves to other records.
struct TEmpresa {
    int Codigo;
    QString Nombre;
};

// With --todas the companies come in the dataset's order, otherwise in the order typed. The result
// is never empty: --todas without companies throws, and Leer refuses a run that names none.
// EscribirListas relies on this when it opens company 0.
std::vector<TEmpresa> Elegir(SClientDataSet* empresas, const TOpcionesReporte& o)
{
    std::vector<TEmpresa> r;
    auto actual = [empresas] {
        return TEmpresa{empresas->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(),
                        empresas->FieldByName(QStringLiteral("NOM_EMPR"))->AsString()};
    };
    if (o.Todas) {
        for (empresas->First(); !empresas->Eof(); empresas->Next())
            r.push_back(actual());
        if (r.empty())
            throw TFallo{csBaseDatos, QStringLiteral("no hay empresas registradas en la base de datos.")};
        return r;
    }
    for (const QString& e : o.Empresas) {
        const int i = IndiceEmpresa(empresas, e);
        if (i < 0)
            throw TFallo{csArgumentos, Minuscula(EmpresaNoRegistrada(e))};
        // IndiceEmpresa counts from zero and record numbers from one, so index 0 is record 1.
        empresas->SetRecNo(i + 1);
        const TEmpresa t = actual();
        // Code and initials can name the same company twice; the second is dropped, or its pages
        // or rows would be written twice.
        if (std::none_of(r.begin(), r.end(), [&](const TEmpresa& x) { return x.Codigo == t.Codigo; }))
            r.push_back(t);
    }
    return r;
}

// A company's records read in parts through the key index, in the dataset's own order, so the
// report holds one part at a time however many there are; a company whose records cannot be
// walked so is read whole, as the form reads it.
class TPartesEmpresa {
public:
    // The base statement is cut into lines once and kept unchanged; Empresa adds its condition to
    // a copy.
    TPartesEmpresa(SClientDataSet* qry, const QString& base, bool sqlite)
        : FBase(base.split(QStringLiteral("\r\n"))), FPartes(qry, sqlite)
    {}

    // The current company's records; false when they are to be read whole.
    bool Empresa(const QString& llave, int codigo)
    {
        // The base statement limited to the company, as AbrirPorEmpresa limits it.
        QStringList lines = FBase;
        // The lines are joined so that WHERE is found on any of them, in capitals or not. With it
        // the condition is added as "AND key = :P_LLAVE_EMPRESA", without it as "WHERE key =
        // :P_LLAVE_EMPRESA"; the company's code itself travels as a parameter.
        const bool hasWhere = FBase.join(u' ').contains(QStringLiteral("WHERE"), Qt::CaseInsensitive);
        lines << (hasWhere ? QStringLiteral("AND ") : QStringLiteral("WHERE ")) + llave
                + QStringLiteral(" = :P_LLAVE_EMPRESA");
        TParams params;
        params.CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput).SetAsInteger(codigo);
        return FPartes.Preparar(lines, params);
    }
    int Total() const { return FPartes.Total(); }
    bool operator()(bool primera) { return FPartes(primera); }

private:
    QStringList FBase;
    TLecturaPorPartes FPartes;
};

// Each page is written as it is prepared; an error reading the data is the database's, the
// rest the file's.
void Escribir(TfrxReport* rpt, const TDestino& destino, const QString& archivo, TProgreso& progreso,
              const std::function<bool(int)>& empresas)
{
    destino.Revisar(archivo);  // again at the moment of writing: the file may have appeared meanwhile
    progreso.Escribiendo(archivo);
    std::exception_ptr datos;  // raised while reading a company's data, not while writing
    try {
        // The export asks for company 0, 1, 2 and so on until the function returns false. An
        // exception raised inside it is noted in datos before it goes on, so that the handlers
        // below can tell it from a failure to write.
        rpt->ExportJoinedToPdf(archivo, [&](int i) {
            try {
                return empresas(i);
            } catch (...) {
                datos = std::current_exception();
                throw;
            }
        });
    } catch (const EDatabaseError&) {
        // Left as it is, for Ejecutar to give it the database's exit code.
        throw;
    } catch (const Exception& e) {
        // If reading raised it, the original exception is thrown again and keeps its type, so
        // Ejecutar can still tell a refused login from other errors. Without datos the failure
        // belongs to the file and ends with csArchivo.
        if (datos)
            std::rethrow_exception(datos);
        throw TFallo{csArchivo, e.Message()};
    }
    progreso.Escrito(archivo, rpt->PagesWritten());
}

// The list as the form's grid shows it and exports it: the same columns, through the same walk.
void EscribirListas(const TOpcionesReporte& o, const TDestino& destino, const std::vector<TEmpresa>& empresas,
                    TSesion& sesion, TProgreso& progreso)
{
    SClientDataSet* qry = DtmNmPasal->QryNmPasal;
    // The statement is saved before any company is opened, and abrir starts from it each time, so
    // one company's condition does not add to the next one's.
    const QString base = qry->SQL().Text().trimmed();
    TDataSource fuente;
    fuente.SetDataSet(qry);
    // The grid has no parent and serves only as the description of columns that HojaDeGrid turns
    // into a sheet.
    TTeruvoDBgrid grid(nullptr);
    grid.SetDataSource(&fuente);
    ColumnasNmPasal(&grid);
    // Several companies in one sheet: each row says whose it is, with the columns the form keeps
    // hidden since it shows one company at a time.
    if (o.Unir && empresas.size() > 1)
        for (TGridColumn& c : grid.Columns())
            if (c.FieldName == u"COD_EMPR" || c.FieldName == u"DtfNmbEmpresa")
                c.Visible = true;
    // Shared with the row function further down, which moves it on as companies run out.
    size_t actual = 0;
    auto abrir = [&](size_t i) {
        const TEmpresa& e = empresas[i];
        FijarEmpresa(sesion.Empresas(), sesion.Conexion(), e.Codigo);
        AbrirPorEmpresa(qry, base, gStCampoLlave);
        progreso.Empresa(e.Codigo, e.Nombre, qry->RecordCount());
    };
    auto escribir = [&](const QString& archivo, const THoja& hoja) {
        destino.Revisar(archivo);  // again at the moment of writing: the file may have appeared meanwhile
        progreso.Escribiendo(archivo);
        // Stays negative until the rows are written. EscribirHoja also gives a negative number on
        // failure, and the inner function passes that on as false so that EscribirEntero learns of
        // it.
        long filas = -1;
        if (auto error = EscribirEntero(archivo, [&](QIODevice& out) {
                filas = EscribirHoja(hoja, FormatoHoja(o.Formato), out);
                return filas >= 0;
            }))
            throw TFallo{csArchivo, Minuscula(*error)};
        progreso.EscritaHoja(archivo, filas);
    };
    if (!o.Unir) {
        for (actual = 0; actual < empresas.size(); ++actual) {
            abrir(actual);
            escribir(destino.ArchivoDe(empresas[actual].Codigo), HojaDeGrid(&grid, HojaNmPasal()));
        }
        return;
    }
    // One sheet: each company's records after the one before, read as the rows are written.
    abrir(0);
    // The first company supplies the columns for the whole sheet; from the others only the rows
    // are used.
    THoja hoja = HojaDeGrid(&grid, HojaNmPasal());
    // The first company's row source is copied out, since hoja.Filas is replaced on the next line
    // by a function that calls it.
    TFilasHoja filas = hoja.Filas;
    hoja.Filas = [&](std::vector<QVariant>& fila) {
        // A loop and not an if, because a company may have no records. With 2, 0 and 3 records,
        // the third call finds the first source finished, passes over the second company and
        // returns the first row of the third; the sixth call returns false.
        while (!filas(fila)) {
            if (++actual >= empresas.size())
                return false;
            abrir(actual);
            filas = HojaDeGrid(&grid, HojaNmPasal()).Filas;
        }
        return true;
    };
    escribir(destino.Ruta, hoja);
}

int Ejecutar(const TOpcionesReporte& o, const TDestino& destino, const QString& clave)
{
    const THostValues& v = o.Conexion;
    // Stands outside the try, so it outlives the session: the data module and the connection close
    // while messages still go to standard error.
    const TProgramaConsola programa(v, clave, o.Empresas.value(0));

    // isatty chooses between the redrawn bar and plain lines. Declared before the try because the
    // handlers use it.
    TProgreso progreso(stderr, isatty(STDERR_FILENO), o.Silencioso);
    try {
        TSesion sesion;
        AbrirEmpresas(sesion.Conexion(), sesion.Empresas());
        const std::vector<TEmpresa> empresas = Elegir(sesion.Empresas(), o);
        std::vector<int> codigos;
        for (const TEmpresa& e : empresas)
            codigos.push_back(e.Codigo);
        Preparar(destino, codigos);

        SClientDataSet* qry = DtmNmPasal->QryNmPasal;
        const QString base = qry->SQL().Text().trimmed();
        // The lists never use the report, the reading in parts or the page counts below.
        if (o.Formato != TSalida::Pdf) {
            EscribirListas(o, destino, empresas, sesion, progreso);
            return csListo;
        }
        TfrxReport* rpt = DtmNmPasal->frxReporte;
        TPartesEmpresa partes(qry, base, v.Protocolo.compare(QStringLiteral("sqlite"), Qt::CaseInsensitive) == 0);
        // Takes the reader off the report's dataset on every way out, exceptions included. The
        // reader refers to partes, so this is declared after it to be destroyed first; the data
        // module it touches belongs to sesion and still exists.
        struct TSinPartes {
            TfrxDBDataset* D;
            ~TSinPartes() { D->OnReadPart = nullptr; }
        } sinPartes{DtmNmPasal->frxQryBpBanel};
        // In a combined file the page count runs on. If the first company ends at page 12, antes
        // is 12, and page 15 of the file shows as page 3 of the second company.
        int antes = 0;    // pages of the companies before, in a combined file
        int paginas = 0;  // pages so far, in the file
        rpt->OnProgress = [&](int registros, int n) {
            paginas = n;
            progreso.Avance(registros, n - antes);
        };
        // Readies company i of those given in list; false after the last one.
        auto abrir = [&](const std::vector<TEmpresa>& lista, size_t i) {
            // Closes the progress of the company before, while partes still holds its total. It
            // also runs for the index past the end, so the last company is closed too.
            if (i > 0) {
                progreso.Avance(partes.Total(), paginas - antes);
                antes = paginas;
            }
            if (i >= lista.size())
                return false;
            FijarEmpresa(sesion.Empresas(), sesion.Conexion(), lista[i].Codigo);
            TfrxDBDataset* rds = DtmNmPasal->frxQryBpBanel;
            // When the records can be read in parts, the report gets them through OnReadPart and
            // the dataset is closed.
            if (partes.Empresa(gStCampoLlave, lista[i].Codigo)) {
                rds->OnReadPart = [&partes](bool primera) { return partes(primera); };
                qry->Close();
            } else {
                // The reader of an earlier company has to be removed, or the report would go on
                // asking it instead of the dataset opened whole.
                rds->OnReadPart = nullptr;
                AbrirPorEmpresa(qry, base, gStCampoLlave);
            }
            progreso.Empresa(lista[i].Codigo, lista[i].Nombre, partes.Total());
            return true;
        };
        if (o.Unir) {
            // Each company's pages follow the ones before, numbered on.
            Escribir(rpt, destino, destino.Ruta, progreso, [&](int i) { return abrir(empresas, size_t(i)); });
        } else {
            for (const TEmpresa& e : empresas) {
                // Each file counts its pages from the start, so both numbers go back to zero. The
                // list passed below has one company, so index 1 ends the file.
                antes = paginas = 0;
                Escribir(rpt, destino, destino.ArchivoDe(e.Codigo), progreso,
                         [&](int i) { return abrir({e}, size_t(i)); });
            }
        }
        // The function refers to antes and paginas, which end with this block, while the report
        // lives on in the data module.
        rpt->OnProgress = nullptr;
    } catch (const TFallo&) {
        progreso.Cortar();
        throw;
    } catch (const ELoginRefused& e) {
        progreso.Cortar();
        // As handlers are tried in order, this one comes before Exception, which would give
        // csBaseDatos instead.
        throw TFallo{csIngreso, e.Message()};
    } catch (const Exception& e) {
        progreso.Cortar();
        throw TFallo{csBaseDatos, e.Message()};
    } catch (const std::exception& e) {
        progreso.Cortar();
        throw TFallo{csBaseDatos, QString::fromLocal8Bit(e.what())};
    }
    return csListo;
}

}  // namespace

int RunReportCommand(const QStringList& arguments)
{
    const TLectura l = Leer(arguments);
    switch (l.Tipo) {
    // Both texts were asked for, so they go to standard output and count as success.
    case TLectura::Ayuda:
    case TLectura::Version: std::fputs(l.Texto.toLocal8Bit().constData(), stdout); return csListo;
    case TLectura::Error: return Terminar({csArgumentos, l.Texto});
    case TLectura::Ok: break;
    }
    for (const QString& aviso : l.Opciones.Avisos)
        std::fprintf(stderr, "nmpasal-report: %s\n", aviso.toLocal8Bit().constData());
    // The PDF's amounts and dates follow the same region as the clerk's window.
    UseRegion(l.Opciones.Conexion.Region);
    ResetFormatSettings();
    HandWaitLimitToModule(l.Opciones.Conexion);
    try {
        // Done before the password is asked for, so nobody types one for a run whose output is
        // already refused.
        const TDestino destino = Destino(l.Opciones);
        const std::optional<QString> clave = Contrasena(l.Opciones.Conexion.Usuario);
        if (!clave)
            throw TFallo{csArgumentos,
                         QStringLiteral("falta la contraseña: póngala en la variable de entorno %1 o ejecute el "
                                        "programa en una terminal para escribirla.")
                             .arg(QLatin1String(PasswordVariable))};
        return Ejecutar(l.Opciones, destino, *clave);
    } catch (const TFallo& f) {
        return Terminar(f);
    }
}
