// The history window of a record, newest first, with the form's labels and formats.
#include "suite/KHistorial.h"
#include "suite/KGrid.h"
#include "platform/db/ClientDataSet.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Layout.h"

QString TKHistorialForm::TextoAccion(QChar a)
{
    switch (a.unicode()) {
    case u'A': return QStringLiteral("Adición");
    case u'M': return QStringLiteral("Modificación");
    case u'E': return QStringLiteral("Eliminación");
    default: return QString(a);
    }
}

TKHistorialForm::TKHistorialForm(TComponent* AOwner, TDataSet* campos, const QString& titulo,
                                 const std::vector<TKHistoriaFila>& filas)
    : TForm(AOwner)
{
    SetName(QStringLiteral("FrmHistorial"));
    SetText(QStringLiteral("Historial de cambios"));
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetClientWidth(860);
    SetClientHeight(420);
    FTitulo = NewLabel(this, this, "LblHistorial", titulo, 12, 10, 836, 18);

    struct TColumna {
        const char* Nombre;
        const char16_t* Titulo;
        int Ancho;
    };
    const TColumna columnas[] = {
        {"FEC_AUDI", u"Fecha y hora", 140}, {"COD_USUA", u"Usuario", 90},         {"ACC_AUDI", u"Acción", 100},
        {"NOM_CAMP", u"Campo", 190},        {"VAL_ANTE", u"Valor anterior", 160}, {"VAL_NUEV", u"Valor nuevo", 160},
    };
    std::vector<TColumnDef> defs;
    for (const TColumna& c : columnas)
        defs.push_back(TColumnDef{QString::fromLatin1(c.Nombre), ftString, 200});
    TDataPacket packet(defs);
    for (const TKHistoriaFila& f : filas) {
        TField* campo = campos ? campos->FindField(f.Campo) : nullptr;
        auto texto = [](const QString& t) { return t.isNull() ? Variant::Null() : Variant(t); };
        packet.AppendValues({Variant(f.Hora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))), Variant(f.Usuario),
                             Variant(TextoAccion(f.Accion)), Variant(campo ? campo->DisplayLabel() : f.Campo),
                             texto(TKDatasetLog::TextoValor(campo, f.Anterior)),
                             texto(TKDatasetLog::TextoValor(campo, f.Nuevo))});
    }
    FDatos = new TClientDataSet(this);
    FDatos->SetName(QStringLiteral("CdsHistorial"));
    FDatos->LoadFromPacket(std::move(packet));
    FFuente = new TDataSource(this);
    FFuente->SetName(QStringLiteral("DtsHistorial"));
    FFuente->SetDataSet(FDatos);
    FGrid = NewControl<TTeruvoDBgrid>(this, this, "DBGHistorial", 12, 34, 836, 340);
    for (const TColumna& c : columnas) {
        FGrid->AddColumn(QString::fromLatin1(c.Nombre));
        FGrid->Columns().back().Title = QString::fromUtf16(c.Titulo);
        FGrid->Columns().back().Width = c.Ancho;
    }
    FGrid->SetDataSource(FFuente);
    FGrid->SetTabStop(true);
    FCerrar = NewControl<TButton>(this, this, "BtnCerrar", 768, 384, 80, 25);
    FCerrar->SetCaption(QStringLiteral("Cerrar"));
    FCerrar->SetModalResult(mrOk);
    FCerrar->SetCancel(true);
    FCerrar->SetDefault(true);
    FCerrar->SetTabStop(true);
}

TKHistorialForm::~TKHistorialForm() = default;
