// The grid, or any list of the module, to a spreadsheet file.
#include "form/UNmPasalHoja.h"
#include "form/UNmPasal.h"
#include "data/DNmPasal.h"
#include "suite/KGrid.h"
#include "platform/sysutils/Exception.h"
#include "platform/sysutils/OutputFile.h"
#include "platform/ui/Dialogs.h"
#include <QDir>
#include <QFileInfo>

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
    ShowMessage(QStringLiteral("Se exportaron %1 registros a «%2».")
                    .arg(filas)
                    .arg(QDir::toNativeSeparators(QFileInfo(archivo).absoluteFilePath())));
}

void TFrmNmPasal::Exportar1Click(TComponent*)
{
    DtmNmPasal->QryNmPasal->CheckBrowseMode();  // the record being typed is part of what the grid shows
    ExportarHoja(Widget(), QStringLiteral("parametros-subsidio.xlsx"), [this](TFormatoHoja formato, QIODevice& out) {
        return EscribirGrid(DBGFrm, HojaNmPasal(), formato, out);
    });
}
