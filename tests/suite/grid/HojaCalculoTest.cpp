// The spreadsheet writer on awkward values, read back by openpyxl and Python's csv module: quoting,
// texts that look like formulas, numbers that must stay numbers, dates with and without a time and
// dates before the spreadsheet's calendar.
#include "fixtures/LeerHoja.h"
#include "suite/KHojaCalculo.h"
#include "platform/sysutils/DateUtils.h"
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct TCaso {
    const char* Que;
    TTipoCelda Tipo;
    QVariant Valor;
    QJsonValue EnXlsx;  // as openpyxl reads the cell
    QJsonValue EnCsv;   // the text the csv module reads
};

QJsonValue Texto(const QString& s) { return QJsonObject{{u"texto"_s, s}}; }
QJsonValue Numero(double v) { return QJsonObject{{u"numero"_s, v}}; }
QJsonValue Fecha(const QString& iso) { return QJsonObject{{u"fecha"_s, iso}}; }

TEST(HojaCalculo, AwkwardValuesReadBackAsWritten)
{
    const TCaso casos[] = {
        {"separador", TTipoCelda::Texto, u"a;b"_s, Texto(u"a;b"_s), Texto(u"a;b"_s)},
        {"comillas", TTipoCelda::Texto, u"dijo \"sí\""_s, Texto(u"dijo \"sí\""_s), Texto(u"dijo \"sí\""_s)},
        {"saltos de línea", TTipoCelda::Texto, u"línea 1\r\nlínea 2"_s, Texto(u"línea 1\nlínea 2"_s),
         Texto(u"línea 1\r\nlínea 2"_s)},
        {"fórmula", TTipoCelda::Texto, u"=1+2"_s, Texto(u"=1+2"_s), Texto(u"'=1+2"_s)},
        {"más", TTipoCelda::Texto, u"+57 300"_s, Texto(u"+57 300"_s), Texto(u"'+57 300"_s)},
        {"menos", TTipoCelda::Texto, u"-menos"_s, Texto(u"-menos"_s), Texto(u"'-menos"_s)},
        {"arroba", TTipoCelda::Texto, u"@SUMA(A1)"_s, Texto(u"@SUMA(A1)"_s), Texto(u"'@SUMA(A1)"_s)},
        {"acentos", TTipoCelda::Texto, u"Ñuñoa, Bogotá"_s, Texto(u"Ñuñoa, Bogotá"_s), Texto(u"Ñuñoa, Bogotá"_s)},
        {"vacío", TTipoCelda::Texto, QVariant(), QJsonValue::Null, QJsonValue::Null},
        {"negativo", TTipoCelda::Numero, -12.5, Numero(-12.5), Texto(u"-12,5"_s)},
        {"decimales", TTipoCelda::Numero, 12500.5, Numero(12500.5), Texto(u"12500,5"_s)},
        {"grande", TTipoCelda::Numero, 1e15, Numero(1e15), Texto(u"1000000000000000"_s)},
        {"fecha", TTipoCelda::Fecha, EncodeDate(2027, 1, 1).Value, Fecha(u"2027-01-01T00:00:00"_s),
         Texto(u"01/01/2027"_s)},
        {"fecha y hora", TTipoCelda::Fecha, EncodeDateTime(2026, 7, 15, 8, 30, 5, 0).Value,
         Fecha(u"2026-07-15T08:30:05"_s), Texto(u"15/07/2026 08:30:05"_s)},
        {"antes de 1900", TTipoCelda::Fecha, EncodeDate(1899, 12, 31).Value, Texto(u"31/12/1899"_s),
         Texto(u"31/12/1899"_s)},
    };
    // One column per case, two rows: the value, then the same value again.
    THoja hoja;
    hoja.Nombre = u"Casos: [raros]"_s;
    std::vector<QVariant> fila;
    for (const TCaso& c : casos) {
        hoja.Columnas.push_back(
            {QString::fromUtf8(c.Que), c.Tipo, c.Tipo == TTipoCelda::Numero ? u"#,##0.00"_s : QString()});
        fila.push_back(c.Valor);
    }

    QTemporaryDir dir;
    for (const char* nombre : {"casos.xlsx", "casos.csv"}) {
        SCOPED_TRACE(nombre);
        const QString archivo = dir.filePath(QString::fromLatin1(nombre));
        const auto formato = FormatoDeArchivo(archivo);
        ASSERT_TRUE(formato.has_value());
        const bool csv = *formato == TFormatoHoja::Csv;
        hoja.Filas = FilasDe({fila, fila});  // rows are read once, as they are written
        {
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            EXPECT_EQ(EscribirHoja(hoja, *formato, f), 2);
        }
        const QJsonObject leido = LeerHoja(archivo);
        const QJsonArray filas = leido[u"filas"].toArray();
        ASSERT_EQ(filas.size(), 3);
        for (size_t i = 0; i < std::size(casos); ++i) {
            SCOPED_TRACE(casos[i].Que);
            EXPECT_EQ(QJsonValue(filas[0].toArray()[qsizetype(i)]), Texto(QString::fromUtf8(casos[i].Que)));
            for (int r = 1; r <= 2; ++r)
                EXPECT_EQ(QJsonValue(filas[r].toArray()[qsizetype(i)]), csv ? casos[i].EnCsv : casos[i].EnXlsx);
        }
        if (!csv) {
            EXPECT_EQ(leido[u"hoja"].toString(), u"Casos_ _raros_"_s);  // the characters a sheet name may not hold
        }
    }
    EXPECT_FALSE(FormatoDeArchivo(u"lista.ods"_s).has_value());
    EXPECT_EQ(FormatoDeArchivo(u"LISTA.CSV"_s), TFormatoHoja::Csv);
}

}  // namespace
