#include "DLLUFORM.h"

TCaptura* Captura = nullptr;
TKPField* gKpfActivo = nullptr;
TStrings* gSlTitulos = nullptr;
bool gBoDobleClick = false;
QString gStBusquedaAnterior;

TCaptura::TCaptura(TComponent* AOwner) : TForm(AOwner)
{
    SetName(UniqueName(Owner(), QStringLiteral("Captura")));
    FVariables = new TStringList;
    FValores = new TStringList;
    FDestino = new TStringList;
}

TCaptura::~TCaptura()
{
    delete FVariables;
    delete FValores;
    delete FDestino;
    if (Captura == this)
        Captura = nullptr;
}
