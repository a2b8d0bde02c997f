// The stored component layout of the data module: datasets, statements, parameters, providers
// and persistent fields with their settings. Behaviour lives in DNmPasal.cpp.
#include "DNmPasal.h"

namespace {

struct TFieldSpec {
    TFieldSpec(const char* name, int size = 0, const char* label = "", TFieldKind kind = fkData, bool fixed = false)
        : Name(QString::fromLatin1(name)), Size(size), Label(QString::fromUtf8(label)), Kind(kind), Fixed(fixed)
    {}
    QString Name;
    int Size;
    QString Label;
    TFieldKind Kind;
    bool Fixed;
};

template <class F> F* AddField(TComponent* owner, SClientDataSet* ds, const TFieldSpec& s)
{
    auto* f = new F(owner);
    f->SetName(ds->Name() + s.Name);
    f->SetFieldName(s.Name);
    if (s.Size > 0)
        f->SetSize(s.Size);
    if (!s.Label.isEmpty())
        f->SetDisplayLabel(s.Label);
    f->SetFieldKind(s.Kind);
    if constexpr (std::is_base_of_v<TStringField, F>)
        f->SetFixedChar(s.Fixed);
    f->SetDataSet(ds);
    return f;
}

SClientDataSet* AddDataSet(TComponent* owner, const QString& name, const QString& provider,
                           const QStringList& statement, bool companyFilter)
{
    auto* ds = new SClientDataSet(owner);
    ds->SetName(name);
    ds->ProviderName = provider;
    ds->Company = 0;
    ds->SAuditFields = false;
    ds->SetStatement(statement);
    if (companyFilter)
        ds->SetFilter(QStringLiteral("COD_EMPR > 0"));
    return ds;
}

}  // namespace

void TDtmNmPasal::CreateComponents()
{
    using S = TFieldSpec;
    QryNmPasal = AddDataSet(this, QStringLiteral("QryNmPasal"), QStringLiteral("DtsPNmPasal"),
                            {QStringLiteral("SELECT * FROM NM_PASAL")}, true);
    QryNmPasal->SMainTable = QStringLiteral("NM_PASAL");
    // One order on every engine, whatever order the server reads the rows in; the key last, so
    // records that share the rest never swap places.
    QryNmPasal->SetIndexFieldNames(QStringLiteral("COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;IDE_PASA"));
    // A large company opens on its first records; the rest follow while the clerk looks at them.
    QryNmPasal->PacketRecords = 1000;
    QryNmPasal->AfterOpen = [this](TDataSet* d) { QryNmPasalAfterOpen(d); };
    QryNmPasal->BeforeEdit = [this](TDataSet* d) { QryNmPasalBeforeEdit(d); };
    QryNmPasal->AfterEdit = [this](TDataSet* d) { QryNmPasalAfterEdit(d); };
    QryNmPasal->BeforePost = [this](TDataSet* d) { QryNmPasalBeforePost(d); };
    QryNmPasal->OnCalcFields = [this](TDataSet* d) { QryNmPasalCalcFields(d); };
    QryNmPasal->OnNewRecord = [this](TDataSet* d) { QryNmPasalNewRecord(d); };
    auto* ds = QryNmPasal;
    QryNmPasalACT_USUA = AddField<TStringField>(this, ds, S{"ACT_USUA", 8, "Usuario"});
    QryNmPasalACT_HORA = AddField<TDateTimeField>(this, ds, S{"ACT_HORA", 0, "Fecha"});
    QryNmPasalACT_ESTA = AddField<TStringField>(this, ds, S{"ACT_ESTA", 1, "Estado", fkData, true});
    QryNmPasalCOD_EMPR = AddField<TSmallintField>(this, ds, S{"COD_EMPR", 0, "Cód. Empresa"});
    QryNmPasalDtfNmbEmpresa = AddField<TStringField>(this, ds, S{"DtfNmbEmpresa", 80, "Nombre Empresa", fkLookup});
    QryNmPasalDtfNmbEmpresa->KeyFields = QStringLiteral("COD_EMPR");
    QryNmPasalDtfNmbEmpresa->LookupKeyFields = QStringLiteral("COD_EMPR");
    QryNmPasalDtfNmbEmpresa->LookupResultField = QStringLiteral("NOM_EMPR");
    QryNmPasalCOD_GRUN = AddField<TSmallintField>(this, ds, S{"COD_GRUN", 0, "Cód. Grupo de Nómina"});
    QryNmPasalDtfNmbGrupoNomina =
        AddField<TStringField>(this, ds, S{"DtfNmbGrupoNomina", 40, "Grupo de Nómina", fkCalculated});
    QryNmPasalCOD_SEDE = AddField<TSmallintField>(this, ds, S{"COD_SEDE", 0, "Cód. Sede"});
    QryNmPasalDtfNmbSede = AddField<TStringField>(this, ds, S{"DtfNmbSede", 40, "Sede", fkCalculated});
    QryNmPasalVAL_SREM =
        AddField<TStringField>(this, ds, S{"VAL_SREM", 1, "Valida Sitio de Residencia del Empleado?", fkData, true});
    QryNmPasalPAI_SREM = AddField<TSmallintField>(this, ds, S{"PAI_SREM", 0, "Cód. País Residencia Empleado"});
    QryNmPasalDtfNmbPaisResidenciaEmpleado = AddField<TStringField>(
        this, ds, S{"DtfNmbPaisResidenciaEmpleado", 40, "País Residencia Empleado", fkCalculated});
    QryNmPasalDTO_SREM = AddField<TSmallintField>(this, ds, S{"DTO_SREM", 0, "Cód. Dpto. Residencia Empleado"});
    QryNmPasalDtfNmbDptoResidenciaEmpleado = AddField<TStringField>(
        this, ds, S{"DtfNmbDptoResidenciaEmpleado", 40, "Dpto. Residencia Empleado", fkCalculated});
    QryNmPasalMPI_SREM = AddField<TSmallintField>(this, ds, S{"MPI_SREM", 0, "Cód. Mpio. Residencia Empleado"});
    QryNmPasalDtfNmbMpioResidenciaEmpleado = AddField<TStringField>(
        this, ds, S{"DtfNmbMpioResidenciaEmpleado", 40, "Mpio. Residencia Empleado", fkCalculated});
    QryNmPasalVAL_SRFA =
        AddField<TStringField>(this, ds, S{"VAL_SRFA", 1, "Valida Sitio Residencia Familiares?", fkData, true});
    QryNmPasalPAI_SRFA = AddField<TSmallintField>(this, ds, S{"PAI_SRFA", 0, "Cód. País Residencia Familiares"});
    QryNmPasalDtfNmbPaisResidenciaFamiliar = AddField<TStringField>(
        this, ds, S{"DtfNmbPaisResidenciaFamiliar", 40, "País Residencia Familiares", fkCalculated});
    QryNmPasalDTO_SRFA = AddField<TSmallintField>(this, ds, S{"DTO_SRFA", 0, "Cód. Dpto. Residencia Familiares"});
    QryNmPasalDtfNmbDptoResidenciaFamiliar = AddField<TStringField>(
        this, ds, S{"DtfNmbDptoResidenciaFamiliar", 40, "Dpto. Residencia Familiares", fkCalculated});
    QryNmPasalMPI_SRFA = AddField<TSmallintField>(this, ds, S{"MPI_SRFA", 0, "Cód. Mpio. Residencia Familiares."});
    QryNmPasalDtfNmbMpioResidenciaFamiliar = AddField<TStringField>(
        this, ds, S{"DtfNmbMpioResidenciaFamiliar", 40, "Mpio. Residencia Familiares", fkCalculated});
    QryNmPasalVAL_NOVE = AddField<TStringField>(this, ds, S{"VAL_NOVE", 1, "Valida Novedad?", fkData, true});
    QryNmPasalCOD_MODD = AddField<TStringField>(this, ds, S{"COD_MODD", 6, "Cód. Modalidad Día"});
    QryNmPasalDtfNmbModalidadDia =
        AddField<TStringField>(this, ds, S{"DtfNmbModalidadDia", 50, "Modalidad Día", fkCalculated});
    QryNmPasalVAL_SUBS = AddField<TFloatField>(this, ds, S{"VAL_SUBS", 0, "Valor Subsidio"});
    QryNmPasalVAL_SUBS->SetDisplayFormat(QStringLiteral("$ #,##0.00"));
    QryNmPasalCOD_CONC = AddField<TSmallintField>(this, ds, S{"COD_CONC", 0, "Cód. Concepto"});
    QryNmPasalDtfNmbConcepto = AddField<TStringField>(this, ds, S{"DtfNmbConcepto", 40, "Concepto", fkCalculated});
    QryNmPasalFEC_NOVE = AddField<TDateTimeField>(this, ds, S{"FEC_NOVE", 0, "Fecha de Novedad"});
    QryNmPasalRMT_PASA = AddField<TSmallintField>(this, ds, S{"RMT_PASA", 0, "Consecutivo"});

    QryNmGruno =
        AddDataSet(this, QStringLiteral("QryNmGruno"), QStringLiteral("DtsPNmGruno"),
                   {QStringLiteral("SELECT COD_EMPR, COD_GRUN, NOM_GRUN"), QStringLiteral("FROM NM_GRUNO"),
                    QStringLiteral("WHERE COD_GRUN = :P_COD_GRUN"), QStringLiteral("AND COD_EMPR = :P_COD_EMPR")},
                   true);
    QryNmGruno->Params().CreateParam(ftInteger, QStringLiteral("P_COD_GRUN"), ptInput);
    QryNmGruno->Params().CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput);
    QryNmGrunoCOD_EMPR = AddField<TSmallintField>(this, QryNmGruno, S{"COD_EMPR"});
    QryNmGrunoCOD_GRUN = AddField<TSmallintField>(this, QryNmGruno, S{"COD_GRUN"});
    QryNmGrunoNOM_GRUN = AddField<TStringField>(this, QryNmGruno, S{"NOM_GRUN", 25});

    QryNmSedes =
        AddDataSet(this, QStringLiteral("QryNmSedes"), QStringLiteral("DtsPNmSedes"),
                   {QStringLiteral("SELECT COD_EMPR, COD_SEDE, NOM_SEDE"), QStringLiteral("FROM NM_SEDES"),
                    QStringLiteral("WHERE COD_SEDE = :P_COD_SEDE"), QStringLiteral("AND COD_EMPR = :P_COD_EMPR")},
                   true);
    QryNmSedes->Params().CreateParam(ftInteger, QStringLiteral("P_COD_SEDE"), ptInput);
    QryNmSedes->Params().CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput);
    QryNmSedesCOD_EMPR = AddField<TSmallintField>(this, QryNmSedes, S{"COD_EMPR"});
    QryNmSedesCOD_SEDE = AddField<TSmallintField>(this, QryNmSedes, S{"COD_SEDE"});
    QryNmSedesNOM_SEDE = AddField<TStringField>(this, QryNmSedes, S{"NOM_SEDE", 50});

    QryNmModdi =
        AddDataSet(this, QStringLiteral("QryNmModdi"), QStringLiteral("DtsPNmModdi"),
                   {QStringLiteral("SELECT COD_EMPR, COD_MODD, NOM_MODD"), QStringLiteral("FROM NM_MODDI"),
                    QStringLiteral("WHERE COD_MODD = :P_COD_MODD"), QStringLiteral("AND COD_EMPR = :P_COD_EMPR")},
                   true);
    QryNmModdi->Params().CreateParam(ftString, QStringLiteral("P_COD_MODD"), ptInput);
    QryNmModdi->Params().CreateParam(ftInteger, QStringLiteral("P_COD_EMPR"), ptInput);
    QryNmModdiCOD_EMPR = AddField<TSmallintField>(this, QryNmModdi, S{"COD_EMPR"});
    QryNmModdiCOD_MODD = AddField<TStringField>(this, QryNmModdi, S{"COD_MODD", 6});
    QryNmModdiNOM_MODD = AddField<TStringField>(this, QryNmModdi, S{"NOM_MODD", 50});

    QryNmConce =
        AddDataSet(this, QStringLiteral("QryNmConce"), QStringLiteral("DtsPNmConce"),
                   {QStringLiteral("SELECT COD_EMPR, COD_CONC, NOM_CONC"), QStringLiteral("FROM NM_CONCE"),
                    QStringLiteral("WHERE COD_CONC = :P_COD_CONC"), QStringLiteral("AND COD_EMPR = :P_COD_EMPR")},
                   true);
    QryNmConce->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_CONC"), ptInput);
    QryNmConce->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput);
    QryNmConceCOD_EMPR = AddField<TSmallintField>(this, QryNmConce, S{"COD_EMPR"});
    QryNmConceCOD_CONC = AddField<TSmallintField>(this, QryNmConce, S{"COD_CONC"});
    QryNmConceNOM_CONC = AddField<TStringField>(this, QryNmConce, S{"NOM_CONC", 40});

    QryGnPais = AddDataSet(this, QStringLiteral("QryGnPais"), QStringLiteral("DtsPGnPais"),
                           {QStringLiteral("SELECT COD_PAIS, NOM_PAIS"), QStringLiteral("FROM GN_PAISE"),
                            QStringLiteral("WHERE COD_PAIS = :P_COD_PAIS")},
                           false);
    QryGnPais->Params().CreateParam(ftInteger, QStringLiteral("P_COD_PAIS"), ptInput);
    QryGnPaisCOD_PAIS = AddField<TSmallintField>(this, QryGnPais, S{"COD_PAIS"});
    QryGnPaisNOM_PAIS = AddField<TStringField>(this, QryGnPais, S{"NOM_PAIS", 40});

    QryGnDpto = AddDataSet(this, QStringLiteral("QryGnDpto"), QStringLiteral("DtsPGnDpto"),
                           {QStringLiteral("SELECT COD_PAIS, COD_MPIO, NOM_MPIO"), QStringLiteral("FROM GN_DIVIP"),
                            QStringLiteral("WHERE COD_MPIO = 0"), QStringLiteral("AND COD_DPTO = :P_COD_DPTO"),
                            QStringLiteral("AND COD_PAIS = :P_COD_PAIS")},
                           false);
    QryGnDpto->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_DPTO"), ptInput);
    QryGnDpto->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_PAIS"), ptInput);
    QryGnDptoCOD_PAIS = AddField<TSmallintField>(this, QryGnDpto, S{"COD_PAIS"});
    QryGnDptoCOD_MPIO = AddField<TSmallintField>(this, QryGnDpto, S{"COD_MPIO"});
    QryGnDptoNOM_MPIO = AddField<TStringField>(this, QryGnDpto, S{"NOM_MPIO", 30});

    QryGnMpio = AddDataSet(this, QStringLiteral("QryGnMpio"), QStringLiteral("DtsPGnMpio"),
                           {QStringLiteral("SELECT COD_PAIS, COD_MPIO, NOM_MPIO"), QStringLiteral("FROM GN_DIVIP"),
                            QStringLiteral("WHERE COD_MPIO = :P_COD_MPIO"),
                            QStringLiteral("AND COD_DPTO = :P_COD_DPTO"), QStringLiteral("AND COD_PAIS = :P_COD_PAIS")},
                           false);
    QryGnMpio->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_MPIO"), ptInput);
    QryGnMpio->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_DPTO"), ptInput);
    QryGnMpio->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_PAIS"), ptInput);
    QryGnMpioCOD_PAIS = AddField<TSmallintField>(this, QryGnMpio, S{"COD_PAIS"});
    QryGnMpioCOD_MPIO = AddField<TSmallintField>(this, QryGnMpio, S{"COD_MPIO"});
    QryGnMpioNOM_MPIO = AddField<TStringField>(this, QryGnMpio, S{"NOM_MPIO", 30});

    CreateReportComponents();
}
