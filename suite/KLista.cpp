// The read-only list window, as the timeline and the history show it.
#include "suite/KLista.h"
#include "suite/KGrid.h"
#include "suite/KHojaCalculo.h"
#include "platform/db/ClientDataSet.h"
#include "platform/ui/Layout.h"

// Builds the whole window in its constructor: the rows go into a packet, the packet into a client
// dataset, and a data source joins that dataset to the grid. Formats can be set only once the
// packet is loaded, because they belong to the dataset's fields. Exportar later writes the file
// from the same grid, so it follows the columns and records on screen.
TKListaForm::TKListaForm(TComponent* AOwner, const TKDefinicionLista& def, const QString& titulo,
                         const std::vector<std::vector<Variant>>& filas)
    : TForm(AOwner)
{
    // With a Tallo of "X", the prefix "Dts" gives "DtsX". The result is a temporary, so a
    // constData() taken from it is good only within the call it is passed to.
    auto nombre = [&](const char* prefijo) { return (QLatin1String(prefijo) + QLatin1String(def.Tallo)).toLatin1(); };
    SetName(def.Nombre);
    SetText(def.Caption);
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(def.Ancho);
    SetClientHeight(def.Alto);
    FTitulo = NewLabel(this, this, nombre("Lbl").constData(), titulo, 12, 10, def.Ancho - 24, 18);

    std::vector<TColumnDef> defs;
    for (const TKColumnaLista& c : def.Columnas)
        defs.push_back(TColumnDef{QString::fromLatin1(c.Nombre), c.Tipo, c.Tamano});
    TDataPacket packet(defs);
    for (const std::vector<Variant>& f : filas)
        packet.AppendValues(f);
    FDatos = new TClientDataSet(this);
    FDatos->SetName(QString::fromLatin1(nombre("Cds")));
    FDatos->LoadFromPacket(std::move(packet));
    for (const TKColumnaLista& c : def.Columnas) {
        if (c.Formato.isEmpty())
            continue;
        TField* f = FDatos->FieldByName(QString::fromLatin1(c.Nombre));
        // Only date and numeric fields take a format; on a field of another type it is ignored.
        if (auto* fecha = dynamic_cast<TDateTimeField*>(f))
            fecha->SetDisplayFormat(c.Formato);
        else if (auto* numero = dynamic_cast<TNumericField*>(f))
            numero->SetDisplayFormat(c.Formato);
    }
    FFuente = new TDataSource(this);
    FFuente->SetName(QString::fromLatin1(nombre("Dts")));
    FFuente->SetDataSet(FDatos);

    FGrid = NewControl<TTeruvoDBgrid>(this, this, nombre("DBG").constData(), 12, 34, def.Ancho - 24, def.Alto - 80);
    for (const TKColumnaLista& c : def.Columnas) {
        FGrid->AddColumn(QString::fromLatin1(c.Nombre));
        FGrid->Columns().back().Title = c.Titulo;
        FGrid->Columns().back().Width = c.Ancho;
    }
    FGrid->SetDataSource(FFuente);
    FGrid->SetTabStop(true);

    // With Ancho 600 and Alto 400, the grid ends at 34 + 320 = 354 and the buttons start at 364.
    // Exportar spans 416 to 500 and Cerrar 508 to 588, which leaves the grid's 12-pixel margin on
    // the right.
    const int botones = def.Alto - 36;
    FExportar = NewControl<TButton>(this, this, "BtnExportar", def.Ancho - 184, botones, 84, 25);
    FExportar->SetCaption(QStringLiteral("&Exportar…"));
    FExportar->SetTabStop(true);
    // The handler copies the sheet and file names because def is the caller's and may be gone by
    // the click. The inner lambda can hold hoja by reference, since ExportarHoja runs it before
    // returning.
    FExportar->OnClick = [this, hoja = def.Hoja, archivo = def.Archivo](TComponent*) {
        ExportarHoja(Widget(), archivo, [this, &hoja](TFormatoHoja formato, QIODevice& out) {
            return EscribirGrid(FGrid, hoja, formato, out);
        });
    };
    FCerrar = NewControl<TButton>(this, this, "BtnCerrar", def.Ancho - 92, botones, 80, 25);
    FCerrar->SetCaption(QStringLiteral("Cerrar"));
    FCerrar->SetModalResult(mrOk);
    FCerrar->SetCancel(true);
    FCerrar->SetDefault(true);
    FCerrar->SetTabStop(true);
}

TKListaForm::~TKListaForm() = default;
