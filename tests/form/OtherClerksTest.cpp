// Another clerk's saves reach a form that is open: a browsing form shows them, keeping its current
// record; one in edit says so and keeps the clerk's work; the form's own saves are no news. The other
// clerk saves through a server session of their own, or with plain SQL on a connection of the test.
#include "fixtures/FormFixture.h"
#include "fixtures/Deltas.h"
#include "suite/FormaMaestro.h"
#include "suite/KGrid.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

class OtherClerks : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::First);
        for (int d = 1; d <= 3; ++d)
            FKeys.push_back(InsertPasal(1, 2, 3, QStringLiteral("2021-02-0%1 00:00:00.000").arg(d), 4500 + d));
        AsStoredBefore([this] { Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SRFA = 'A'")); });
    }

    void SetUp() override
    {
        TFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        FOtro = Open();
        FOtro->AS_OthersSaved();
        // The form's first look only starts listening.
        F->VerCambiosDeOtros();
        ASSERT_FALSE(F->AvisoCambiosDeOtros());
    }

    void TearDown() override
    {
        FOtro.reset();
        TFormTest::TearDown();
    }

    void OtroCambia(int ide, double valor)
    {
        const TDataPacket leido = Fetch(*FOtro);
        int fila = -1;
        for (int i = 0; i < leido.RowCount(); ++i)
            if (leido.Value(i, Col(leido, "IDE_PASA")).AsInteger() == ide)
                fila = i;
        ASSERT_GE(fila, 0);
        const TApplyResult r = FOtro->AS_ApplyUpdates(
            QStringLiteral("DtsPNmPasal"), DeltaOf(leido, {Modify(leido, fila, {{"VAL_SUBS", Variant(valor)}})}));
        ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    }
    // The form's polls, as its timer makes them, until cond holds; a notice may trail its commit.
    bool SondearHasta(const std::function<bool()>& cond)
    {
        return QTest::qWaitFor(
            [&] {
                F->VerCambiosDeOtros();
                return cond();
            },
            5000);
    }
    // The records differ by their novelty day: 1, 2 and 3 of February.
    bool Ir(int dia) { return Q->Locate(QStringLiteral("FEC_NOVE"), Variant(EncodeDate(2021, 2, dia)), {}); }
    bool Ir(int mes, int dia) { return Q->Locate(QStringLiteral("FEC_NOVE"), Variant(EncodeDate(2021, mes, dia)), {}); }
    int DiaActual() const
    {
        int y = 0, m = 0, d = 0;
        DecodeDate(Q->FieldByName(QStringLiteral("FEC_NOVE"))->AsDateTime(), y, m, d);
        return m == 2 ? d : -d;
    }
    QString Estado() const { return F->LblEstado->Caption(); }

    std::vector<int> FKeys;
    std::shared_ptr<IApplicationServer> FOtro;
};

TEST_P(OtherClerks, BrowsingFormShowsThemAndKeepsItsRecord)
{
    ASSERT_TRUE(Ir(2));
    ASSERT_EQ(Q->RecordCount(), 3);
    // A record that sorts before the current one, and a change to the current one itself.
    InsertPasal(1, 2, 3, QStringLiteral("2021-01-15 00:00:00.000"), 4400);
    OtroCambia(FKeys[1], 4777);

    ASSERT_TRUE(SondearHasta([&] { return Q->RecordCount() == 4; })) << Estado().toStdString();
    EXPECT_EQ(DiaActual(), 2);
    EXPECT_DOUBLE_EQ(Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 4777);
    EXPECT_TRUE(Ir(1, 15));
    EXPECT_FALSE(F->AvisoCambiosDeOtros());
    EXPECT_FALSE(Estado().contains(QStringLiteral("Otro usuario")));
}

TEST_P(OtherClerks, FormInEditTellsAndKeepsTheTypingUntilItCanRefresh)
{
    ASSERT_TRUE(Ir(1));
    Q->Edit();
    Q->FieldByName(QStringLiteral("RMT_PASA"))->SetValue(Variant(int16_t(8)));
    OtroCambia(FKeys[2], 4888);

    ASSERT_TRUE(SondearHasta([&] { return F->AvisoCambiosDeOtros(); }));
    EXPECT_TRUE(Estado().contains(QStringLiteral("Otro usuario guardó cambios; F5 para verlos")))
        << Estado().toStdString();
    EXPECT_EQ(Q->State(), dsEdit);
    EXPECT_EQ(DiaActual(), 1);
    EXPECT_EQ(Q->FieldByName(QStringLiteral("RMT_PASA"))->AsInteger(), 8);

    // Once saved, the next poll brings in the other clerk's change and drops the notice.
    Q->Post();
    QApplication::processEvents();
    ASSERT_EQ(Q->ChangeCount(), 0) << Mensajes();
    EXPECT_EQ(Guardado("RMT_PASA", FKeys[0]).toInt(), 8);
    F->VerCambiosDeOtros();
    EXPECT_FALSE(F->AvisoCambiosDeOtros());
    EXPECT_FALSE(Estado().contains(QStringLiteral("Otro usuario")));
    ASSERT_TRUE(Ir(3));
    EXPECT_DOUBLE_EQ(Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 4888);
}

TEST_P(OtherClerks, OwnSavesAreNoNews)
{
    ASSERT_TRUE(Ir(1));
    Q->Edit();
    Q->FieldByName(QStringLiteral("RMT_PASA"))->SetValue(Variant(int16_t(9)));
    Q->Post();
    QApplication::processEvents();
    ASSERT_EQ(Q->ChangeCount(), 0) << Mensajes();
    ASSERT_EQ(Guardado("RMT_PASA", FKeys[0]).toInt(), 9);
    // Long enough for the save's own notice to arrive; it carries this session's mark.
    QTest::qWait(300);
    EXPECT_FALSE(F->DCOMCnction->GetServer().AS_OthersSaved());
    // The other clerk's session sees the form's save, once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FOtro->AS_OthersSaved(); }, 5000));
    EXPECT_FALSE(FOtro->AS_OthersSaved());
}

TEST_P(OtherClerks, TheRefreshKeepsTheSortAndVigenteAl)
{
    F->MostrarTabla();
    TTeruvoDBgrid* g = F->DBGFrm;
    int col = -1;
    for (int i = 0; i < g->VisibleColumnCount(); ++i)
        if (g->ColumnField(i)->FieldName() == QLatin1String("VAL_SUBS"))
            col = i;
    ASSERT_GE(col, 0);
    g->SortByColumn(col);
    g->SortByColumn(col);
    ASSERT_TRUE(g->SortDescending());
    // The cheapest record becomes the dearest.
    OtroCambia(FKeys[0], 4999);
    ASSERT_TRUE(SondearHasta([&] {
        Q->First();
        return Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat() == 4999;
    }));
    EXPECT_EQ(g->SortField(), QStringLiteral("VAL_SUBS"));
    EXPECT_TRUE(g->SortDescending());
    EXPECT_EQ(DiaActual(), 1);

    // Only the record in force on the 2nd shows; the other clerk's change to it comes in, the
    // others stay out.
    F->EdtVigente->SetFocus();
    QTest::keyClicks(F->EdtVigente->LineEdit(), QStringLiteral("02/02/2021"));
    QTest::keyClick(F->EdtVigente->LineEdit(), Qt::Key_Return);
    ASSERT_EQ(Q->RecordCount(), 1) << Mensajes();
    OtroCambia(FKeys[1], 4555);
    ASSERT_TRUE(SondearHasta([&] { return Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat() == 4555; }));
    EXPECT_EQ(Q->RecordCount(), 1);
    EXPECT_EQ(DiaActual(), 2);
}

NMPASAL_BOTH_ENGINES(OtherClerks);

}  // namespace
