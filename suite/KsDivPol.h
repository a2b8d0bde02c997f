// The political-division picker.
#pragma once
#include "suite_export.h"
#include "platform/db/ClientDataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include <vector>

// The place chooser: country, then its departments, then the department's municipalities, read
// from the suite's tables through the read-only provider.
class SUITE_EXPORT TKsDivPolForma : public TForm {
public:
    TKsDivPolForma(TComponent* AOwner, TCustomRemoteServer* servidor);

    // Chooses a place as the user would (-1 leaves a level unchosen); false when the country,
    // department or municipality is not among the choices.
    bool Elegir(int pais, int dpto, int mpio);
    int Pais() const { return Codigo(CmbPais, FPaises); }
    int Dpto() const { return Codigo(CmbDpto, FDptos); }
    int Mpio() const { return Codigo(CmbMpio, FMpios); }

    TComboBox* CmbPais;
    TComboBox* CmbDpto;
    TComboBox* CmbMpio;
    TBitBtn* BtnAceptar;
    TBitBtn* BtnCancelar;

private:
    static int Codigo(const TComboBox* cmb, const std::vector<int>& codigos);
    // Fills a combo from a statement whose first column is the code and second the name.
    void Llenar(TComboBox* cmb, std::vector<int>& codigos, const QString& sql,
                const std::vector<std::pair<QString, int>>& params);
    void CargarDptos();
    void CargarMpios();
    void AceptarClick();

    TCustomRemoteServer* FServidor;
    std::vector<int> FPaises, FDptos, FMpios;
};

// The political-division picker button: writes the chosen country, department and municipality
// codes into the three fields named by Campos of the data source's dataset.
class SUITE_EXPORT TKsDivPol : public TSpeedButton {
public:
    explicit TKsDivPol(TComponent* AOwner = nullptr);

    TStringList& Campos() { return FCampos; }
    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    void SetDataSource(TDataSource* ds);

    void Click() override;  // OnClick, then the chooser
    // Shows the chooser modally, on the current codes of the record; true when a place was written.
    bool Seleccionar();
    // What the chooser's acceptance does: starts the edit, as a data-aware control does, and
    // writes the three codes. False when the dataset cannot be edited; then nothing changes.
    bool AplicarDivision(int pais, int dpto, int mpio);
    // The chooser while it is shown, else null.
    TKsDivPolForma* Ventana() const { return FVentana; }

private:
    std::vector<TField*> Campos3() const;
    bool PuedeEditar() const;
    TCustomRemoteServer* Servidor() const;

    TStringList FCampos;
    TDataLink FDataLink;
    TKsDivPolForma* FVentana = nullptr;
};
