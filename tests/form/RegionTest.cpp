// Amounts and dates typed into the form's edits by the clerk's region, read back from the database
// after the save, on both engines; and the texts refused with the form they should take.
#include "fixtures/FormFixture.h"
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class RegionForm : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::First);
        FIde = InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SRFA = 'A' WHERE IDE_PASA = %1").arg(FIde));
    }
    void SetUp() override
    {
        FSaved = FormatSettings();
        TFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        F->MostrarRegistro();
    }
    void TearDown() override
    {
        TFormTest::TearDown();
        FormatSettings() = FSaved;
    }
    static void Region(const char* name)
    {
        FormatSettings() = TFormatSettings::FromLocale(QLocale(QLatin1String(name)));
    }
    // Click, select all, type, leave by Tab: as the clerk replaces a text.
    void Teclear(TDBEdit* e, const QString& texto)
    {
        Clic(e);
        ASSERT_EQ(Foco(), e) << NombreFoco();
        Tecla(Qt::Key_A, Qt::ControlModifier);
        Tecla(Qt::Key_Delete);
        Escribir(texto);
        Tecla(Qt::Key_Tab);
    }
    void Guardar()
    {
        Q->Post();
        Q->ApplyUpdates(0);
        ASSERT_EQ(Q->ChangeCount(), 0) << Mensajes();
    }

    int FIde = 0;
    TFormatSettings FSaved;
};

TEST_P(RegionForm, TypedAmountsAndDatesAreStoredAsTheRegionReadsThem)
{
    struct TCase {
        const char* Region;
        QString Valor, Fecha;
        double Guardado;
        QString FechaGuardada, Mostrado;
    };
    const std::vector<TCase> cases = {
        {"es_CO", u"12.500"_s, u"01062026"_s, 12500, u"2026-06-01"_s, u"$ 12.500,00"_s},
        {"es_CO", u"12.500,50"_s, u"020626"_s, 12500.5, u"2026-06-02"_s, u"$ 12.500,50"_s},
        {"es_CO", u"980"_s, u"3/6/2026"_s, 980, u"2026-06-03"_s, u"$ 980,00"_s},
        {"en_US", u"12,500.50"_s, u"06/04/2026"_s, 12500.5, u"2026-06-04"_s, u"$ 12,500.50"_s},
        {"en_US", u"12500"_s, u"060526"_s, 12500, u"2026-06-05"_s, u"$ 12,500.00"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Region) + " " + c.Valor.toStdString() + " " + c.Fecha.toStdString());
        Region(c.Region);
        Q->Edit();
        Teclear(F->DBEFecNove, c.Fecha);
        EXPECT_EQ(Foco(), F->DBRgpValSrem) << NombreFoco();
        Teclear(F->DBEValSubs, c.Valor);
        EXPECT_EQ(Foco(), F->DBECodConc) << NombreFoco();
        EXPECT_EQ(F->DBEValSubs->Text(), c.Mostrado);
        EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
        Tecla(Qt::Key_Tab);  // on to the payroll group, where the route starts again
        Guardar();
        EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FIde).toDouble(), c.Guardado);
        EXPECT_TRUE(Guardado("FEC_NOVE", FIde).toString().startsWith(c.FechaGuardada))
            << Guardado("FEC_NOVE", FIde).toString().toStdString();
    }
}

// A text the field cannot be sure of is refused as the edit is left: the message shows the form
// to use, the focus and the typed text stay, the record keeps its values until a good text comes.
TEST_P(RegionForm, RefusedTextsKeepTheTypingAndShowTheExpectedForm)
{
    Region("es_CO");
    Q->Edit();
    Teclear(F->DBEValSubs, u"12,500"_s);
    ASSERT_EQ(FMessages.Count(), 1);
    EXPECT_EQ(FMessages.Messages()[0].Text,
              u"«12,500» se puede leer de dos maneras en el campo «Valor Subsidio». Escriba el valor como 12.500,50"_s);
    EXPECT_EQ(Foco(), F->DBEValSubs) << NombreFoco();
    EXPECT_EQ(F->DBEValSubs->Text(), u"12,500"_s);
    EXPECT_DOUBLE_EQ(DtmNmPasal->QryNmPasalVAL_SUBS->AsFloat(), 4500);
    FMessages.Clear();

    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(u"12.500"_s);
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(F->DBEValSubs->Text(), u"$ 12.500,00"_s);
    Tecla(Qt::Key_Tab);

    Teclear(F->DBEFecNove, u"31062026"_s);
    ASSERT_EQ(FMessages.Count(), 1);
    EXPECT_EQ(FMessages.Messages()[0].Text,
              u"«31062026» no es un valor de fecha válido para el campo «Fecha de Novedad». Escriba la fecha como "
              "dd/mm/aaaa"_s);
    EXPECT_EQ(Foco(), F->DBEFecNove) << NombreFoco();
    EXPECT_EQ(F->DBEFecNove->Text(), u"31062026"_s);
    FMessages.Clear();
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(u"30062026"_s);
    Tecla(Qt::Key_Tab);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();

    Guardar();
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FIde).toDouble(), 12500);
    EXPECT_TRUE(Guardado("FEC_NOVE", FIde).toString().startsWith(u"2026-06-30"_s));
}

NMPASAL_BOTH_ENGINES(RegionForm);

}  // namespace
