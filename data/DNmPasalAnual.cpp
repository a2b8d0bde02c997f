// The yearly update: preview, apply and undo, over the server's providers, in whole cents.
#include "data/DNmPasalAnual.h"
#include "platform/db/Provider.h"
#include "suite/Globals.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/Exception.h"
#include "platform/sysutils/SysUtils.h"
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace {

// The preview reads its source rows through this provider and nothing is ever written back to it;
// the rows that change go through the next one, so only that dataset carries a change log.
const QString kVigentes = u"DtsPNmPasalVigente"_s;
const QString kAnual = u"DtsPNmPasalAnual"_s;
const QString kDeshacer = u"DtsPNmPasalDeshacer"_s;
const QString kAnotadas = u"DtsPNmAnual"_s;
const QString kFechaVige = u"P_FEC_VIGE"_s;
// Percentages in ten-thousandths of a percent: a factor of 1 is a million of them.
constexpr long long kFactorUno = 1000000;
// Amount times factor exceeds 64 bits; the compilers we build with all have this type.
__extension__ typedef __int128 TAncho;
// In the units of LeerPorcentajeAnual, ten-thousandths of a percent: 1,000,000 × 10,000 =
// 10,000,000,000. That needs 64 bits, hence the LL on the first operand.
constexpr long long kPorcentajeMaximo = 1000000LL * 10000;  // 1.000.000 %

QString Dia(const QDate& d) { return d.toString(u"dd/MM/yyyy"_s); }

// For companies 1 and 3 the text ends in "IN (1, 3)". An empty list would leave the parentheses
// empty, so VistaPrevia refuses one before it gets here.
QString EmpresasEn(const std::vector<int>& empresas)
{
    QStringList codigos;
    for (int e : empresas)
        codigos << QString::number(e);
    return u"SELECT * FROM NM_PASAL WHERE COD_EMPR IN (%1)\r\n"_s.arg(codigos.join(u", "_s));
}

// Rounding, not truncation, takes the double to cents: an amount whose product lands a hair under
// a whole cent would otherwise lose one. A null amount counts as 0.
TCentavos Centavos(const TField* f) { return f->IsNull() ? 0 : std::llround(f->AsFloat() * 100.0); }

// Drops the time of day, so a record stamped at any hour matches its day. A null field gives an
// invalid date, which never equals the valid dates it is compared with.
QDate DiaDe(const TField* f)
{
    if (f->IsNull())
        return {};
    return DateTimeToQDateTime(f->AsDateTime()).date();
}

// Digits with at most one decimal separator; `decimales` the most allowed. Grouping marks are
// taken out first: a mark that is not the region's decimal one and is followed by groups of
// three digits groups thousands.
bool LeerDecimal(QString t, int decimales, long long& entero, long long& escala, bool& negativo)
{
    // Plain and no-break spaces both go, since some regions group thousands with the latter. The
    // sign is taken off next, because the patterns below accept digits and marks alone.
    t.remove(u' ');
    t.remove(QChar(0x00A0));
    negativo = t.startsWith(u'-');
    if (negativo || t.startsWith(u'+'))
        t.remove(0, 1);
    const QChar punto = RegionLocale().decimalPoint().at(0);
    static const QRegularExpression agrupado(u"^\\d{1,3}([.,]\\d{3})+([.,]\\d*)?$"_s);
    const QRegularExpressionMatch m = agrupado.match(t);
    if (m.hasMatch()) {
        // A repeated group captures its last repetition, so this is the last thousands mark. With
        // a decimal comma, "13.700" has '.' here, which is not the decimal mark, and becomes
        // 13700. "9,500" has ',', the decimal mark with nothing after the group, so it is left
        // alone and reads as nine and a half.
        const QChar marca = t.at(m.capturedStart(1));
        const bool decimalFinal = m.capturedLength(2) > 0 && t.at(m.capturedStart(2)) != marca;
        if (marca != punto || decimalFinal) {
            // The marks group thousands; a different last one is the decimal point.
            QString sin = decimalFinal ? t.left(m.capturedStart(2)) : t;
            sin.remove(marca);
            // With "1.234,5" the part before the last mark loses its grouping and the result is
            // "1234.5". The point is put in whatever the region, as the next pattern takes either
            // mark.
            t = decimalFinal ? sin + u'.' + t.mid(m.capturedStart(2) + 1) : sin;
        }
    }
    static const QRegularExpression numero(u"^(\\d*)(?:[.,](\\d*))?$"_s);
    const QRegularExpressionMatch n = numero.match(t);
    if (!n.hasMatch() || (n.captured(1).isEmpty() && n.captured(2).isEmpty()) || n.captured(1).size() > 15)
        return false;
    QString frac = n.captured(2);
    // Trailing zeros are cut before the length is checked, so they never count as excess decimals:
    // "9,50000" passes where four are allowed, "9,12345" does not.
    while (frac.endsWith(u'0'))
        frac.chop(1);
    if (frac.size() > decimales)
        return false;
    // Padding to the full width lets the fraction be added as an integer. With four decimals "9,5"
    // gives "5000", escala 10000 and entero 9 × 10000 + 5000 = 95000. The sign is not applied to
    // entero; the caller does that from negativo.
    frac = frac.leftJustified(decimales, u'0');
    escala = 1;
    for (int i = 0; i < decimales; ++i)
        escala *= 10;
    entero = n.captured(1).toLongLong() * escala + (frac.isEmpty() ? 0 : frac.toLongLong());
    return true;
}

struct TClave {
    int Empresa, Grupo, Sede;
    // Gives std::map its order and its idea of equality: two records are the same parameter when
    // company, group and site all agree. The date is left out because the map holds one day's
    // records only.
    bool operator<(const TClave& o) const
    {
        return std::tie(Empresa, Grupo, Sede) < std::tie(o.Empresa, o.Grupo, o.Sede);
    }
};

// The dataset comes back closed, so that the caller can create its parameters before opening it.
// The caller owns it, and every field pointer taken from it lasts no longer than it does.
std::unique_ptr<TClientDataSet> Conjunto(TCustomRemoteServer* servidor, const QString& proveedor, const QString& texto)
{
    auto ds = std::make_unique<TClientDataSet>();
    ds->SetRemoteServer(servidor);
    ds->ProviderName = proveedor;
    ds->CommandText = texto;
    return ds;
}

// Who wrote a record and when, with its fields found once for every record written.
struct TSello {
    TField *Usuario, *Hora, *Estado;
    // The fields belong to the dataset, so a seal must not outlive it. FieldByName is called here
    // once instead of for each record of a large update.
    explicit TSello(const TClientDataSet& ds)
        : Usuario(ds.FieldByName(u"ACT_USUA"_s)),
          Hora(ds.FieldByName(u"ACT_HORA"_s)),
          Estado(ds.FieldByName(u"ACT_ESTA"_s))
    {}
    // To be called between Edit or Append and Post. The state is "A" for a record just created and
    // "M" for a changed one, the same letters the form's record rules write; the user code is cut
    // to eight characters.
    void Poner(TDateTime hora, const QString& estado) const
    {
        Usuario->SetAsString(gStCodiUsua.left(8));
        Hora->SetAsDateTime(hora);
        Estado->SetAsString(estado);
    }
};

QString Registro(int empresa, int grupo, int sede, const QDate& dia)
{
    return u"el registro de la empresa %1, el grupo de nómina %2, la sede %3 y la fecha %4"_s.arg(empresa)
        .arg(grupo)
        .arg(sede)
        .arg(Dia(dia));
}

}  // namespace

// The keys are what LeerRedondeoAnual accepts. A new entry also needs its step and direction in
// NuevoValorAnual, where a value not named there is rounded to the nearest peso.
const std::vector<TRedondeoNombre>& RedondeosAnuales()
{
    static const std::vector<TRedondeoNombre> lista = {
        {TRedondeoAnual::Peso, u"peso", u"Al peso más cercano"},
        {TRedondeoAnual::Diez, u"10", u"A la decena más cercana (10)"},
        {TRedondeoAnual::Cien, u"100", u"A la centena más cercana (100)"},
        {TRedondeoAnual::ArribaPeso, u"arriba", u"Siempre hacia arriba, al peso"},
        {TRedondeoAnual::ArribaDiez, u"arriba-10", u"Siempre hacia arriba, a la decena (10)"},
        {TRedondeoAnual::ArribaCien, u"arriba-100", u"Siempre hacia arriba, a la centena (100)"},
    };
    return lista;
}

// Spaces around the text and letter case are ignored, so " ARRIBA-10 " gives ArribaDiez. The keys
// are gathered while searching; when the loop ends without a match the list is complete and goes
// into the message.
TRedondeoAnual LeerRedondeoAnual(const QString& texto)
{
    QStringList claves;
    for (const TRedondeoNombre& r : RedondeosAnuales()) {
        if (texto.trimmed().compare(QString::fromUtf16(r.Clave), Qt::CaseInsensitive) == 0)
            return r.Redondeo;
        claves << QString::fromUtf16(r.Clave);
    }
    throw EConvertError(
        u"«%1» no es un redondeo conocido; use uno de: %2"_s.arg(texto.trimmed(), claves.join(u", "_s)));
}

// The ISO form is tried first and means the same in every region; only then is the text read in
// the region's own format. The conversion error is replaced by one that names the field and shows
// the expected format.
QDate LeerFechaAnual(const QString& texto, const QString& campo)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        throw EConvertError(u"Falta la fecha «%1»"_s.arg(campo));
    const QDate iso = QDate::fromString(t, u"yyyy-MM-dd"_s);
    if (iso.isValid())
        return iso;
    try {
        return DateTimeToQDateTime(StrToDate(t)).date();
    } catch (const EConvertError&) {
        throw EConvertError(
            u"«%1» no es una fecha válida para «%2». Escriba la fecha como %3"_s.arg(t, campo, DateFormatHint()));
    }
}

// Returns ten-thousandths of a percent, the unit TOpcionesAnual::Cambio has when Porcentaje is
// set: "9,5 %" with a decimal comma gives 95000, and "-5" gives -50000.
long long LeerPorcentajeAnual(const QString& texto)
{
    QString t = texto.trimmed();
    if (t.endsWith(u'%'))
        t.chop(1);
    long long valor = 0, escala = 1;
    bool negativo = false;
    if (t.trimmed().isEmpty() || !LeerDecimal(t, 4, valor, escala, negativo) || valor > kPorcentajeMaximo)
        throw EConvertError(
            u"«%1» no es un porcentaje válido: escriba un número con hasta cuatro decimales, por ejemplo 9,5"_s.arg(
                texto.trimmed()));
    if (negativo)
        valor = -valor;
    // escala is 10000 here, so the limit is -1,000,000: exactly -100 % is refused, since the
    // factor in NuevoValorAnual would be zero, while -99,9999 % still passes.
    if (valor <= -100 * escala)
        throw EConvertError(u"El porcentaje debe ser mayor que -100 %: con %1 % los valores quedarían en cero o "
                            "negativos"_s.arg(texto.trimmed()));
    return valor;
}

// Returns cents: with a decimal comma "$ 13.700" gives 1370000. A third significant decimal is
// refused, not rounded away.
TCentavos LeerValorAnual(const QString& texto)
{
    QString t = texto.trimmed();
    if (t.startsWith(u'$'))
        t.remove(0, 1);
    long long valor = 0, escala = 1;
    bool negativo = false;
    if (t.trimmed().isEmpty() || !LeerDecimal(t, 2, valor, escala, negativo))
        throw EConvertError(
            u"«%1» no es un valor válido: escriba el valor con hasta dos decimales, por ejemplo 13.700"_s.arg(
                texto.trimmed()));
    // The sign is tested together with the amount, so "-0" is accepted as zero.
    if (negativo && valor != 0)
        throw EConvertError(u"El valor del subsidio no puede ser negativo (%1)"_s.arg(texto.trimmed()));
    if (valor > kMaximoCentavos)
        throw EConvertError(
            u"El valor %1 supera el máximo del campo (%2)"_s.arg(texto.trimmed(), TextoCentavos(kMaximoCentavos)));
    return valor;
}

// "1, 3-5" gives {1, 3, 4, 5}; repeated or overlapping codes collapse in the set. An empty text
// gives an empty set, which VistaPrevia takes as no filter at all, not as a filter that lets
// nothing through.
std::set<int> LeerCodigosAnual(const QString& texto, const QString& campo)
{
    std::set<int> codigos;
    static const QRegularExpression parte(u"^\\s*(\\d{1,5})\\s*(?:-\\s*(\\d{1,5})\\s*)?$"_s);
    for (const QString& p : texto.split(QRegularExpression(u"[;,]"_s), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = parte.match(p);
        const int desde = m.captured(1).toInt(), hasta = m.captured(2).isEmpty() ? desde : m.captured(2).toInt();
        // The code fields are 16-bit, so 32767 is the largest code that can exist. A range written
        // backwards, such as 5-3, is refused. When the pattern does not match, the captures read
        // above are empty and give 0, and hasMatch rejects the part.
        if (!m.hasMatch() || hasta < desde || desde > 32767 || hasta > 32767)
            throw EConvertError(u"«%1» no es una lista de códigos válida para «%2»: escriba códigos o rangos "
                                "separados por comas, por ejemplo 1, 3-5"_s.arg(p.trimmed(), campo));
        for (int c = desde; c <= hasta; ++c)
            codigos.insert(c);
    }
    return codigos;
}

QString TextoCentavos(TCentavos c) { return FormatFloat(u"$ #,##0.00"_s, double(c) / 100.0); }

// Rounds in integers. 13,700.00 raised by 9.5 % is 1370000 × 1095000, or 1500150 cents. To the
// nearest peso that is 1500200 (the half goes up), to the nearest ten 1500000, and upwards to the
// hundred 1510000. A fixed amount ignores the one in force but is rounded in the same way. The
// divisions round as described for amounts of zero or more.
TCentavos NuevoValorAnual(TCentavos vigente, const TOpcionesAnual& o)
{
    // In millionths of a cent, so that no fraction of the percentage is lost before rounding.
    const TAncho exacto = o.Porcentaje ? TAncho(vigente) * (kFactorUno + o.Cambio) : TAncho(o.Cambio) * kFactorUno;
    long long paso = 100;
    if (o.Redondeo == TRedondeoAnual::Diez || o.Redondeo == TRedondeoAnual::ArribaDiez)
        paso = 1000;
    else if (o.Redondeo == TRedondeoAnual::Cien || o.Redondeo == TRedondeoAnual::ArribaCien)
        paso = 10000;
    const TAncho unidad = TAncho(paso) * kFactorUno;
    const bool arriba = o.Redondeo == TRedondeoAnual::ArribaPeso || o.Redondeo == TRedondeoAnual::ArribaDiez
        || o.Redondeo == TRedondeoAnual::ArribaCien;
    const TAncho pasos = arriba ? (exacto + unidad - 1) / unidad : (exacto + unidad / 2) / unidad;
    const TAncho r = pasos * paso;
    // One cent over the maximum stands for any result that does not fit. The comparison is made in
    // 128 bits, before the narrowing could wrap, and VistaPrevia turns the mark into an error.
    return r > kMaximoCentavos ? kMaximoCentavos + 1 : (long long)(r);
}

TActualizacionAnual::TActualizacionAnual(TCustomRemoteServer* servidor) : FServidor(servidor) {}

TActualizacionAnual::~TActualizacionAnual() = default;

// The parameter has to exist before Open, which sends it. The day travels as ISO text, independent
// of the region's date format.
void TActualizacionAnual::LeerVigentes(TClientDataSet& ds, const QDate& dia)
{
    ds.Params().CreateParam(ftString, kFechaVige, ptInput);
    ds.Params().ParamByName(kFechaVige).SetAsString(dia.toString(u"yyyy-MM-dd"_s));
    ds.Open();
}

// Looks through each company's recorded updates for one with the same new date. It works on
// FOpciones, so VistaPrevia must store the options before calling it.
void TActualizacionAnual::RevisarAnteriores()
{
    for (int e : FOpciones.Empresas) {
        auto ds = Conjunto(FServidor, kAnotadas, QString());
        ds->Params().CreateParam(ftInteger, u"P_COD_EMPR"_s, ptInput);
        ds->Params().ParamByName(u"P_COD_EMPR"_s).SetAsInteger(e);
        ds->Open();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (DiaDe(ds->FieldByName(u"FEC_NOVE"_s)) == FOpciones.FechaNueva)
                throw EActualizacionRechazada(
                    u"Ya hay una actualización anual de la empresa %1 con fecha de novedad %2 "
                    "(hecha por %3). Deshágala antes de hacer otra para la misma fecha."_s.arg(e)
                        .arg(Dia(FOpciones.FechaNueva), ds->FieldByName(u"COD_USUA"_s)->AsString()));
    }
}

// Checks the options, reads the records in force on both dates and pairs them by company, group
// and site. The options are checked before anything is cleared, so a wrong one leaves the earlier
// preview in place. The new rows and datasets are built in locals and reach the members only at
// the end, once nothing more can refuse them.
void TActualizacionAnual::VistaPrevia(const TOpcionesAnual& opciones)
{
    if (opciones.Empresas.empty())
        throw EConvertError(u"Elija al menos una empresa para la actualización anual"_s);
    if (!opciones.Desde.isValid() || !opciones.FechaNueva.isValid())
        throw EConvertError(u"Faltan la fecha de origen o la fecha nueva de la actualización anual"_s);
    if (opciones.FechaNueva <= opciones.Desde)
        throw EConvertError(u"La fecha nueva (%1) debe ser posterior a la fecha de origen (%2)"_s.arg(
            Dia(opciones.FechaNueva), Dia(opciones.Desde)));
    // Cambio has two units: ten-thousandths of a percent, where -1,000,000 is -100 %, or cents for
    // a fixed amount. LeerPorcentajeAnual and LeerValorAnual set similar limits, but the options
    // may come from elsewhere.
    if (opciones.Porcentaje ? opciones.Cambio <= -100 * 10000
                            : (opciones.Cambio < 0 || opciones.Cambio > kMaximoCentavos))
        throw EConvertError(opciones.Porcentaje ? u"El porcentaje debe ser mayor que -100 %"_s
                                                : u"El valor %1 supera el máximo del campo (%2)"_s.arg(
                                                    TextoCentavos(opciones.Cambio), TextoCentavos(kMaximoCentavos)));
    // Nothing of an earlier preview stays: a refusal below leaves no rows to apply.
    FFilas.clear();
    FOrigen.reset();
    FDestino.reset();
    FPreparado = false;
    FOpciones = opciones;
    RevisarAnteriores();
    const QString texto = EmpresasEn(opciones.Empresas);
    auto origen = Conjunto(FServidor, kVigentes, texto);
    LeerVigentes(*origen, opciones.Desde);
    auto destino = Conjunto(FServidor, kAnual, texto);
    LeerVigentes(*destino, opciones.FechaNueva);

    // The records already on the new day, by group and site.
    std::map<TClave, int> existentes;
    TField* dEmpr = destino->FieldByName(u"COD_EMPR"_s);
    TField* dGrun = destino->FieldByName(u"COD_GRUN"_s);
    TField* dSede = destino->FieldByName(u"COD_SEDE"_s);
    TField* dFecha = destino->FieldByName(u"FEC_NOVE"_s);
    // Counts every row, also those of earlier dates that are skipped, because it is the record's
    // position in destino. Positions are kept from 0, while SetRecNo counts from 1; hence the + 1
    // wherever one is used.
    int n = 0;
    for (destino->First(); !destino->Eof(); destino->Next(), ++n)
        if (DiaDe(dFecha) == opciones.FechaNueva)
            existentes[{dEmpr->AsInteger(), dGrun->AsInteger(), dSede->AsInteger()}] = n;

    TField* oEmpr = origen->FieldByName(u"COD_EMPR"_s);
    TField* oGrun = origen->FieldByName(u"COD_GRUN"_s);
    TField* oSede = origen->FieldByName(u"COD_SEDE"_s);
    TField* oConc = origen->FieldByName(u"COD_CONC"_s);
    TField* oFecha = origen->FieldByName(u"FEC_NOVE"_s);
    TField* oValor = origen->FieldByName(u"VAL_SUBS"_s);
    std::map<int, int> vigentes, elegidas;
    std::vector<TFilaAnual> filas;
    filas.reserve(size_t(origen->RecordCount()));
    n = 0;
    for (origen->First(); !origen->Eof(); origen->Next(), ++n) {
        TFilaAnual f;
        f.Empresa = oEmpr->AsInteger();
        f.Grupo = oGrun->AsInteger();
        f.Sede = oSede->AsInteger();
        // -1 marks a record without a concept. A filter read by LeerCodigosAnual holds no negative
        // code, so such a record drops out as soon as concepts are chosen; CeldasAnual shows it as
        // blank.
        f.Concepto = oConc->IsNull() ? -1 : oConc->AsInteger();
        // Counted before the filters, and elegidas after them. The difference lets the checks
        // below tell a company with nothing in force from one whose records the chosen filters
        // left out.
        ++vigentes[f.Empresa];
        if ((!opciones.Grupos.empty() && !opciones.Grupos.count(f.Grupo))
            || (!opciones.Sedes.empty() && !opciones.Sedes.count(f.Sede))
            || (!opciones.Conceptos.empty() && !opciones.Conceptos.count(f.Concepto)))
            continue;
        ++elegidas[f.Empresa];
        f.FechaVigente = DiaDe(oFecha);
        f.Vigente = Centavos(oValor);
        f.Nuevo = NuevoValorAnual(f.Vigente, opciones);
        if (f.Nuevo > kMaximoCentavos)
            throw EConvertError(u"El nuevo valor de %1 supera el máximo del campo (%2); no se actualizó nada"_s.arg(
                Registro(f.Empresa, f.Grupo, f.Sede, f.FechaVigente), TextoCentavos(kMaximoCentavos)));
        // The position in origen, not in the list: skipped rows have advanced n too, and the later
        // sort moves the rows but not the records they point to.
        f.Origen = n;
        const auto it = existentes.find({f.Empresa, f.Grupo, f.Sede});
        if (it != existentes.end()) {
            f.Existe = true;
            // A record already on the new day starts unticked, so it is overwritten only if the
            // row is ticked later. Its present amount is kept for display next to the proposed
            // one.
            f.Incluir = false;
            f.Destino = it->second;
            destino->SetRecNo(it->second + 1);
            f.Existente = Centavos(destino->FieldByName(u"VAL_SUBS"_s));
        }
        filas.push_back(f);
    }
    // One company without rows refuses the whole preview, so an update never covers only part of
    // the companies asked for without saying so.
    for (int e : opciones.Empresas) {
        if (!vigentes.count(e))
            throw EActualizacionRechazada(
                u"La empresa %1 no tiene parámetros vigentes el %2: no hay nada de qué partir"_s.arg(e).arg(
                    Dia(opciones.Desde)));
        if (!elegidas.count(e))
            throw EActualizacionRechazada(
                u"La empresa %1 no tiene nada que actualizar: los grupos, sedes o conceptos elegidos "
                "dejan fuera sus %2 parámetros vigentes el %3"_s.arg(e)
                    .arg(vigentes[e])
                    .arg(Dia(opciones.Desde)));
    }
    std::sort(filas.begin(), filas.end(), [](const TFilaAnual& a, const TFilaAnual& b) {
        return std::tie(a.Empresa, a.Grupo, a.Sede) < std::tie(b.Empresa, b.Grupo, b.Sede);
    });
    FFilas = std::move(filas);
    FOrigen = std::move(origen);
    FDestino = std::move(destino);
}

// The value is taken as given, without the rounding of the options. After FPreparado the amounts
// are already in FDestino's change log, so a change to the row would no longer reach the server.
// The index follows the sorted rows, and at() throws when it is out of range.
void TActualizacionAnual::CambiarNuevo(size_t fila, TCentavos valor)
{
    if (valor < 0 || valor > kMaximoCentavos)
        throw EConvertError(u"El valor %1 está fuera del campo: debe estar entre %2 y %3"_s.arg(
            TextoCentavos(valor), TextoCentavos(0), TextoCentavos(kMaximoCentavos)));
    if (FPreparado)
        throw EDatabaseError(u"La actualización ya se envió; no se puede cambiar su valor"_s);
    FFilas.at(fila).Nuevo = valor;
}

// Works in two stages: the ticked rows are written into FDestino's change log once, then the log
// is sent. If sending fails, FPreparado stays set and another call sends the same log again
// instead of editing and appending a second time. Returns the number of changes in the log.
int TActualizacionAnual::Aplicar(const std::function<void(int, int)>& avance)
{
    if (!FDestino)
        throw EDatabaseError(u"Primero haga la vista previa de la actualización anual"_s);
    if (!FPreparado) {
        int total = 0;
        for (const TFilaAnual& f : FFilas)
            total += f.Incluir ? 1 : 0;
        if (total == 0)
            throw EActualizacionRechazada(
                u"No hay nada que actualizar: no quedó ningún registro marcado en la vista previa"_s);
        // One moment for the whole update, so all its records carry the same ACT_HORA.
        const TDateTime hora = Now();
        const TDateTime nueva = QDateTimeToDateTime(QDateTime(FOpciones.FechaNueva, QTime(0, 0)));
        TField* valor = FDestino->FieldByName(u"VAL_SUBS"_s);
        TField* fecha = FDestino->FieldByName(u"FEC_NOVE"_s);
        const TSello sello(*FDestino);
        int hecho = 0;
        // The records already there first: appending moves nothing before them.
        for (const TFilaAnual& f : FFilas) {
            if (!f.Incluir || !f.Existe)
                continue;
            FDestino->SetRecNo(f.Destino + 1);
            FDestino->Edit();
            valor->SetAsFloat(double(f.Nuevo) / 100.0);
            sello.Poner(hora, u"M"_s);
            FDestino->Post();
            // The count runs on through both loops, and the callback hears of every 250th record
            // only: 600 rows report 250 and 500, with no call at the end.
            if (avance && ++hecho % 250 == 0)
                avance(hecho, total);
        }
        // Every other field as in the record in force; the key and the sequence are the new record's own.
        static const QSet<QString> propios = {u"IDE_PASA"_s, u"RMT_PASA"_s, u"FEC_NOVE"_s, u"VAL_SUBS"_s,
                                              u"ACT_USUA"_s, u"ACT_HORA"_s, u"ACT_ESTA"_s};
        // The field pairs are matched by name once, before the loop. A field that origen lacks is
        // passed over and stays as Append left it. A column added to the table is copied by itself
        // unless it is listed among the record's own.
        std::vector<std::pair<TField*, TField*>> copiar;
        for (TField* d : FDestino->Fields())
            if (!propios.contains(d->FieldName().toUpper()))
                if (TField* o = FOrigen->FindField(d->FieldName()))
                    copiar.push_back({o, d});
        for (const TFilaAnual& f : FFilas) {
            if (!f.Incluir || f.Existe)
                continue;
            FOrigen->SetRecNo(f.Origen + 1);
            FDestino->Append();
            for (const auto& [o, d] : copiar)
                d->SetValue(o->Value());
            fecha->SetAsDateTime(nueva);
            valor->SetAsFloat(double(f.Nuevo) / 100.0);
            sello.Poner(hora, u"A"_s);
            FDestino->Post();
            if (avance && ++hecho % 250 == 0)
                avance(hecho, total);
        }
        FPreparado = true;
    }
    // Counted before the send, while the log still holds the changes. The 0 passed to ApplyUpdates
    // is the number of errors tolerated.
    const int cambios = FDestino->ChangeCount();
    FDestino->ApplyUpdates(0);
    return cambios;
}

// Finds the newest recorded update of the given companies, checks that its records are still as it
// left them, then restores the changed ones and deletes the created ones. descripcion, when given,
// is filled before those checks, so it is set even if the undo is then refused.
int TActualizacionAnual::DeshacerUltima(TCustomRemoteServer* servidor, const std::vector<int>& empresas,
                                        QString* descripcion)
{
    struct TAnotada {
        long long Ide;
        QString Cambio;
        int Empresa;
        QDate Fecha;
        int Pasa;
        bool Nueva;
        double Antes, Despues;
        QString Hora, Usuario;
    };
    std::vector<TAnotada> anotadas;
    for (int e : empresas) {
        auto ds = Conjunto(servidor, kAnotadas, QString());
        ds->Params().CreateParam(ftInteger, u"P_COD_EMPR"_s, ptInput);
        ds->Params().ParamByName(u"P_COD_EMPR"_s).SetAsInteger(e);
        ds->Open();
        std::vector<TField*> c;
        // The order matters: the c[0] to c[9] below follow it, and they in turn fill TAnotada's
        // members in their order of declaration. A name inserted in the middle shifts all that
        // come after it.
        for (const char16_t* n : {u"IDE_ANUA", u"ID_CAMB", u"COD_EMPR", u"FEC_NOVE", u"IDE_PASA", u"ACC_ANUA",
                                  u"VAL_ANTE", u"VAL_NUEV", u"ACT_HORA", u"COD_USUA"})
            c.push_back(ds->FieldByName(QString::fromUtf16(n)));
        for (ds->First(); !ds->Eof(); ds->Next())
            anotadas.push_back({c[0]->AsInteger(), c[1]->AsString(), c[2]->AsInteger(), DiaDe(c[3]), c[4]->AsInteger(),
                                c[5]->AsString() == u"A", c[6]->AsFloat(), c[7]->AsFloat(), c[8]->AsString(),
                                c[9]->AsString()});
    }
    if (anotadas.empty()) {
        QStringList codigos;
        for (int e : empresas)
            codigos << QString::number(e);
        throw EActualizacionRechazada(
            u"No hay ninguna actualización anual por deshacer en la empresa %1"_s.arg(codigos.join(u", "_s)));
    }
    const auto ultima = std::max_element(anotadas.begin(), anotadas.end(),
                                         [](const TAnotada& a, const TAnotada& b) { return a.Ide < b.Ide; });
    // A copy, because erase_if moves elements and ultima would no longer point to the same one.
    // One identifier covers all the records of an update, so comparing it keeps the whole set.
    const QString cambio = ultima->Cambio;
    std::erase_if(anotadas, [&](const TAnotada& a) { return a.Cambio != cambio; });
    if (descripcion)
        *descripcion = u"la actualización anual con fecha de novedad %1 (%2 registros, hecha por %3)"_s
                           .arg(Dia(anotadas.front().Fecha))
                           .arg(anotadas.size())
                           .arg(anotadas.front().Usuario);

    QStringList claves;
    for (const TAnotada& a : anotadas)
        claves << QString::number(a.Pasa);
    auto ds =
        Conjunto(servidor, kDeshacer, u"SELECT * FROM NM_PASAL WHERE IDE_PASA IN (%1)\r\n"_s.arg(claves.join(u", "_s)));
    ds->Open();
    TField* ide = ds->FieldByName(u"IDE_PASA"_s);
    // From IDE_PASA to the position in ds, counted from 0. It stays valid through the checks and
    // the edits because no record is removed until the end.
    QHash<int, int> fila;
    int n = 0;
    for (ds->First(); !ds->Eof(); ds->Next(), ++n)
        fila.insert(ide->AsInteger(), n);
    // Every record checked before any change: one changed since refuses the whole undo.
    for (const TAnotada& a : anotadas) {
        const auto it = fila.constFind(a.Pasa);
        if (it == fila.constEnd())
            throw EActualizacionRechazada(
                u"No se puede deshacer %1: uno de sus registros (empresa %2, fecha %3) ya no existe. "
                "No se deshizo nada."_s.arg(descripcion ? *descripcion : u"la actualización"_s)
                    .arg(a.Empresa)
                    .arg(Dia(a.Fecha)));
        ds->SetRecNo(*it + 1);
        // The amounts are compared in whole cents, free of floating-point noise. The time also
        // catches a later edit that left the amount alone, since editing in the form stamps
        // ACT_HORA anew.
        const bool igual =
            std::llround(ds->FieldByName(u"VAL_SUBS"_s)->AsFloat() * 100) == std::llround(a.Despues * 100)
            && ds->FieldByName(u"ACT_HORA"_s)->AsString() == a.Hora;
        if (!igual)
            throw EActualizacionRechazada(
                u"No se puede deshacer la actualización anual: %1 cambió después (lo modificó %2 el %3). "
                "No se deshizo nada."_s.arg(Registro(a.Empresa, ds->FieldByName(u"COD_GRUN"_s)->AsInteger(),
                                                     ds->FieldByName(u"COD_SEDE"_s)->AsInteger(), a.Fecha),
                                            ds->FieldByName(u"ACT_USUA"_s)->AsString(),
                                            ds->FieldByName(u"ACT_HORA"_s)->AsString()));
    }
    // The amounts given back first, in place; then the new records go in one pass.
    const TDateTime hora = Now();
    TField* valor = ds->FieldByName(u"VAL_SUBS"_s);
    const TSello sello(*ds);
    std::vector<int> nuevas;
    for (const TAnotada& a : anotadas) {
        const int donde = fila.value(a.Pasa) + 1;
        if (a.Nueva) {
            // Only noted here: deleting now would shift the positions of the records after it,
            // which fila still has to find.
            nuevas.push_back(donde);
            continue;
        }
        ds->SetRecNo(donde);
        ds->Edit();
        valor->SetAsFloat(a.Antes);
        sello.Poner(hora, u"M"_s);
        ds->Post();
    }
    ds->DeleteRecords(std::move(nuevas));
    const int cambios = ds->ChangeCount();
    try {
        ds->ApplyUpdates(0);
    } catch (const EApplyOutcomeUnknown&) {
        // Settled here, by the change set's identifier, while this change log is at hand: asked
        // again later, the undo would find this update undone and undo the one before.
        try {
            // Sends the same log once more. If this attempt gets an answer, the undo ends normally
            // or with that answer's own error; only a second unknown outcome reaches the message
            // below.
            ds->ApplyUpdates(0);
        } catch (const EApplyOutcomeUnknown& e) {
            throw EApplyOutcomeUnknown(
                e.Message()
                + u" Antes de deshacer otra vez, revise en la línea de tiempo si los registros de la actualización "
                  "siguen ahí: si ya no están, otro Deshacer desharía la actualización anterior."_s);
        }
    }
    return cambios;
}

// Ten headings, in the order of the cells CeldasAnual returns; a column added, removed or moved in
// one has to be changed in the other.
QStringList TitulosAnual()
{
    return {u"Empresa"_s,       u"Grupo de Nómina"_s, u"Sede"_s,       u"Concepto"_s,  u"Vigente desde"_s,
            u"Valor vigente"_s, u"Valor nuevo"_s,     u"Diferencia"_s, u"Ya existe"_s, u"Incluido"_s};
}

// Everything comes out as display text. For a record already on the new day, the ninth cell also
// gives the amount it has now, which is what ticking the row would replace.
QStringList CeldasAnual(const TFilaAnual& f)
{
    return {QString::number(f.Empresa),
            QString::number(f.Grupo),
            QString::number(f.Sede),
            f.Concepto < 0 ? QString() : QString::number(f.Concepto),
            Dia(f.FechaVigente),
            TextoCentavos(f.Vigente),
            TextoCentavos(f.Nuevo),
            TextoCentavos(f.Diferencia()),
            f.Existe ? u"Sí (%1)"_s.arg(TextoCentavos(f.Existente)) : u"No"_s,
            f.Incluir ? u"Sí"_s : u"No"_s};
}
