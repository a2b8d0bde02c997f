// The grid as the clerk works in it: ordered by a column title, widths kept for the next opening,
// the group, site and date columns held in place, the query's filter shown and cleared, and a
// record copied into a new one.
#include "fixtures/FormFixture.h"
#include "fixtures/Modal.h"
#include "suite/KGrid.h"
#include "suite/KSDBQbe.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QDate>
#include <QScrollBar>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QStringList Lista(const char* filas) { return QString::fromLatin1(filas).split(u'|'); }

class Rejilla : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        EnsureCodes(1, 1, 1, QStringLiteral("NOCTUR"), 110);
        EnsureCodes(1, 1, 2, QStringLiteral("NOCTUR"), 110);
        EnsureCodes(1, 2, 1, QStringLiteral("NOCTUR"), 110);
        Fila(1, 1, 1, "2015-01-01", 5600);
        Fila(1, 1, 1, "2015-05-01", 7000);
        Fila(1, 2, 1, "2020-03-01", 8000);
        Fila(1, 1, 2, "2016-01-01", 7000);
        Fila(1, 1, 1, "2026-08-01", 4000);
    }

    void SetUp() override
    {
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Teruvo"), QStringLiteral("Nomina"))
            .clear();
        TFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        F->MostrarTabla();
        QApplication::processEvents();
        G = F->DBGFrm;
    }

    void Fila(int empr, int grun, int sede, const char* fecha, double valor)
    {
        QSqlQuery q(FSeed);
        q.prepare(QStringLiteral(
            "INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM, VAL_SRFA,"
            " VAL_NOVE, VAL_SUBS, COD_CONC, FEC_NOVE) VALUES ('ANA', '2021-01-28 10:11:12', 'A', ?, ?, ?, 'A', 'A',"
            " 'N', ?, 110, ?)"));
        for (const QVariant& v : {QVariant(empr), QVariant(grun), QVariant(sede), QVariant(valor),
                                  QVariant(QString::fromLatin1(fecha) + QStringLiteral(" 00:00:00"))})
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    int Columna(const char* campo) const
    {
        for (int i = 0; i < G->VisibleColumnCount(); ++i)
            if (G->ColumnField(i)->FieldName() == QLatin1String(campo))
                return i;
        ADD_FAILURE() << campo << " is not a shown column";
        return -1;
    }
    // A click on the column's title, brought into view first as the clerk scrolls to it.
    void ClicTitulo(const char* campo)
    {
        const int c = Columna(campo);
        G->SetSelectedIndex(c);
        QApplication::processEvents();
        const QRect r = G->CellRect(0, c);
        QTest::mouseClick(G->Widget(), Qt::LeftButton, {}, QPoint(r.center().x(), G->TitleHeight() / 2));
        QApplication::processEvents();
    }
    // Each record as amount, group, site and year of the novelty date, in the grid's order.
    QStringList Orden()
    {
        QStringList filas;
        const int rec = Q->RecNo();
        for (Q->First(); !Q->Eof(); Q->Next())
            filas << QStringLiteral("%1 %2 %3 %4")
                         .arg(Campo("VAL_SUBS")->AsInteger())
                         .arg(Campo("COD_GRUN")->AsInteger())
                         .arg(Campo("COD_SEDE")->AsInteger())
                         .arg(DateTimeToQDateTime(Campo("FEC_NOVE")->AsDateTime()).date().year());
        Q->SetRecNo(rec);
        return filas;
    }

    // The module closed and opened again, as the host does.
    void Reabrir()
    {
        delete FrmNmPasal;
        delete DtmNmPasal;
        DtmNmPasal = nullptr;
        SetHostValues(Login(), QStringLiteral("1"));
        Create();
        F = FrmNmPasal;
        Q = DtmNmPasal->QryNmPasal;
        G = F->DBGFrm;
        F->MostrarTabla();
        QApplication::setActiveWindow(F->Widget());
        QApplication::processEvents();
    }
    void ConsultarSede(const char* sede)
    {
        bool mostrado = false;
        WhenShownAs<TKSDBQbeDialog>(
            [&](TKSDBQbeDialog& d) {
                ASSERT_NE(d.Desde(QStringLiteral("COD_SEDE")), nullptr);
                d.Desde(QStringLiteral("COD_SEDE"))->SetText(QString::fromLatin1(sede));
                d.BtnConsultar()->SetFocus();
                Tecla(Qt::Key_Return);
            },
            &mostrado);
        QTest::keyClick(G->Widget(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(mostrado);
        QApplication::processEvents();
    }
    QString Filtro() const { return F->LblFiltro->Caption(); }

    TTeruvoDBgrid* G = nullptr;
};

// The amount's title orders by amount, the usual order breaking the tie of the two 7000s; again
// reverses; an edit takes its place in that order and F5 keeps it.
TEST_P(Rejilla, TitleClickSortsReversesAndTheOrderSurvivesAnEditAndARefresh)
{
    ClicTitulo("VAL_SUBS");
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Orden(), Lista("4000 1 1 2026|5600 1 1 2015|7000 1 1 2015|7000 1 2 2016|8000 2 1 2020"));
    ClicTitulo("VAL_SUBS");
    EXPECT_EQ(G->SortField(), QStringLiteral("VAL_SUBS"));
    EXPECT_TRUE(G->SortDescending());
    const QStringList inverso = Lista("8000 2 1 2020|7000 1 1 2015|7000 1 2 2016|5600 1 1 2015|4000 1 1 2026");
    EXPECT_EQ(Orden(), inverso);

    // The cheapest record becomes the dearest: saved, it goes first and stays current.
    Q->Last();
    Q->Edit();
    Campo("VAL_SUBS")->SetAsFloat(9000);
    Q->Post();
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->ChangeCount(), 0);
    EXPECT_EQ(Q->RecNo(), 1);
    const QStringList editado = Lista("9000 1 1 2026|8000 2 1 2020|7000 1 1 2015|7000 1 2 2016|5600 1 1 2015");
    EXPECT_EQ(Orden(), editado);

    QTest::keyClick(G->Widget(), Qt::Key_F5);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Orden(), editado);
    EXPECT_EQ(G->CellText(0, Columna("VAL_SUBS")), Campo("VAL_SUBS")->DisplayTextOf(Variant(9000.0)));

    // A description has no stored value to order by: its title leaves the order alone.
    ClicTitulo("DtfNmbSede");
    EXPECT_EQ(Orden(), editado);
    EXPECT_EQ(G->SortField(), QStringLiteral("VAL_SUBS"));
}

// Group, site and date stay at the left, to the pixel, while the grid scrolls to the amount.
TEST_P(Rejilla, FrozenColumnsStayWhileTheGridScrollsRight)
{
    ASSERT_EQ(G->FrozenShown(), 5);
    QWidget* w = G->Widget();
    const int fecha = Columna("FEC_NOVE"), monto = Columna("VAL_SUBS");
    const QRect fijas(0, 0, G->CellRect(0, fecha).right() + 1, G->TitleHeight() + 5 * G->RowHeight());
    ASSERT_LT(fijas.right(), w->width() * 3 / 4 + G->IndicatorWidth());
    EXPECT_GT(G->CellRect(0, monto).left(), w->width()) << "the amount starts out of sight";
    G->SetSelectedIndex(Columna("VAL_SREM"));  // the focused cell outside the strip, to compare it whole
    QApplication::processEvents();
    ASSERT_EQ(G->HorzScrollBar()->value(), 0);
    const QImage antes = w->grab(fijas).toImage();

    G->SetSelectedIndex(monto);
    QApplication::processEvents();
    ASSERT_GT(G->HorzScrollBar()->value(), 0);
    const QRect r = G->CellRect(0, monto);
    EXPECT_GE(r.left(), fijas.right() + 1) << "the amount shows right of the frozen columns";
    EXPECT_LE(r.right(), w->width());
    EXPECT_EQ(G->CellRect(0, Columna("COD_GRUN")).left(), G->IndicatorWidth());
    EXPECT_EQ(w->grab(fijas).toImage(), antes) << "the frozen columns are painted where they were";
    // A click over the frozen strip still lands on the frozen column, not on one slid under it.
    QTest::mouseClick(w, Qt::LeftButton, {},
                      QPoint(G->CellRect(0, fecha).center().x(), G->CellRect(2, 0).center().y()));
    QApplication::processEvents();
    EXPECT_EQ(G->SelectedField()->FieldName(), QStringLiteral("FEC_NOVE"));
    EXPECT_EQ(Q->RecNo(), 3);
    EXPECT_GT(G->HorzScrollBar()->value(), 0) << "choosing a frozen column does not scroll back";

    // Scrolled all the way right, nothing of the scrolled columns shows through the strip.
    G->HorzScrollBar()->setValue(G->HorzScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(w->grab(fijas).toImage().copy(0, 0, fijas.width(), G->TitleHeight()),
              antes.copy(0, 0, fijas.width(), G->TitleHeight()));
    EXPECT_EQ(G->CellText(0, Columna("DtfNmbConcepto")), Campo("DtfNmbConcepto")->AsString());
}

// A width the clerk drags is there again the next time the form opens.
TEST_P(Rejilla, ColumnWidthsComeBackAtTheNextOpening)
{
    const int c = Columna("COD_SEDE");
    const QRect r = G->CellRect(0, c);
    const int antes = G->ColumnWidth(c);
    const QPoint borde(r.right() - 1, G->TitleHeight() / 2);
    QTest::mousePress(G->Widget(), Qt::LeftButton, {}, borde);
    QMouseEvent mover(QEvent::MouseMove, QPointF(borde + QPoint(60, 0)), QPointF(G->Widget()->mapToGlobal(borde)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(G->Widget(), &mover);
    QTest::mouseRelease(G->Widget(), Qt::LeftButton, {}, borde + QPoint(60, 0));
    ASSERT_EQ(G->ColumnWidth(c), antes + 60);
    const int grupo = G->ColumnWidth(Columna("COD_GRUN"));

    Reabrir();
    EXPECT_EQ(G->ColumnWidth(c), antes + 60);
    EXPECT_EQ(G->ColumnWidth(Columna("COD_GRUN")), grupo) << "a column not sized keeps its own width";
}

// The status panel says what limits the rows and how many of the company's they are; one key
// drops the clerk's query, and the host's condition stays.
TEST_P(Rejilla, TheFilterShowsWhileAQueryLimitsTheRowsAndOneKeyClearsIt)
{
    EXPECT_EQ(Filtro(), QString());
    EXPECT_FALSE(F->spbQuitarConsulta->Visible());
    const QString sede = Campo("COD_SEDE")->DisplayLabel();
    ConsultarSede("2");
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->RecordCount(), 1);
    EXPECT_EQ(Filtro(), QStringLiteral("Filtro: %1 = 2 — 1 de 5 registros").arg(sede));
    EXPECT_TRUE(F->spbQuitarConsulta->Visible());

    QTest::keyClick(G->Widget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Q->RecordCount(), 5);
    EXPECT_EQ(Filtro(), QString());
    EXPECT_FALSE(F->spbQuitarConsulta->Visible());

    // With the host's condition: it shows from the opening and outlives the clerk's query.
    gStParHpv = QStringLiteral("AND COD_GRUN = 1");
    Reabrir();
    gStParHpv.clear();
    ASSERT_EQ(Q->RecordCount(), 4);
    EXPECT_TRUE(Filtro().startsWith(QStringLiteral("Filtro: "))) << Filtro().toStdString();
    EXPECT_TRUE(Filtro().contains(QStringLiteral("COD_GRUN"))) << Filtro().toStdString();
    EXPECT_TRUE(Filtro().endsWith(QStringLiteral(" — 4 de 5 registros"))) << Filtro().toStdString();
    EXPECT_FALSE(F->spbQuitarConsulta->Visible()) << "the host's condition is not the clerk's to drop";
    ConsultarSede("2");
    ASSERT_EQ(Q->RecordCount(), 1);
    EXPECT_TRUE(Filtro().endsWith(QStringLiteral(" — 1 de 5 registros"))) << Filtro().toStdString();
    Clic(F->spbQuitarConsulta);
    QApplication::processEvents();
    EXPECT_EQ(Q->RecordCount(), 4);
    EXPECT_TRUE(Filtro().endsWith(QStringLiteral(" — 4 de 5 registros"))) << Filtro().toStdString();
}

// Copiar registro gives the current record's values with the novelty date empty and the focus in
// it; the clerk types the date, saves, and a new record is stored beside the original.
TEST_P(Rejilla, CopiarRegistroGivesTheValuesAnEmptyDateAndSavesANewRecord)
{
    Exec(QStringLiteral("UPDATE NM_PASAL SET COD_MODD = 'NOCTUR', COD_CONC = 110 WHERE VAL_SUBS = 8000"));
    Tecla(Qt::Key_F5);
    ASSERT_TRUE(Q->Locate(QStringLiteral("VAL_SUBS"), Variant(8000.0), {}));
    const int antes = Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt();
    QTest::keyClick(G->Widget(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->State(), dsInsert);
    EXPECT_TRUE(F->RegistroVisible());
    EXPECT_EQ(Foco(), F->DBEFecNove) << NombreFoco();
    EXPECT_TRUE(Campo("FEC_NOVE")->IsNull());
    EXPECT_EQ(F->DBEFecNove->Text(), QString());
    for (const auto& [campo, valor] : {std::pair{"COD_GRUN", "2"},
                                       {"COD_SEDE", "1"},
                                       {"VAL_NOVE", "N"},
                                       {"COD_MODD", "NOCTUR"},
                                       {"COD_CONC", "110"},
                                       {"VAL_SREM", "A"}})
        EXPECT_EQ(Campo(campo)->AsString(), QString::fromLatin1(valor)) << campo;
    EXPECT_DOUBLE_EQ(Campo("VAL_SUBS")->AsFloat(), 8000);
    EXPECT_EQ(Campo("ACT_ESTA")->AsString(), QStringLiteral("A"));

    Escribir(QStringLiteral("01/02/2027"));
    Tecla(Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->ChangeCount(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), antes + 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE COD_EMPR = 1 AND COD_GRUN = 2 AND"
                                    " COD_SEDE = 1 AND VAL_SUBS = 8000 AND VAL_NOVE = 'N' AND COD_MODD = 'NOCTUR'"))
                  .toInt(),
              2)
        << "the original and its copy";
    EXPECT_EQ(DateTimeToQDateTime(Campo("FEC_NOVE")->AsDateTime()).date(), QDate(2027, 2, 1));
}

NMPASAL_BOTH_ENGINES(Rejilla);

}  // namespace
