// The parameters' maintenance form, built on the suite's master form.
#pragma once
#include "suite/FormaMaestro.h"
#include "server/PasalRecord.h"

class TKPField;
class TKNotas;
class TKsFecha;
class TKsDivPol;
class TKInfoAyuda;

// The maintenance form of the food-subsidy parameters.
class TFrmNmPasal : public TfrmFormaMaestro {
public:
    explicit TFrmNmPasal(TComponent* AOwner = nullptr);
    ~TFrmNmPasal() override;

    void FormCreate(TComponent* Sender) override;
    void cmbEmpresaChange(TComponent* Sender) override;
    QString CodiUsua() const;
    QString getNomProg() const;

    // Lookup commands: the button's statement limited to the current company, then the dialog.
    void KpfCodGrunClick(TComponent* Sender);
    void KpfCodSedeClick(TComponent* Sender);
    void KpfCodModdClick(TComponent* Sender);
    void KpfCodConcClick(TComponent* Sender);
    // Places of residence: "N/A" empties the codes and locks the group; "Sí" or "No" unlocks it.
    void DBRgpValSremClick(TComponent* Sender);
    void DBRgpValSrfaClick(TComponent* Sender);
    // The group box follows the record shown: open exactly when its place is asked for.
    void DBRgpValSremChange(TComponent* Sender);
    void DBRgpValSrfaChange(TComponent* Sender);
    // The amount: a plain number while it is typed, always positive, shown as money otherwise.
    void DBEValSubsEnter(TComponent* Sender);
    void DBEValSubsExit(TComponent* Sender);
    void DBChkValNoveClick(TComponent* Sender);
    // The way through the record, forward by Tab only.
    void DBEFecNoveExit(TComponent* Sender);
    void DBEMpiSremExit(TComponent* Sender);
    void DBECodConcExit(TComponent* Sender);
    // The report commands: preview, print at once, or printer setup, told apart by Sender.
    void BtnReporteClick(TComponent* Sender);
    // Registros por revisar: the grid shows only the company's records that break a rule, and
    // says why; the same command again shows them all.
    void Revisar1Click(TComponent* Sender);
    // Vigente al: the grid shows, for each group and site, the record in force on the day typed
    // (empty: every record), and names the pairs with none.
    void EdtVigenteExit(TComponent* Sender);
    void EdtVigenteKeyDown(TComponent* Sender, int& Key, TShiftState Shift);
    void AplicarVigente();
    void QuitarVigente();
    // The timeline of the current record's group and site: each record's day, amount, the change
    // from the one before and who changed it last.
    void LineaTiempo1Click(TComponent* Sender);
    // The grid as shown (the filter, the query, the records to mend) to a .xlsx or .csv file.
    void Exportar1Click(TComponent* Sender);
    // Actualización anual: the parameters in force raised from a new day, previewed, applied in one
    // step and undone the same way. The dialog while it is open.
    void Anual1Click(TComponent* Sender);
    class TFrmNmPasalAnual* DlgAnual = nullptr;

    // Record controls
    TPanel *Panel9, *Panel10, *Panel11, *Panel12, *Panel15, *Panel16, *Panel7, *Panel8;
    TPanel *Panel5, *Panel6, *Panel17, *Panel18, *Panel13, *Panel14, *Panel1, *Panel3;
    TLabel *LblCodGrun, *LblCodSede, *LblCodModd, *LblCodConc;
    TDBEdit *DBECodGrun, *DBENomGrupoNomina, *DBECodSede, *DBENomSede;
    TDBEdit *DBECodModd, *DBEDtfNmbModalidadDia, *DBECodConc, *DBEDtfNmbConcepto;
    TKPField *KpfCodGrun, *KpfCodSede, *KpfCodModd, *KpfCodConc;
    TKNotas* KNtsNotas;
    TLabel* Label2;
    TDBEdit* DBEFecNove;
    TKsFecha* KsfFecNove;
    TLabel *Label1, *Label10;
    TDBCheckBox* DBChkValNove;
    TLabel* Label9;
    TDBEdit* DBEValSubs;
    TGroupBox *GrpSrem, *GrpSrfa;
    TDBRadioGroup *DBRgpValSrem, *DBRgpValSrfa;
    TLabel *LblPaiSrem, *LblDtoSrem, *LblMpiSrem, *LblPaiSrfa, *LblDtoSrfa, *LblMpiSrfa;
    TDBEdit *DBEPaiSrem, *DBEDtfNmbPaisResidenciaEmpleado, *DBEDtoSrem, *DBEDtfNmbDptoResidenciaEmpleado;
    TDBEdit *DBEMpiSrem, *DBEDtfNmbMpioResidenciaEmpleado;
    TDBEdit *DBEPaiSrfa, *DBEDtfNmbPaisResidenciaFamiliar, *DBEDtoSrfa, *DBEDtfNmbDptoResidenciaFamiliar;
    TDBEdit *DBEMpiSrfa, *DBEDtfNmbMpioResidenciaFamiliar;
    TKsDivPol *KsdPdmSrem, *KsdPdmSrfa;
    TKInfoAyuda* KInfoAyuda1;
    SClientDataSet* qryError;
    SClientDataSet* QryGnUempr;
    TMenuItem* Revisar1;
    TMenuItem* Exportar1;
    SClientDataSet* QryNmRevisar;
    TPanel* PnlVigente;
    TLabel *LblVigente, *LblSinVigente;
    TEdit* EdtVigente;
    SClientDataSet* QryNmVigente;
    TMenuItem* LineaTiempo1;
    TMenuItem* Anual1;
    SClientDataSet* QryNmLineaTiempo;

private:
    void CreateComponents();  // the stored form description
    void BuscarCodigo(TKPField* Kpf, const QString& Consulta);
    void CambiarResidencia(TDBRadioGroup* Rgp, TDBEdit* Pai, TDBEdit* Dto, TDBEdit* Mpi, TGroupBox* Grp);
    bool Editando() const;
    void Saltar(TWinControl* destino);
    void SeguirResidencia(TDBRadioGroup* Rgp, TGroupBox* Grp);
    void MostrarSinVigente();
    QString FVigente;  // the day the grid shows, as typed and read; empty: every record
};

extern TFrmNmPasal* FrmNmPasal;

// The amount's display format outside its edit, as the record's table gives it.
inline const QString kFormatoSubsidio =
    QString::fromUtf8(Brevalo::kPasalRecord.Field(Brevalo::kPasalRecord.IndexOf(u"VAL_SUBS")).DisplayFormat);

// The four programs whose paths the server is asked for at each change of company.
inline const QString kProgramasRelacionados = QStringLiteral("\"Dastemi\", \"Folmaru\", \"Gavrinto\", \"Hulpera\"");
