// The yearly update: the parameters in force on a day, raised by a percentage or set to a new
// amount from a new novelty date, previewed, applied as one change set and undone the same way.
// The form and nmpasal-actualizar share it.
#pragma once
#include "platform/db/ClientDataSet.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class TCustomRemoteServer;

// What the data refuse (nothing in force or nothing to update, made already for the day, changed
// since): nothing was written.
class EActualizacionRechazada : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    const char* ClassName() const override { return "EActualizacionRechazada"; }
};

// Amounts are kept in whole cents: a percentage of 12.500,50 gives four decimals, which binary
// floating point would not round the same way every time.
using TCentavos = long long;

enum class TRedondeoAnual { Peso, Diez, Cien, ArribaPeso, ArribaDiez, ArribaCien };

struct TRedondeoNombre {
    TRedondeoAnual Redondeo;
    const char16_t* Clave;   // on the command line
    const char16_t* Titulo;  // in the dialog
};
const std::vector<TRedondeoNombre>& RedondeosAnuales();

struct TOpcionesAnual {
    std::vector<int> Empresas;
    QDate Desde;       // the parameters in force on this day
    QDate FechaNueva;  // the novelty date of the new records
    bool Porcentaje = true;
    long long Cambio = 0;  // percentage in ten-thousandths of a percent, or the new amount in cents
    TRedondeoAnual Redondeo = TRedondeoAnual::Peso;
    std::set<int> Grupos, Sedes, Conceptos;  // empty: all
};

// Readers of what the clerk types; each refuses with the clerk's sentence (EConvertError).
QDate LeerFechaAnual(const QString& texto, const QString& campo);
long long LeerPorcentajeAnual(const QString& texto);  // ten-thousandths of a percent, above -100 %
TCentavos LeerValorAnual(const QString& texto);
TRedondeoAnual LeerRedondeoAnual(const QString& texto);
std::set<int> LeerCodigosAnual(const QString& texto, const QString& campo);  // "1, 3-5"
QString TextoCentavos(TCentavos c);  // as the region writes amounts, "$ 12.500,50"

// The largest amount the field keeps, in cents.
inline constexpr TCentavos kMaximoCentavos = 999999999999999LL;

// The amount the change gives, rounded as asked; the exact decimal work of the update.
TCentavos NuevoValorAnual(TCentavos vigente, const TOpcionesAnual& o);

struct TFilaAnual {
    int Empresa = 0, Grupo = 0, Sede = 0;
    int Concepto = -1;  // -1: none
    QDate FechaVigente;
    TCentavos Vigente = 0, Nuevo = 0;
    bool Existe = false;  // a record of the group and site is already on the new date
    TCentavos Existente = 0;
    bool Incluir = true;  // existing ones are left alone unless the clerk ticks them
    TCentavos Diferencia() const { return Nuevo - Vigente; }
    int Origen = -1, Destino = -1;  // the records behind it, by position in their datasets
};

class TActualizacionAnual {
public:
    explicit TActualizacionAnual(TCustomRemoteServer* servidor);
    ~TActualizacionAnual();

    // Reads and computes the preview; refuses bad input and writes nothing.
    void VistaPrevia(const TOpcionesAnual& opciones);
    const TOpcionesAnual& Opciones() const { return FOpciones; }
    std::vector<TFilaAnual>& Filas() { return FFilas; }
    const std::vector<TFilaAnual>& Filas() const { return FFilas; }
    // The clerk's own amount for one row.
    void CambiarNuevo(size_t fila, TCentavos valor);

    // The included rows as one change set (exactly once, all or nothing); returns how many
    // records it wrote. A refusal raises and leaves the change set waiting: calling again sends the
    // same one, so a cut connection never writes it twice. The conflicts, if any, are in Destino().
    int Aplicar(const std::function<void(int hecho, int total)>& avance = {});
    TClientDataSet* Destino() { return FDestino.get(); }

    // Gives back what the last update of these companies wrote, while nobody changed it since;
    // returns how many records it touched.
    static int DeshacerUltima(TCustomRemoteServer* servidor, const std::vector<int>& empresas,
                              QString* descripcion = nullptr);

private:
    void LeerVigentes(TClientDataSet& ds, const QDate& dia);
    void RevisarAnteriores();

    TCustomRemoteServer* FServidor;
    TOpcionesAnual FOpciones;
    std::vector<TFilaAnual> FFilas;
    std::unique_ptr<TClientDataSet> FOrigen, FDestino;
    bool FPreparado = false;  // the change log holds the rows; a new call sends it again
};

// The preview as a table of texts for the command line and the spreadsheet: titles first.
QStringList TitulosAnual();
QStringList CeldasAnual(const TFilaAnual& f);
