// The parameter record and the lookup queries exactly as the data module's layout states them.
#include "data/DNmPasal.h"
#include "server/PasalRecord.h"
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Pins the data module's declared layout against literal tables of expected values. Each test
// builds a TDtmNmPasal under a local owner and only reads its components: no connection is named,
// no dataset opened and no form created, so what is checked is the state the constructor leaves.
// The first test walks the fields of QryNmPasal, the second finds the lookup datasets by component
// name. A scoped trace names the row at hand, so a failure points to its column or query.
TEST(DataModuleLayout, TheParameterRecordHasItsFieldsInOrderWithTheirSettings)
{
    // Unscoped on purpose: each letter converts by itself to the int in Kind, which is later
    // compared with int(f->FieldKind()).
    enum TKindCol { D = fkData, C = fkCalculated, L = fkLookup };
    // One expected column. Size is compared for ftString rows alone, so the 0 of the other rows is
    // never checked; Fixed and Format are checked for every row, as false and empty where the
    // field's class has no such setting.
    struct TRow {
        const char* Name;
        int Kind;
        TFieldType Type;
        int Size;  // strings only
        const char* Label;
        bool Fixed;
        const char* Format;
    };
    // The order of the rows is part of the expectation: swapping two of them fails the test even
    // when every setting is right.
    const TRow rows[] = {
        {"ACT_USUA", D, ftString, 8, "Usuario", false, ""},
        {"ACT_HORA", D, ftDateTime, 0, "Fecha", false, ""},
        {"ACT_ESTA", D, ftString, 1, "Estado", true, ""},
        {"COD_EMPR", D, ftSmallint, 0, "Cód. Empresa", false, ""},
        {"DtfNmbEmpresa", L, ftString, 80, "Nombre Empresa", false, ""},
        {"COD_GRUN", D, ftSmallint, 0, "Cód. Grupo de Nómina", false, ""},
        {"DtfNmbGrupoNomina", C, ftString, 40, "Grupo de Nómina", false, ""},
        {"COD_SEDE", D, ftSmallint, 0, "Cód. Sede", false, ""},
        {"DtfNmbSede", C, ftString, 40, "Sede", false, ""},
        {"VAL_SREM", D, ftString, 1, "Valida Sitio de Residencia del Empleado?", true, ""},
        {"PAI_SREM", D, ftSmallint, 0, "Cód. País Residencia Empleado", false, ""},
        {"DtfNmbPaisResidenciaEmpleado", C, ftString, 40, "País Residencia Empleado", false, ""},
        {"DTO_SREM", D, ftSmallint, 0, "Cód. Dpto. Residencia Empleado", false, ""},
        {"DtfNmbDptoResidenciaEmpleado", C, ftString, 40, "Dpto. Residencia Empleado", false, ""},
        {"MPI_SREM", D, ftSmallint, 0, "Cód. Mpio. Residencia Empleado", false, ""},
        {"DtfNmbMpioResidenciaEmpleado", C, ftString, 40, "Mpio. Residencia Empleado", false, ""},
        {"VAL_SRFA", D, ftString, 1, "Valida Sitio Residencia Familiares?", true, ""},
        {"PAI_SRFA", D, ftSmallint, 0, "Cód. País Residencia Familiares", false, ""},
        {"DtfNmbPaisResidenciaFamiliar", C, ftString, 40, "País Residencia Familiares", false, ""},
        {"DTO_SRFA", D, ftSmallint, 0, "Cód. Dpto. Residencia Familiares", false, ""},
        {"DtfNmbDptoResidenciaFamiliar", C, ftString, 40, "Dpto. Residencia Familiares", false, ""},
        {"MPI_SRFA", D, ftSmallint, 0, "Cód. Mpio. Residencia Familiares.", false, ""},
        {"DtfNmbMpioResidenciaFamiliar", C, ftString, 40, "Mpio. Residencia Familiares", false, ""},
        {"VAL_NOVE", D, ftString, 1, "Valida Novedad?", true, ""},
        {"COD_MODD", D, ftString, 6, "Cód. Modalidad Día", false, ""},
        {"DtfNmbModalidadDia", C, ftString, 50, "Modalidad Día", false, ""},
        {"VAL_SUBS", D, ftFloat, 0, "Valor Subsidio", false, "$ #,##0.00"},
        {"COD_CONC", D, ftSmallint, 0, "Cód. Concepto", false, ""},
        {"DtfNmbConcepto", C, ftString, 40, "Concepto", false, ""},
        {"FEC_NOVE", D, ftDateTime, 0, "Fecha de Novedad", false, ""},
        {"RMT_PASA", D, ftSmallint, 0, "Consecutivo", false, ""},
    };
    // The module is handed to this owner and never deleted here, so it also goes away when an
    // ASSERT leaves the test early.
    TComponent owner;
    auto* d = new TDtmNmPasal(&owner);
    const auto& fields = d->QryNmPasal->Fields();
    // The dataset's fields are the record's columns, one for one.
    ASSERT_EQ(int(fields.size()), Brevalo::kPasalRecord.Count());
    // The counts were asserted equal just above, so one index is in range on both sides.
    for (int i = 0; i < Brevalo::kPasalRecord.Count(); ++i)
        EXPECT_EQ(fields[size_t(i)]->FieldName(), Brevalo::kPasalRecord.Field(i).FieldName());
    // Each field above is there with its settings, and in this order among themselves: a column
    // added later may sit anywhere.
    int last = -1;
    // Positions must rise strictly, but gaps are allowed. ACT_USUA at 0 passes because 0 > -1;
    // ACT_HORA may then be at 1, or at 2 if a new column came between them. Since last starts at
    // -1, a negative position also stops the test before it can index fields.
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Name);
        const int at = Brevalo::kPasalRecord.IndexOf(QString::fromUtf8(r.Name));
        ASSERT_GT(at, last);
        last = at;
        const TField* f = fields[size_t(at)];
        EXPECT_EQ(f->FieldName(), QString::fromUtf8(r.Name));
        EXPECT_EQ(int(f->FieldKind()), r.Kind);
        EXPECT_EQ(f->DataType(), r.Type);
        // A size is stated for strings only; what the other types report as theirs is left open.
        if (r.Type == ftString) {
            EXPECT_EQ(f->Size(), r.Size);
        }
        EXPECT_EQ(f->DisplayLabel().toStdString(), r.Label);
        // The cast gives null for a field of another class, which makes the expression false. A
        // row that expects true therefore also proves that the field is a TStringField.
        const auto* s = dynamic_cast<const TStringField*>(f);
        EXPECT_EQ(s && s->FixedChar(), r.Fixed);
        // Fields that are not numeric count as having an empty format, so one comparison serves
        // all rows; only VAL_SUBS expects a text here.
        const auto* n = dynamic_cast<const TNumericField*>(f);
        EXPECT_EQ(n ? n->DisplayFormat().toStdString() : std::string(), r.Format);
        // Nothing beyond the platform's defaults.
        EXPECT_FALSE(f->Required());
        EXPECT_FALSE(f->ReadOnly());
        EXPECT_TRUE(f->Visible());
    }
}

TEST(DataModuleLayout, TheSevenLookupQueries)
{
    // Lines holds the SQL without line ends, because it is checked twice: as separate lines and as
    // the joined command text.
    struct TRow {
        const char* DataSet;
        const char* Provider;
        QStringList Lines;
        QStringList Params;  // name:type in order
    };
    // Expected and actual types both go through FieldTypeName, so the comparison does not depend
    // on how a type is spelled, and a mismatch prints names rather than numbers.
    auto t = [](TFieldType type) { return FieldTypeName(type); };
    // Parameters are listed in the order in which their placeholders appear in the SQL. QryGnDpto
    // and QryGnMpio read the same table: the first fixes COD_MPIO at 0, the second takes it as a
    // parameter.
    const std::vector<TRow> rows{
        {"QryNmGruno",
         "DtsPNmGruno",
         {u"SELECT COD_EMPR, COD_GRUN, NOM_GRUN"_s, u"FROM NM_GRUNO"_s, u"WHERE COD_GRUN = :P_COD_GRUN"_s,
          u"AND COD_EMPR = :P_COD_EMPR"_s},
         {u"P_COD_GRUN:"_s + t(ftInteger), u"P_COD_EMPR:"_s + t(ftInteger)}},
        {"QryNmSedes",
         "DtsPNmSedes",
         {u"SELECT COD_EMPR, COD_SEDE, NOM_SEDE"_s, u"FROM NM_SEDES"_s, u"WHERE COD_SEDE = :P_COD_SEDE"_s,
          u"AND COD_EMPR = :P_COD_EMPR"_s},
         {u"P_COD_SEDE:"_s + t(ftInteger), u"P_COD_EMPR:"_s + t(ftInteger)}},
        {"QryNmModdi",
         "DtsPNmModdi",
         {u"SELECT COD_EMPR, COD_MODD, NOM_MODD"_s, u"FROM NM_MODDI"_s, u"WHERE COD_MODD = :P_COD_MODD"_s,
          u"AND COD_EMPR = :P_COD_EMPR"_s},
         {u"P_COD_MODD:"_s + t(ftString), u"P_COD_EMPR:"_s + t(ftInteger)}},
        {"QryNmConce",
         "DtsPNmConce",
         {u"SELECT COD_EMPR, COD_CONC, NOM_CONC"_s, u"FROM NM_CONCE"_s, u"WHERE COD_CONC = :P_COD_CONC"_s,
          u"AND COD_EMPR = :P_COD_EMPR"_s},
         {u"P_COD_CONC:"_s + t(ftSmallint), u"P_COD_EMPR:"_s + t(ftSmallint)}},
        {"QryGnPais",
         "DtsPGnPais",
         {u"SELECT COD_PAIS, NOM_PAIS"_s, u"FROM GN_PAISE"_s, u"WHERE COD_PAIS = :P_COD_PAIS"_s},
         {u"P_COD_PAIS:"_s + t(ftInteger)}},
        {"QryGnDpto",
         "DtsPGnDpto",
         {u"SELECT COD_PAIS, COD_MPIO, NOM_MPIO"_s, u"FROM GN_DIVIP"_s, u"WHERE COD_MPIO = 0"_s,
          u"AND COD_DPTO = :P_COD_DPTO"_s, u"AND COD_PAIS = :P_COD_PAIS"_s},
         {u"P_COD_DPTO:"_s + t(ftSmallint), u"P_COD_PAIS:"_s + t(ftSmallint)}},
        {"QryGnMpio",
         "DtsPGnMpio",
         {u"SELECT COD_PAIS, COD_MPIO, NOM_MPIO"_s, u"FROM GN_DIVIP"_s, u"WHERE COD_MPIO = :P_COD_MPIO"_s,
          u"AND COD_DPTO = :P_COD_DPTO"_s, u"AND COD_PAIS = :P_COD_PAIS"_s},
         {u"P_COD_MPIO:"_s + t(ftSmallint), u"P_COD_DPTO:"_s + t(ftSmallint), u"P_COD_PAIS:"_s + t(ftSmallint)}},
    };
    TComponent owner;
    auto* d = new TDtmNmPasal(&owner);
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.DataSet);
        // Null means either no component of that name or one of another class; both must stop the
        // test before ds is used.
        auto* ds = dynamic_cast<SClientDataSet*>(d->FindComponent(QString::fromLatin1(r.DataSet)));
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->ProviderName.toStdString(), r.Provider);
        EXPECT_EQ(ds->SQL().ToStringList().join(u'|').toStdString(), r.Lines.join(u'|').toStdString());
        // Every line ends in CR LF, the last one included: the three lines of QryGnPais give three
        // line ends, not two.
        EXPECT_EQ(ds->CommandText, r.Lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        QStringList params;
        // Joining name and type in index order lets one comparison catch a parameter that is
        // missing, extra, moved or of another type.
        for (int i = 0; i < ds->Params().Count(); ++i)
            params << ds->Params()[i].Name() + u':' + FieldTypeName(ds->Params()[i].DataType());
        EXPECT_EQ(params.join(u' ').toStdString(), r.Params.join(u' ').toStdString());
    }
}

}  // namespace
