// The lookup dialog every lookup button of the maintenance form opens.
#pragma once
#include "platform/ui/Forms.h"
#include "platform/sysutils/Classes.h"

#include <memory>

class TDataSet;
class TDataSource;
class TOrderedIndexes;
class TField;
class TKPField;
class TCustomRemoteServer;
class SClientDataSet;
class TTeruvoDBgrid;
class TKNavegador;
class TKSDBQbe;
class TKsCmbCodigo;
class TEdit;
class TLabel;
class TPanel;
class TImage;
class TSpeedButton;
class TBitBtn;

// The generic lookup dialog that every lookup button of the maintenance form opens.
class TCaptura : public TForm {
public:
    explicit TCaptura(TComponent* AOwner = nullptr);
    ~TCaptura() override;

    // For tests: the lists and the target dataset the dialog keeps between entry and hand-back.
    TOrderedIndexes& Indices() const { return *FIndices; }
    const TStringList* Variables() const { return FVariables; }
    const TStringList* Valores() const { return FValores; }
    const TStringList* DestinoList() const { return FDestino; }
    bool Abrir() const { return FBoAbrir; }

    // Components of the stored layout.
    SClientDataSet* CdsTmp = nullptr;
    TDataSource* Datos1 = nullptr;
    TLabel* Label3 = nullptr;
    TKsCmbCodigo* CmbCampos = nullptr;
    TLabel* Label4 = nullptr;
    TEdit* edtBusqueda = nullptr;
    TLabel* Label5 = nullptr;
    TEdit* edtValor = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TTeruvoDBgrid* DBGrid1 = nullptr;
    TKNavegador* KNavegador1 = nullptr;
    TPanel* Panel2 = nullptr;
    TBitBtn* BitBtnAceptar = nullptr;
    TBitBtn* BitBtn2 = nullptr;
    TKSDBQbe* KSDBQbe1 = nullptr;
    TBitBtn* BitBtn3 = nullptr;
    TPanel* sistemas = nullptr;
    TImage* ImgTeruvo = nullptr;
    TLabel* LblVersion = nullptr;
    TLabel* LblNmVersion = nullptr;

    // Handlers.
    void FormShow(TComponent* Sender);
    void CdsTmpAfterOpen(TDataSet* DataSet);
    void BitBtnAceptarClick(TComponent* Sender);
    void Datos1DataChange(TDataSource* Sender, TField* Field);
    void DBGrid1DblClick(TComponent* Sender);
    void CmbCamposClick(TComponent* Sender);
    void edtBusquedaKeyPress(TComponent* Sender, QChar& Key);
    void edtBusquedaKeyDown(TComponent* Sender, int& Key, TShiftState Shift);
    void edtBusquedaChange(TComponent* Sender);
    void SpeedButton1Click(TComponent* Sender);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend bool AbrirCaptura(TKPField* Kpf);
    friend bool EjecutarCaptura(TCustomRemoteServer* Conexion, TDataSet* DataSet, TStrings* SQL, TStrings* Variables,
                                TStrings* Destino, TStrings* Valores, TStrings* Titulos, const QString& Titulo);
    void CreateComponents();
    void EmpezarBusqueda();

    bool FBoAbrir = false;
    TStringList* FValores = nullptr;
    TStringList* FVariables = nullptr;
    TStringList* FDestino = nullptr;
    TComponentPtr<TDataSet> FDataSet;
    // Of every column, sorted ahead from each query's rows.
    std::unique_ptr<TOrderedIndexes> FIndices;
    // The titles of the active button, known without asking the button once it is going away.
    const TStrings* FTitulosKpf = nullptr;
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
