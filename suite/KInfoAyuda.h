// Information keys on the form's labels.
#pragma once
#include "suite_export.h"
#include "platform/ui/StdCtrls.h"
#include "platform/variants/Variant.h"
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

// Information keys: labels of the form that open the program related to their code (a mouse-down
// starts it) and that tell which field they explain.
class SUITE_EXPORT TKInfoAyuda : public TComponent {
public:
    explicit TKInfoAyuda(TComponent* AOwner = nullptr);
    ~TKInfoAyuda() override;

    // paths: a variant array; entry i (counted from its low bound) serves label i. Labels without
    // an entry are wired too and report that their program is not configured.
    void AsignarEventosMouseDown(const std::vector<TLabel*>& labels, const Variant& paths);
    void CrearLlavesInformacion(const QString& campo1, const QString& campo2, TLabel* label);

    // What a mouse-down on the label does: starts its program, or says why it cannot.
    void AbrirPrograma(TLabel* label);

    // The program path of a label ("" when it has none) and the field it explains ("" when none).
    QString Programa(TLabel* label) const;
    QString Campo(TLabel* label) const;

    // Starts a program detached, with no arguments and no shell; false when it could not start.
    // Tests put an observer here; by default it is QProcess::startDetached.
    std::function<bool(const QString& program)> IniciarProceso;

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    struct TLlave {
        TLabel* Label = nullptr;
        bool ConPrograma = false;  // wired by AsignarEventosMouseDown
        QString Programa;
        QString Campo;
        QString CampoDescripcion;
    };
    TLlave& Llave(TLabel* label);
    void Actualizar(TLabel* label, const TLlave& llave);
    void Soltar(TLabel* label);

    std::map<const TComponent*, TLlave> FLlaves;  // by label
};
