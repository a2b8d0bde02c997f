// The spreadsheet export: .xlsx through libxlsxwriter, .csv as a Spanish-locale spreadsheet opens it.
#include "suite/KHojaCalculo.h"
#include "suite/KGrid.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Provider.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/Exception.h"
#include "platform/sysutils/OutputFile.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <xlsxwriter.h>

namespace {

TColumnaHoja Columna(TField* f, const QString& titulo)
{
    TColumnaHoja c;
    c.Titulo = titulo;
    if (!f)
        return c;
    switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
    case ftFloat: {
        c.Tipo = TTipoCelda::Numero;
        const auto* n = dynamic_cast<const TNumericField*>(f);
        if (n && !n->DisplayFormat().isEmpty())
            c.Formato = n->DisplayFormat();
        else if (f->DataType() != ftFloat)
            c.Formato = QStringLiteral("0");
        break;
    }
    case ftDateTime: c.Tipo = TTipoCelda::Fecha; break;
    default: break;
    }
    return c;
}

QVariant Celda(TField* f, TTipoCelda tipo)
{
    if (!f || f->IsNull())
        return {};
    switch (tipo) {
    case TTipoCelda::Numero: return f->AsFloat();
    case TTipoCelda::Fecha: return f->AsDateTime().Value;
    case TTipoCelda::Texto: break;
    }
    return f->DisplayText();
}

bool ConHora(double fecha) { return fecha != std::floor(fecha); }

// The region's date; the time, when there is one, on the 24-hour clock every spreadsheet reads.
QString TextoFecha(double fecha)
{
    const TFormatSettings& fs = FormatSettings();
    return FormatDateTime(ConHora(fecha) ? fs.ShortDateFormat + QStringLiteral(" hh:nn:ss") : fs.ShortDateFormat,
                          TDateTime(fecha), fs);
}

// A spreadsheet breaks a cell's lines with LF alone; a CR would be stored as an escape.
QString TextoXlsx(QString s)
{
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

// ---- CSV ----------------------------------------------------------------------------------------

// A text that starts like a formula would be run by the spreadsheet that opens the file: a leading
// apostrophe keeps it a text. Numbers are written as numbers and never get one.
QString TextoCsv(QString s)
{
    if (!s.isEmpty() && QStringView(u"=+-@\t\r").contains(s.front()))
        s.prepend(u'\'');
    if (s.contains(u';') || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r')) {
        s.replace(u'"', QStringLiteral("\"\""));
        s = u'"' + s + u'"';
    }
    return s;
}

QString NumeroCsv(double v)
{
    // No thousands separator: the spreadsheet reads the plain number with the region's decimal one.
    QString s = QString::number(v, 'f', QLocale::FloatingPointShortest);
    s.replace(u'.', FormatSettings().DecimalSeparator);
    return s;
}

long EscribirCsv(const THoja& hoja, QIODevice& out)
{
    // The byte-order mark makes a spreadsheet read the file as UTF-8 (without it, one set to Spanish
    // takes it for Windows-1252 and spoils every accent and eñe); ';' since ',' is the decimal separator.
    QByteArray buf("\xEF\xBB\xBF");
    QString linea;
    auto terminar = [&] {
        linea += QStringLiteral("\r\n");
        buf += linea.toUtf8();
        linea.clear();
    };
    for (size_t i = 0; i < hoja.Columnas.size(); ++i) {
        if (i)
            linea += u';';
        linea += TextoCsv(hoja.Columnas[i].Titulo);
    }
    terminar();
    long filas = 0;
    std::vector<QVariant> fila;
    while (hoja.Filas && hoja.Filas(fila)) {
        ++filas;
        for (size_t i = 0; i < hoja.Columnas.size(); ++i) {
            if (i)
                linea += u';';
            const QVariant v = i < fila.size() ? fila[i] : QVariant();
            if (v.isNull())
                continue;
            switch (hoja.Columnas[i].Tipo) {
            case TTipoCelda::Numero: linea += NumeroCsv(v.toDouble()); break;
            case TTipoCelda::Fecha: linea += TextoFecha(v.toDouble()); break;
            case TTipoCelda::Texto: linea += TextoCsv(v.toString()); break;
            }
        }
        terminar();
        if (buf.size() > (1 << 20)) {
            if (out.write(buf) != buf.size())
                return -1;
            buf.clear();
        }
    }
    return out.write(buf) == buf.size() ? filas : -1;
}

// ---- XLSX ---------------------------------------------------------------------------------------

// The first serial day a spreadsheet and TDateTime count alike (1 March 1900).
constexpr double kPrimerDiaComun = 61;

QString NombreDeHoja(QString s)
{
    for (QChar c : QStringView(u"[]:*?/\\"))
        s.replace(c, u'_');
    s = s.left(31).trimmed();
    return s.isEmpty() ? QStringLiteral("Hoja1") : s;
}

long EscribirXlsx(const THoja& hoja, QIODevice& out)
{
    // The library writes only to a named file: it is made in a private folder and copied out, so the
    // caller still decides where the whole file lands.
    QTemporaryDir carpeta;
    if (!carpeta.isValid())
        return -1;
    const QByteArray ruta = QFile::encodeName(carpeta.filePath(QStringLiteral("hoja.xlsx")));
    const QByteArray tmp = QFile::encodeName(carpeta.path());
    lxw_workbook_options opciones{};
    opciones.constant_memory = LXW_TRUE;  // rows go out as written: memory stays flat for any size
    opciones.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* libro = workbook_new_opt(ruta.constData(), &opciones);
    if (!libro)
        return -1;
    const QByteArray nombre = NombreDeHoja(hoja.Nombre).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(libro, nombre.constData());
    lxw_format* titulo = workbook_add_format(libro);
    format_set_bold(titulo);
    QHash<QString, lxw_format*> formatos;
    auto formato = [&](const QString& f) -> lxw_format* {
        if (f.isEmpty())
            return nullptr;
        lxw_format*& fmt = formatos[f];
        if (!fmt) {
            fmt = workbook_add_format(libro);
            format_set_num_format(fmt, f.toUtf8().constData());
        }
        return fmt;
    };
    bool ok = ws != nullptr;
    for (size_t c = 0; ok && c < hoja.Columnas.size(); ++c) {
        const TColumnaHoja& col = hoja.Columnas[c];
        const double ancho = col.Tipo == TTipoCelda::Fecha ? 12 : std::clamp(double(col.Titulo.size()) + 4, 10.0, 50.0);
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), ancho, nullptr);
        ok = worksheet_write_string(ws, 0, lxw_col_t(c), TextoXlsx(col.Titulo).toUtf8().constData(), titulo)
            == LXW_NO_ERROR;
    }
    if (ok)
        worksheet_freeze_panes(ws, 1, 0);
    lxw_format* fecha = formato(QStringLiteral("dd/mm/yyyy"));
    lxw_format* fechaHora = formato(QStringLiteral("dd/mm/yyyy hh:mm:ss"));
    long filas = 0;
    std::vector<QVariant> fila;
    while (ok && hoja.Filas && hoja.Filas(fila)) {
        const auto row = lxw_row_t(++filas);
        for (size_t c = 0; ok && c < hoja.Columnas.size() && c < fila.size(); ++c) {
            const QVariant& v = fila[c];
            if (v.isNull())
                continue;
            const auto col = lxw_col_t(c);
            const TColumnaHoja& columna = hoja.Columnas[c];
            lxw_error e = LXW_NO_ERROR;
            if (columna.Tipo == TTipoCelda::Numero) {
                e = worksheet_write_number(ws, row, col, v.toDouble(), formato(columna.Formato));
            } else if (columna.Tipo == TTipoCelda::Fecha) {
                const double d = v.toDouble();
                if (d >= kPrimerDiaComun)
                    e = worksheet_write_number(ws, row, col, d, ConHora(d) ? fechaHora : fecha);
                else  // before the spreadsheet's calendar is sound: shown as the text the grid shows
                    e = worksheet_write_string(ws, row, col, TextoFecha(d).toUtf8().constData(), nullptr);
            } else {
                e = worksheet_write_string(ws, row, col, TextoXlsx(v.toString()).toUtf8().constData(), nullptr);
            }
            ok = e == LXW_NO_ERROR;
        }
    }
    if (workbook_close(libro) != LXW_NO_ERROR || !ok)
        return -1;
    QFile hecho(QFile::decodeName(ruta));
    if (!hecho.open(QIODevice::ReadOnly))
        return -1;
    while (!hecho.atEnd()) {
        const QByteArray trozo = hecho.read(1 << 20);
        if (trozo.isEmpty() || out.write(trozo) != trozo.size())
            return -1;
    }
    return filas;
}

}  // namespace

std::optional<TFormatoHoja> FormatoDeArchivo(const QString& archivo)
{
    const QString ext = QFileInfo(archivo).suffix();
    if (ext.compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0)
        return TFormatoHoja::Xlsx;
    if (ext.compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0)
        return TFormatoHoja::Csv;
    return std::nullopt;
}

QString ExtensionNoValida(const QString& archivo)
{
    return QStringLiteral("«%1» no es un libro .xlsx ni un archivo .csv: elija un nombre que termine en .xlsx o .csv.")
        .arg(archivo);
}

TFilasHoja FilasDe(std::vector<std::vector<QVariant>> filas)
{
    auto lista = std::make_shared<const std::vector<std::vector<QVariant>>>(std::move(filas));
    return [lista, i = size_t(0)](std::vector<QVariant>& fila) mutable {
        if (i >= lista->size())
            return false;
        fila = (*lista)[i++];
        return true;
    };
}

THoja HojaDeGrid(TTeruvoDBgrid* grid, const QString& nombre)
{
    THoja hoja;
    hoja.Nombre = nombre;
    std::vector<TField*> campos;
    std::vector<TTipoCelda> tipos;
    for (int c = 0; c < grid->VisibleColumnCount(); ++c) {
        TField* f = grid->ColumnField(c);
        campos.push_back(f);
        hoja.Columnas.push_back(Columna(f, grid->ColumnTitle(c)));
        tipos.push_back(hoja.Columnas.back().Tipo);
    }
    TDataSet* ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return hoja;
    hoja.Filas = [ds, campos, tipos, primera = true](std::vector<QVariant>& fila) mutable {
        if (primera)
            ds->First();
        else
            ds->Next();
        primera = false;
        if (ds->Eof())
            return false;
        fila.resize(campos.size());
        for (size_t c = 0; c < campos.size(); ++c)
            fila[c] = Celda(campos[c], tipos[c]);
        return true;
    };
    return hoja;
}

long EscribirGrid(TTeruvoDBgrid* grid, const QString& nombre, TFormatoHoja formato, QIODevice& out)
{
    TDataSet* ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (ds && ds->Active())
        ds->CheckBrowseMode();
    const THoja hoja = HojaDeGrid(grid, nombre);
    if (!hoja.Filas)
        return EscribirHoja(hoja, formato, out);
    // Back to the clerk's record however the walk ends.
    struct TVuelta {
        TDataSet* Ds;
        int RecNo;
        ~TVuelta()
        {
            try {
                if (RecNo > 0)
                    Ds->SetRecNo(RecNo);
            } catch (...) {}  // the export's own error, if any, is the one to tell
            Ds->EnableControls();
        }
    };
    ds->DisableControls();
    const TVuelta vuelta{ds, ds->RecNo()};
    // The sheet is one read, as a report is: the names behind the codes are those of its start.
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    const TReadMoment momento(cds ? cds->RemoteServer() : nullptr);
    return EscribirHoja(hoja, formato, out);
}

long EscribirHoja(const THoja& hoja, TFormatoHoja formato, QIODevice& out)
{
    return formato == TFormatoHoja::Xlsx ? EscribirXlsx(hoja, out) : EscribirCsv(hoja, out);
}

QString PedirArchivoHoja(QWidget* parent, const QString& sugerido)
{
    return AskSaveFileName(parent, QStringLiteral("Exportar a hoja de cálculo"), sugerido,
                           QStringLiteral("Libro de Excel (*.xlsx);;Texto separado por punto y coma (*.csv)"));
}

long GuardarHoja(const QString& archivo, const std::function<long(TFormatoHoja, QIODevice&)>& escribir)
{
    const auto formato = FormatoDeArchivo(archivo);
    if (!formato)
        throw Exception(ExtensionNoValida(archivo));
    // The dialog has already asked before replacing a file.
    if (auto error = RevisarExportacion(archivo))
        throw Exception(*error);
    long filas = -1;
    if (auto error = EscribirEntero(archivo, [&](QIODevice& out) {
            filas = escribir(*formato, out);
            return filas >= 0;
        }))
        throw Exception(*error);
    return filas;
}

void ExportarHoja(QWidget* parent, const QString& sugerido,
                  const std::function<long(TFormatoHoja, QIODevice&)>& escribir)
{
    const QString archivo = PedirArchivoHoja(parent, sugerido);
    if (archivo.isEmpty())
        return;
    const long filas = GuardarHoja(archivo, escribir);
    const QString ruta = QDir::toNativeSeparators(QFileInfo(archivo).absoluteFilePath());
    ShowMessage(filas == 1 ? QStringLiteral("Se exportó 1 registro a «%1».").arg(ruta)
                           : QStringLiteral("Se exportaron %1 registros a «%2».").arg(filas).arg(ruta));
}
