// Registros por revisar: the grid limited to the records that break a rule, with the reasons,
// each mended with the normal form, and back to every record.
#include "fixtures/ModuleFixture.h"
#include "platform/ui/Dialogs.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class RecordsToMend : public TModuleTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);  // sound
        InsertPasal(1, 2, 3, QStringLiteral("2021-03-01 00:00:00"), 4700);
        InsertPasal(1, 2, 3, QStringLiteral("2021-03-01 08:00:00"), 4800);  // the same day again
        InsertPasal(1, 2, 9, QStringLiteral("2021-04-01 00:00:00"), 4900);
        InsertPasal(2, 2, 9, QStringLiteral("2021-04-01 00:00:00"), 9999);  // another company's
        // Another program deletes the site two records name.
        Exec(QStringLiteral("DELETE FROM NM_SEDES WHERE COD_SEDE = 9"));
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SRFA = 'A'"));  // no place of residence asked for
    }
    int Shown() { return DtmNmPasal->QryNmPasal->RecordCount(); }
};
NMPASAL_BOTH_ENGINES(RecordsToMend);

TEST_P(RecordsToMend, TheListShowsThemWithTheReasonAndEachCanBeMended)
{
    Create();
    TFrmNmPasal& f = *FrmNmPasal;
    TClientDataSet* ds = DtmNmPasal->QryNmPasal;
    ASSERT_EQ(Shown(), 4);
    f.Revisar1->Click();
    EXPECT_TRUE(f.Revisar1->Checked());
    ASSERT_EQ(Shown(), 3);
    ASSERT_EQ(FMessages.Texts().size(), 1);
    const QString m = FMessages.Texts().at(0);
    EXPECT_TRUE(m.startsWith(u"Hay 3 registros por revisar.")) << m.toStdString();
    const QString same = QStringLiteral("hay otro parámetro con la misma empresa, grupo de nómina, sede y fecha");
    EXPECT_TRUE(m.contains(QStringLiteral("Grupo de nómina 2, sede 3, fecha 01/03/2021: %1.").arg(same)))
        << m.toStdString();
    EXPECT_TRUE(m.contains(u"Grupo de nómina 2, sede 9, fecha 01/04/2021: la sede 9 no existe en la empresa."))
        << m.toStdString();

    // The record whose site is gone shows no site name, and its amount can be changed and saved.
    ASSERT_TRUE(ds->Locate(QStringLiteral("COD_SEDE"), Variant(9), {}));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("DtfNmbSede"))->AsString(), QString());
    ds->Edit();
    ds->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(5100);
    ds->Post();
    for (int i = 0; i < 5 && ds->ChangeCount() > 0; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ds->ChangeCount(), 0) << FMessages.Texts().join(u'|').toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE COD_EMPR = 1 AND COD_SEDE = 9")).toDouble(),
              5100);
    // Mended: moved to a site that exists, it leaves the list when read again.
    ds->Edit();
    ds->FieldByName(QStringLiteral("COD_SEDE"))->SetAsInteger(3);
    ds->Post();
    for (int i = 0; i < 5 && ds->ChangeCount() > 0; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ds->ChangeCount(), 0) << FMessages.Texts().join(u'|').toStdString();
    ds->Close();
    ds->Open();
    EXPECT_EQ(Shown(), 2);

    // The same command shows every record again.
    f.Revisar1->Click();
    EXPECT_FALSE(f.Revisar1->Checked());
    EXPECT_EQ(Shown(), 4);
}

TEST_P(RecordsToMend, NothingToMendSaysSoAndChangesAreSavedFirstOrKept)
{
    Exec(QStringLiteral("DELETE FROM NM_PASAL WHERE VAL_SUBS IN (4800, 4900)"));
    Create();
    TFrmNmPasal& f = *FrmNmPasal;
    TClientDataSet* ds = DtmNmPasal->QryNmPasal;
    // A change being made is saved before the records are read again.
    ASSERT_TRUE(ds->Locate(QStringLiteral("VAL_SUBS"), Variant(4500.0), {}));
    ds->Edit();
    ds->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(1234);
    f.Revisar1->Click();
    EXPECT_FALSE(f.Revisar1->Checked());
    EXPECT_EQ(FMessages.Texts(), QStringList{QStringLiteral("No hay registros por revisar en esta empresa.")});
    EXPECT_EQ(Shown(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 1234")).toInt(), 1);

    // One the server refuses stays, with its message, and the view stays as it was.
    FMessages.Clear();
    ASSERT_TRUE(ds->Locate(QStringLiteral("VAL_SUBS"), Variant(1234.0), {}));
    ds->Edit();
    ds->FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDateTime(2021, 3, 1, 12, 0, 0, 0));
    f.Revisar1->Click();
    EXPECT_FALSE(f.Revisar1->Checked());
    ASSERT_EQ(FMessages.Count(), 1);
    EXPECT_TRUE(FMessages.Texts().at(0).startsWith(u"Ya existe un parámetro para la empresa 1, el grupo de nómina 2, "
                                                   u"la sede 3 y la fecha 01/03/2021"))
        << FMessages.Texts().at(0).toStdString();
    EXPECT_EQ(ds->ChangeCount(), 1);
    EXPECT_EQ(Shown(), 2);
}

}  // namespace
