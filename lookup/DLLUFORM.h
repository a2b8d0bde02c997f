#pragma once
#include "ui/Forms.h"
#include "sysutils/Classes.h"

class TDataSet;
class TKPField;
class TCustomRemoteServer;

// The generic lookup dialog that every lookup button of the maintenance form opens.
class TCaptura : public TForm {
public:
    explicit TCaptura(TComponent* AOwner = nullptr);
    ~TCaptura() override;

    // For tests: the lists and the target dataset the dialog keeps between entry and hand-back.
    const TStringList* Variables() const { return FVariables; }
    const TStringList* Valores() const { return FValores; }
    const TStringList* DestinoList() const { return FDestino; }
    bool Abrir() const { return FBoAbrir; }

private:
    bool FBoAbrir = false;
    TStringList* FValores = nullptr;
    TStringList* FVariables = nullptr;
    TStringList* FDestino = nullptr;
    TDataSet* FDataSet = nullptr;
};

// Opens the lookup dialog on a lookup button; true when the user accepted a row.
bool AbrirCaptura(TKPField* Kpf);
bool EjecutarCaptura(TCustomRemoteServer* Conexion, TDataSet* DataSet, TStrings* SQL, TStrings* Variables,
                     TStrings* Destino, TStrings* Valores, TStrings* Titulos, const QString& Titulo);

extern TCaptura* Captura;
extern TKPField* gKpfActivo;
extern TStrings* gSlTitulos;
extern bool gBoDobleClick;
extern QString gStBusquedaAnterior;
