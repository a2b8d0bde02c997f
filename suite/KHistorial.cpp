// The history window of a record, newest first, with the form's labels and formats.
#include "suite/KHistorial.h"
#include "platform/db/DB.h"

// Turns recorded field changes into rows of display values and hands them, with a fixed window
// definition, to the base list form at construction. The action codes A, M and E become words, and
// any other code is shown as it stands.
QString TKHistorialForm::TextoAccion(QChar a)
{
    switch (a.unicode()) {
    case u'A': return QStringLiteral("Adición");
    case u'M': return QStringLiteral("Modificación");
    case u'E': return QStringLiteral("Eliminación");
    default: return QString(a);
    }
}

namespace {

// Built at the first call and shared by later ones, so the returned reference stays good.
const TKDefinicionLista& DefinicionHistorial()
{
    static const TKDefinicionLista def{
        QStringLiteral("FrmHistorial"),
        QStringLiteral("Historial de cambios"),
        "Historial",
        860,
        420,
        {
            {"FEC_AUDI", QStringLiteral("Fecha y hora"), 140},
            {"COD_USUA", QStringLiteral("Usuario"), 90},
            {"ACC_AUDI", QStringLiteral("Acción"), 100},
            {"NOM_CAMP", QStringLiteral("Campo"), 190},
            {"VAL_ANTE", QStringLiteral("Valor anterior"), 160},
            {"VAL_NUEV", QStringLiteral("Valor nuevo"), 160},
        },
        QStringLiteral("Historial de cambios"),
        QStringLiteral("historial.xlsx"),
    };
    return def;
}

std::vector<std::vector<Variant>> FilasHistorial(TDataSet* campos, const std::vector<TKHistoriaFila>& filas)
{
    // Keeps a missing value apart from a blank one: a null string becomes a Null variant, an empty
    // one stays text.
    auto texto = [](const QString& t) { return t.isNull() ? Variant::Null() : Variant(t); };
    std::vector<std::vector<Variant>> valores;
    for (const TKHistoriaFila& f : filas) {
        // Without a dataset or a field of that name, the recorded name serves as label and
        // TextoValor gets a null field.
        TField* campo = campos ? campos->FindField(f.Campo) : nullptr;
        // Values go by position and must match the column order in DefinicionHistorial. The rows
        // keep the order of filas.
        valores.push_back(
            {Variant(f.Hora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))), Variant(f.Usuario),
             Variant(TKHistorialForm::TextoAccion(f.Accion)), Variant(campo ? campo->DisplayLabel() : f.Campo),
             texto(TKDatasetLog::TextoValor(campo, f.Anterior)), texto(TKDatasetLog::TextoValor(campo, f.Nuevo))});
    }
    return valores;
}

}  // namespace

TKHistorialForm::TKHistorialForm(TComponent* AOwner, TDataSet* campos, const QString& titulo,
                                 const std::vector<TKHistoriaFila>& filas)
    : TKListaForm(AOwner, DefinicionHistorial(), titulo, FilasHistorial(campos, filas))
{}
