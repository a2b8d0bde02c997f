// The parameters' data module: the NM_PASAL dataset, its lookup queries and its record rules.
#pragma once
#include "platform/db/DataModule.h"
#include "suite/SClientDataSet.h"
#include "platform/report/Report.h"
#include <functional>
#include <memory>

// The data of the food-subsidy parameters: the parameter dataset over NM_PASAL and the seven
// lookup queries that turn its codes into names.
class TDtmNmPasal : public TDataModule {
public:
    explicit TDtmNmPasal(TComponent* AOwner = nullptr);
    ~TDtmNmPasal() override;

    // The datasets name the maintenance form's connection and company list; the form hands them
    // over once it exists (tests hand them over directly).
    void ResolveFormReferences(TCustomRemoteServer* connection, TDataSet* companies);

    SClientDataSet* QryNmPasal;
    TStringField* QryNmPasalACT_USUA;
    TDateTimeField* QryNmPasalACT_HORA;
    TStringField* QryNmPasalACT_ESTA;
    TSmallintField* QryNmPasalCOD_EMPR;
    TStringField* QryNmPasalDtfNmbEmpresa;
    TSmallintField* QryNmPasalCOD_GRUN;
    TStringField* QryNmPasalDtfNmbGrupoNomina;
    TSmallintField* QryNmPasalCOD_SEDE;
    TStringField* QryNmPasalDtfNmbSede;
    TStringField* QryNmPasalVAL_SREM;
    TSmallintField* QryNmPasalPAI_SREM;
    TStringField* QryNmPasalDtfNmbPaisResidenciaEmpleado;
    TSmallintField* QryNmPasalDTO_SREM;
    TStringField* QryNmPasalDtfNmbDptoResidenciaEmpleado;
    TSmallintField* QryNmPasalMPI_SREM;
    TStringField* QryNmPasalDtfNmbMpioResidenciaEmpleado;
    TStringField* QryNmPasalVAL_SRFA;
    TSmallintField* QryNmPasalPAI_SRFA;
    TStringField* QryNmPasalDtfNmbPaisResidenciaFamiliar;
    TSmallintField* QryNmPasalDTO_SRFA;
    TStringField* QryNmPasalDtfNmbDptoResidenciaFamiliar;
    TSmallintField* QryNmPasalMPI_SRFA;
    TStringField* QryNmPasalDtfNmbMpioResidenciaFamiliar;
    TStringField* QryNmPasalVAL_NOVE;
    TStringField* QryNmPasalCOD_MODD;
    TStringField* QryNmPasalDtfNmbModalidadDia;
    TFloatField* QryNmPasalVAL_SUBS;
    TSmallintField* QryNmPasalCOD_CONC;
    TStringField* QryNmPasalDtfNmbConcepto;
    TDateTimeField* QryNmPasalFEC_NOVE;
    TSmallintField* QryNmPasalRMT_PASA;

    SClientDataSet* QryNmGruno;
    TSmallintField* QryNmGrunoCOD_EMPR;
    TSmallintField* QryNmGrunoCOD_GRUN;
    TStringField* QryNmGrunoNOM_GRUN;

    SClientDataSet* QryNmSedes;
    TSmallintField* QryNmSedesCOD_EMPR;
    TSmallintField* QryNmSedesCOD_SEDE;
    TStringField* QryNmSedesNOM_SEDE;

    SClientDataSet* QryNmModdi;
    TSmallintField* QryNmModdiCOD_EMPR;
    TStringField* QryNmModdiCOD_MODD;
    TStringField* QryNmModdiNOM_MODD;

    SClientDataSet* QryNmConce;
    TSmallintField* QryNmConceCOD_EMPR;
    TSmallintField* QryNmConceCOD_CONC;
    TStringField* QryNmConceNOM_CONC;

    SClientDataSet* QryGnPais;
    TSmallintField* QryGnPaisCOD_PAIS;
    TStringField* QryGnPaisNOM_PAIS;

    SClientDataSet* QryGnDpto;
    TSmallintField* QryGnDptoCOD_PAIS;
    TSmallintField* QryGnDptoCOD_MPIO;
    TStringField* QryGnDptoNOM_MPIO;

    SClientDataSet* QryGnMpio;
    TSmallintField* QryGnMpioCOD_PAIS;
    TSmallintField* QryGnMpioCOD_MPIO;
    TStringField* QryGnMpioNOM_MPIO;

    // Its datasets in the order the layout creates them: the parameters first, then the lookups.
    std::vector<SClientDataSet*> DataSets() const;

    // QryNmPasal's records read again by the report in parts, when the form has not fetched them
    // all and holds them as stored: the list prints without the form keeping every record.
    SClientDataSet* QryNmPasalPartes;

    // Record rules and descriptions of QryNmPasal.
    void QryNmPasalNewRecord(TDataSet* DataSet);
    void QryNmPasalBeforeEdit(TDataSet* DataSet);
    void QryNmPasalAfterEdit(TDataSet* DataSet);
    void QryNmPasalBeforePost(TDataSet* DataSet);
    void QryNmPasalAfterOpen(TDataSet* DataSet);
    void QryNmPasalCalcFields(TDataSet* DataSet);

    // The parameter report: its template, its two datasets, the printer setup and the PDF export.
    TfrxReport* frxReporte;
    TfrxDBDataset* frxQryBpBanel;
    TfrxDBDataset* frxQryGnEmpre;
    TPrinterSetupDialog* PrinterSetupDialog1;
    TfrxPDFExport* frxPDFExport1;
    void frxPDFExport1BeforeExport(TfrxPDFExport* Sender);
    // The values the template names and the datasets do not hold.
    void frxReporteGetValue(const QString& VarName, Variant& Value);

private:
    void CreateComponents();  // the stored component layout
    void CreateReportComponents();

    // The fields the descriptions and the report's words read, in either dataset of the records.
    struct TCampos {
        TField *COD_SEDE, *DtfNmbSede, *COD_CONC, *DtfNmbConcepto, *COD_MODD, *DtfNmbModalidadDia, *COD_GRUN,
            *DtfNmbGrupoNomina, *VAL_SREM, *PAI_SREM, *DtfNmbPaisResidenciaEmpleado, *DTO_SREM,
            *DtfNmbDptoResidenciaEmpleado, *MPI_SREM, *DtfNmbMpioResidenciaEmpleado, *VAL_SRFA, *PAI_SRFA,
            *DtfNmbPaisResidenciaFamiliar, *DTO_SRFA, *DtfNmbDptoResidenciaFamiliar, *MPI_SRFA,
            *DtfNmbMpioResidenciaFamiliar;
    };
    static TCampos CamposDe(const TDataSet* ds);
    TCampos FCamposForma{}, FCamposPartes{};
    const TCampos& CamposImpresos() const;
    std::unique_ptr<class TLecturaPorPartes> FPartes;
    std::function<bool(bool)> frxQryBpBanelStartWalk();
    void frxQryBpBanelEndWalk() noexcept;
};

extern TDtmNmPasal* DtmNmPasal;

// The program's globals: its name in the suite, its parameter kind and the field that limits its
// records to the current company. The form sets them at its creation; the report command too.
void FijarGlobalesPrograma();
