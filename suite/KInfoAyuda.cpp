// Information keys: labels that open the program related to their code.
#include "suite/KInfoAyuda.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include <QFileInfo>
#include <QProcess>

// Keeps one entry per label in FLlaves, and everything else works from it: wiring a program and
// naming a field both fill the entry that Llave finds or makes, and Actualizar rebuilds the
// label's hint from it. A left mouse-down runs AbrirPrograma, which reads the path stored at that
// moment and hands it to IniciarProceso. An entry ends through Soltar when this component goes
// first, or through Notification when the label does.
TKInfoAyuda::TKInfoAyuda(TComponent* AOwner) : TComponent(AOwner)
{
    IniciarProceso = [](const QString& program) { return QProcess::startDetached(program, {}); };
}

TKInfoAyuda::~TKInfoAyuda()
{
    // The labels outlive this component on the form: leave them without handlers into it.
    while (!FLlaves.empty())
        Soltar(FLlaves.begin()->second.Label);
}

void TKInfoAyuda::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    // The label is being destroyed, so its entry is dropped by pointer alone, without touching
    // handler or cursor. For a component that has no entry the erase does nothing.
    if (op == opRemove)
        FLlaves.erase(c);
}

TKInfoAyuda::TLlave& TKInfoAyuda::Llave(TLabel* label)
{
    auto it = FLlaves.find(label);
    if (it == FLlaves.end()) {
        // Asked for only when the entry is made, so the single RemoveFreeNotification in Soltar
        // matches it however often the label is wired.
        label->FreeNotification(this);
        it = FLlaves.emplace(label, TLlave{}).first;
        it->second.Label = label;
    }
    return it->second;
}

void TKInfoAyuda::Soltar(TLabel* label)
{
    const auto it = FLlaves.find(label);
    if (it == FLlaves.end())
        return;
    // A label that only explains a field never got a handler or a cursor here, so whatever it has
    // of its own stays.
    if (it->second.ConPrograma) {
        label->OnMouseDown = nullptr;
        if (QWidget* w = label->Widget())
            w->unsetCursor();
    }
    label->RemoveFreeNotification(this);
    FLlaves.erase(it);
}

void TKInfoAyuda::Actualizar(TLabel* label, const TLlave& llave)
{
    QStringList hint;
    if (!llave.Campo.isEmpty())
        hint << QStringLiteral("Llave de información del campo %1").arg(llave.Campo);
    if (llave.ConPrograma)
        hint << (llave.Programa.isEmpty() ? QStringLiteral("Programa no configurado")
                                          : QStringLiteral("Abre el programa: %1").arg(llave.Programa));
    label->SetHint(hint.join(u'\n'));
    label->SetShowHint(true);
}

void TKInfoAyuda::AsignarEventosMouseDown(const std::vector<TLabel*>& labels, const Variant& paths)
{
    // Labels count from 0 and the array from its own low bound: with bounds 1 to 3, low is 1 and
    // count 3, so label 0 reads paths[1] and label 3 gets an empty path. An empty or null Variant
    // leaves count at 0, and every label is wired without a program.
    int low = 0, count = 0;
    if (paths.IsArray()) {
        low = paths.ArrayLowBound();
        count = paths.ArrayHighBound() - low + 1;
    } else if (!paths.IsEmpty() && !paths.IsNull()) {
        throw EVariantError(QStringLiteral("Las rutas de los programas relacionados deben llegar en un arreglo"));
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        TLabel* label = labels[i];
        if (!label)
            continue;
        TLlave& llave = Llave(label);
        llave.ConPrograma = true;
        llave.Programa = int(i) < count ? Trim(VarToStr(paths[low + int(i)])) : QString();
        label->OnMouseDown = [this](TComponent* sender, TMouseButton button, TShiftState, int, int) {
            if (button == mbLeft)
                AbrirPrograma(static_cast<TLabel*>(sender));
        };
        if (QWidget* w = label->Widget())
            w->setCursor(Qt::PointingHandCursor);
        Actualizar(label, llave);
    }
}

void TKInfoAyuda::CrearLlavesInformacion(const QString& campo1, const QString& campo2, TLabel* label)
{
    if (!label)
        return;
    TLlave& llave = Llave(label);
    llave.Campo = Trim(campo1);
    llave.CampoDescripcion = Trim(campo2);
    Actualizar(label, llave);
}

QString TKInfoAyuda::Programa(TLabel* label) const
{
    const auto it = FLlaves.find(label);
    return it == FLlaves.end() ? QString() : it->second.Programa;
}

QString TKInfoAyuda::Campo(TLabel* label) const
{
    const auto it = FLlaves.find(label);
    return it == FLlaves.end() ? QString() : it->second.Campo;
}

void TKInfoAyuda::AbrirPrograma(TLabel* label)
{
    const auto it = FLlaves.find(label);
    if (it == FLlaves.end() || !it->second.ConPrograma)
        return;
    const QString caption = Trim(label->Caption());
    const QString path = it->second.Programa;
    if (path.isEmpty()) {
        ShowMessage(QStringLiteral("Programa no configurado para «%1».").arg(caption));
        return;
    }
    // The path is the program itself: no shell, no splitting, and no search along PATH.
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        ShowMessage(QStringLiteral("No se encontró el programa «%1» de «%2».").arg(path, caption));
        return;
    }
    // A relative path is resolved against the process's current directory, the same way the checks
    // above resolved it.
    const QString program = info.absoluteFilePath();
    // The order matters: an empty IniciarProceso is caught before the call, which would otherwise
    // throw, and is reported as a failed start.
    if (!info.isExecutable() || !IniciarProceso || !IniciarProceso(program))
        ShowMessage(QStringLiteral("No se pudo iniciar el programa «%1» de «%2».").arg(path, caption));
}
