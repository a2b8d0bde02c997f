// The stored component layout of the data module: datasets, statements, parameters, providers
// and persistent fields with their settings. Behaviour lives in DNmPasal.cpp.
#include "data/DNmPasal.h"
#include "server/PasalRecord.h"
#include "platform/sysutils/Exception.h"
#include <type_traits>

namespace {

// Settings of one persistent field, built in braces and handed to AddField. Size 0 and an empty
// label mean "leave what the field class starts with". Names are read as Latin-1 and labels as
// UTF-8, so accented letters belong in labels only.
struct TNewField {
    TNewField(const char* name, int size = 0, const char* label = "", TFieldKind kind = fkData, bool fixed = false)
        : Name(QString::fromLatin1(name)), Size(size), Label(QString::fromUtf8(label)), Kind(kind), Fixed(fixed)
    {}
    QString Name;
    int Size;
    QString Label;
    TFieldKind Kind;
    bool Fixed;
};

// Creates a field of class F, owned by the module and attached to ds. The component name is the
// dataset's name followed by the column's: COD_EMPR in QryNmGruno becomes QryNmGrunoCOD_EMPR,
// which keeps the same column apart in two datasets. The typed pointer lets the caller store it in
// a member without a cast.
template <class F> F* AddField(TComponent* owner, SClientDataSet* ds, const TNewField& s)
{
    auto* f = new F(owner);
    f->SetName(ds->Name() + s.Name);
    f->SetFieldName(s.Name);
    if (s.Size > 0)
        f->SetSize(s.Size);
    if (!s.Label.isEmpty())
        f->SetDisplayLabel(s.Label);
    f->SetFieldKind(s.Kind);
    // Decided at compile time: for classes not derived from TStringField the call is not compiled
    // at all, and Fixed has no effect.
    if constexpr (std::is_base_of_v<TStringField, F>)
        f->SetFixedChar(s.Fixed);
    // Attached last, so the dataset receives a field whose name, size and kind are already set.
    f->SetDataSet(ds);
    return f;
}

// One field of the parameter record, as its column says.
TField* AddRecordField(TComponent* owner, SClientDataSet* ds, const Brevalo::TRecordColumn& c)
{
    const TNewField campo(c.Name, c.Size, c.Label, c.Kind, c.Fixed);
    TField* f = nullptr;
    switch (c.Type) {
    case ftString: f = AddField<TStringField>(owner, ds, campo); break;
    case ftSmallint: f = AddField<TSmallintField>(owner, ds, campo); break;
    case ftInteger: f = AddField<TIntegerField>(owner, ds, campo); break;
    case ftFloat: f = AddField<TFloatField>(owner, ds, campo); break;
    case ftDateTime: f = AddField<TDateTimeField>(owner, ds, campo); break;
    // A column of a new type in kPasalRecord needs its own case above. Until it has one, building
    // the module stops here with the column and type in the message, instead of going on with a
    // field short.
    default:
        throw Exception(QStringLiteral("El campo «%1» tiene un tipo que el registro no maneja: %2")
                            .arg(c.FieldName(), FieldTypeName(c.Type)));
    }
    // A null format means none was asked for. A format given to a column whose field is not a
    // TNumericField is passed over without an error.
    if (c.DisplayFormat)
        if (auto* n = dynamic_cast<TNumericField*>(f))
            n->SetDisplayFormat(QString::fromUtf8(c.DisplayFormat));
    return f;
}

// Common start of every dataset here: named, tied to its provider by name, and given its statement
// as a list of lines. It adds no fields or parameters; the caller does that next, and the dataset
// is not opened.
SClientDataSet* AddDataSet(TComponent* owner, const QString& name, const QString& provider,
                           const QStringList& statement, bool companyFilter)
{
    auto* ds = new SClientDataSet(owner);
    ds->SetName(name);
    ds->ProviderName = provider;
    ds->Company = 0;
    ds->SAuditFields = false;
    ds->SetStatement(statement);
    // The condition needs COD_EMPR among the columns. The country, department and municipality
    // statements do not select it, so they pass false. This only stores the filter text; whether
    // it applies is the separate Filtered setting, which the report tests before reading in parts.
    if (companyFilter)
        ds->SetFilter(QStringLiteral("COD_EMPR > 0"));
    return ds;
}

}  // namespace

// Builds the datasets in an order that matters: the record's fields first, then the members bound
// to them, then the report's copy that takes its settings from QryNmPasal, then the field lists of
// both, the small name queries, and the report last.
void TDtmNmPasal::CreateComponents()
{
    using S = TNewField;
    QryNmPasal = AddDataSet(this, QStringLiteral("QryNmPasal"), QStringLiteral("DtsPNmPasal"),
                            {QStringLiteral("SELECT * FROM NM_PASAL")}, true);
    QryNmPasal->SMainTable = QStringLiteral("NM_PASAL");
    // One order on every engine, whatever order the server reads the rows in; the key last, so
    // records that share the rest never swap places.
    QryNmPasal->SetIndexFieldNames(QStringLiteral("COD_EMPR;COD_GRUN;COD_SEDE;FEC_NOVE;IDE_PASA"));
    // A large company opens on its first records; the rest follow while the clerk looks at them.
    QryNmPasal->PacketRecords = 1000;
    // The handlers receive the dataset that raised the event, which is what lets
    // QryNmPasalCalcFields serve the report's copy below as well.
    QryNmPasal->AfterOpen = [this](TDataSet* d) { QryNmPasalAfterOpen(d); };
    QryNmPasal->BeforeEdit = [this](TDataSet* d) { QryNmPasalBeforeEdit(d); };
    QryNmPasal->AfterEdit = [this](TDataSet* d) { QryNmPasalAfterEdit(d); };
    QryNmPasal->BeforePost = [this](TDataSet* d) { QryNmPasalBeforePost(d); };
    QryNmPasal->OnCalcFields = [this](TDataSet* d) { QryNmPasalCalcFields(d); };
    QryNmPasal->OnNewRecord = [this](TDataSet* d) { QryNmPasalNewRecord(d); };
    auto* ds = QryNmPasal;
    for (const Brevalo::TRecordColumn& c : Brevalo::kPasalRecord)
        AddRecordField(this, ds, c);
    // The published members the handlers use; a column without one is still a field of the record.
    auto Bind = [ds](auto*& member, const char* name) {
        // The cast target is the member's own pointer type. A missing column and a field of
        // another class both end as a null pointer, so the single test below catches either one
        // while the module is being built, not later in a handler.
        member = dynamic_cast<std::remove_reference_t<decltype(member)>>(ds->FindField(QString::fromLatin1(name)));
        if (!member)
            throw Exception(QStringLiteral("El campo «%1» de QryNmPasal no está definido o no es del tipo esperado")
                                .arg(QLatin1String(name)));
    };
    // These run after the loop has created the fields. A column renamed or retyped in kPasalRecord
    // must be changed here and in the member's declaration too, or Bind raises.
    Bind(QryNmPasalACT_USUA, "ACT_USUA");
    Bind(QryNmPasalACT_HORA, "ACT_HORA");
    Bind(QryNmPasalACT_ESTA, "ACT_ESTA");
    Bind(QryNmPasalCOD_EMPR, "COD_EMPR");
    Bind(QryNmPasalDtfNmbEmpresa, "DtfNmbEmpresa");
    Bind(QryNmPasalCOD_GRUN, "COD_GRUN");
    Bind(QryNmPasalDtfNmbGrupoNomina, "DtfNmbGrupoNomina");
    Bind(QryNmPasalCOD_SEDE, "COD_SEDE");
    Bind(QryNmPasalDtfNmbSede, "DtfNmbSede");
    Bind(QryNmPasalVAL_SREM, "VAL_SREM");
    Bind(QryNmPasalPAI_SREM, "PAI_SREM");
    Bind(QryNmPasalDtfNmbPaisResidenciaEmpleado, "DtfNmbPaisResidenciaEmpleado");
    Bind(QryNmPasalDTO_SREM, "DTO_SREM");
    Bind(QryNmPasalDtfNmbDptoResidenciaEmpleado, "DtfNmbDptoResidenciaEmpleado");
    Bind(QryNmPasalMPI_SREM, "MPI_SREM");
    Bind(QryNmPasalDtfNmbMpioResidenciaEmpleado, "DtfNmbMpioResidenciaEmpleado");
    Bind(QryNmPasalVAL_SRFA, "VAL_SRFA");
    Bind(QryNmPasalPAI_SRFA, "PAI_SRFA");
    Bind(QryNmPasalDtfNmbPaisResidenciaFamiliar, "DtfNmbPaisResidenciaFamiliar");
    Bind(QryNmPasalDTO_SRFA, "DTO_SRFA");
    Bind(QryNmPasalDtfNmbDptoResidenciaFamiliar, "DtfNmbDptoResidenciaFamiliar");
    Bind(QryNmPasalMPI_SRFA, "MPI_SRFA");
    Bind(QryNmPasalDtfNmbMpioResidenciaFamiliar, "DtfNmbMpioResidenciaFamiliar");
    Bind(QryNmPasalVAL_NOVE, "VAL_NOVE");
    Bind(QryNmPasalCOD_MODD, "COD_MODD");
    Bind(QryNmPasalDtfNmbModalidadDia, "DtfNmbModalidadDia");
    Bind(QryNmPasalVAL_SUBS, "VAL_SUBS");
    Bind(QryNmPasalCOD_CONC, "COD_CONC");
    Bind(QryNmPasalDtfNmbConcepto, "DtfNmbConcepto");
    Bind(QryNmPasalFEC_NOVE, "FEC_NOVE");
    Bind(QryNmPasalRMT_PASA, "RMT_PASA");
    // The company name is found by matching the record's COD_EMPR with COD_EMPR in the lookup
    // dataset and taking NOM_EMPR from there. These keys must be set before the loop that copies
    // them to the report's fields.
    QryNmPasalDtfNmbEmpresa->KeyFields = QStringLiteral("COD_EMPR");
    QryNmPasalDtfNmbEmpresa->LookupKeyFields = QStringLiteral("COD_EMPR");
    QryNmPasalDtfNmbEmpresa->LookupResultField = QStringLiteral("NOM_EMPR");

    // The report's reader of the same records, with the same fields and descriptions.
    QryNmPasalPartes = AddDataSet(this, QStringLiteral("QryNmPasalPartes"), QryNmPasal->ProviderName,
                                  {QStringLiteral("SELECT * FROM NM_PASAL")}, true);
    QryNmPasalPartes->SMainTable = QryNmPasal->SMainTable;
    // Taken from QryNmPasal instead of written again. frxQryBpBanelStartWalk compares the provider
    // and the index fields of both datasets, and a difference would send every report back to the
    // form's own records.
    QryNmPasalPartes->SetIndexFieldNames(QryNmPasal->IndexFieldNames());
    // This dataset only reads, so the edit, post and new record handlers are not connected;
    // calculated fields are still needed for the descriptions.
    QryNmPasalPartes->SetReadOnly(true);
    QryNmPasalPartes->OnCalcFields = [this](TDataSet* d) { QryNmPasalCalcFields(d); };
    for (const Brevalo::TRecordColumn& c : Brevalo::kPasalRecord)
        AddRecordField(this, QryNmPasalPartes, c);
    // Goes by field kind and not by name, so another lookup given its keys above is carried over
    // as well.
    for (TField* f : QryNmPasal->Fields())
        if (f->FieldKind() == fkLookup) {
            TField* g = QryNmPasalPartes->FieldByName(f->FieldName());
            g->KeyFields = f->KeyFields;
            g->LookupKeyFields = f->LookupKeyFields;
            g->LookupResultField = f->LookupResultField;
        }
    // Field pointers are looked up once for each dataset, so later code can pick a whole set at a
    // time, as CamposImpresos does. Fields replaced after this point would leave the lists
    // pointing at the old ones.
    FCamposForma = CamposDe(QryNmPasal);
    FCamposPartes = CamposDe(QryNmPasalPartes);

    // Finds one payroll group's name. Like the site, modality and concept queries that follow, it
    // takes the code together with the company, because the same code may exist in several
    // companies.
    QryNmGruno =
        AddDataSet(this, QStringLiteral("QryNmGruno"), QStringLiteral("DtsPNmGruno"),
                   {QStringLiteral("SELECT COD_EMPR, COD_GRUN, NOM_GRUN"), QStringLiteral("FROM NM_GRUNO"),
                    QStringLiteral("WHERE COD_GRUN = :P_COD_GRUN"), QStringLiteral("AND COD_EMPR = :P_COD_EMPR")},
                   true);
    // Parameters get a type and direction here but no value. Their names must match the markers of
    // the statement without the colon, so a rename has to be made in both places.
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
    // The modality code is text, unlike the other codes looked up here, hence a string parameter
    // and a string field of 6 characters.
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

    // Countries belong to no company: neither the statement nor the parameters carry one.
    QryGnPais = AddDataSet(this, QStringLiteral("QryGnPais"), QStringLiteral("DtsPGnPais"),
                           {QStringLiteral("SELECT COD_PAIS, NOM_PAIS"), QStringLiteral("FROM GN_PAISE"),
                            QStringLiteral("WHERE COD_PAIS = :P_COD_PAIS")},
                           false);
    QryGnPais->Params().CreateParam(ftInteger, QStringLiteral("P_COD_PAIS"), ptInput);
    QryGnPaisCOD_PAIS = AddField<TSmallintField>(this, QryGnPais, S{"COD_PAIS"});
    QryGnPaisNOM_PAIS = AddField<TStringField>(this, QryGnPais, S{"NOM_PAIS", 40});

    // Departments have no table of their own here: in GN_DIVIP a department is the row whose
    // COD_MPIO is 0. That is why its name comes out of NOM_MPIO and the field is called
    // QryGnDptoNOM_MPIO.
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

    // Reads the same table as QryGnDpto, with the municipality as a parameter. All three codes are
    // needed to reach one row; a municipality code of 0 would bring back the department's row, not
    // a municipality.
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

    // Comes last because the report's dataset is pointed at QryNmPasal, which must exist by then.
    CreateReportComponents();
}
