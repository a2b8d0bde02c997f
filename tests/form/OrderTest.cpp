// One order on both engines: the company's records by group, site and novelty date, whatever
// order the engine stores and reads them in, kept after an edit, an insert, a refresh and a query
// by example, and the report printed in it.
#include "fixtures/FormFixture.h"
#include "fixtures/Modal.h"
#include "fixtures/QtPrinters.h"
#include "platform/report/ReportPreview.h"
#include "suite/KSDBQbe.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Order : public TFormTest {
protected:
    // Stored out of order, and the first row rewritten after the others: PostgreSQL then reads it
    // last, SQLite still where it was.
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        EnsureCodes(1, 1, 1, QStringLiteral("NOCTUR"), 110);
        EnsureCodes(1, 1, 2, QStringLiteral("NOCTUR"), 110);
        EnsureCodes(1, 2, 1, QStringLiteral("NOCTUR"), 110);
        EnsureCodes(2, 1, 1, QStringLiteral("NOCTUR"), 110);
        const int enero2015 = Fila(1, 1, 1, "2015-01-01", 5600);
        Fila(1, 1, 1, "2015-05-01", 6100);
        Fila(1, 2, 1, "2020-03-01", 8000);
        Fila(1, 1, 2, "2016-01-01", 7000);
        Fila(1, 1, 1, "2026-08-01", 10600);
        Fila(2, 1, 1, "2015-03-01", 9999);
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 5700 WHERE IDE_PASA = %1").arg(enero2015));
    }

    void SetUp() override
    {
        TFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        F->DBECodGrun->SetFocus();
    }

    int Fila(int empr, int grun, int sede, const char* fecha, double valor)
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
        return Scalar(QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")).toInt();
    }

    // Each record as group, site and novelty date, in the order the clerk steps through them; the
    // cursor goes back where it was.
    QStringList Orden()
    {
        QStringList claves;
        const int rec = Q->RecNo();
        for (Q->First(); !Q->Eof(); Q->Next())
            claves << Clave();
        Q->SetRecNo(rec);
        return claves;
    }
    QString Clave() const
    {
        const QDate d = DateTimeToQDateTime(Campo("FEC_NOVE")->AsDateTime()).date();
        return QStringLiteral("%1 %2 %3")
            .arg(Campo("COD_GRUN")->AsString(), Campo("COD_SEDE")->AsString(), d.toString(Qt::ISODate));
    }

    void Consultar(const std::function<void(TKSDBQbeDialog&)>& llenar)
    {
        bool mostrado = false;
        WhenShownAs<TKSDBQbeDialog>(
            [&](TKSDBQbeDialog& d) {
                llenar(d);
                d.BtnConsultar()->SetFocus();
                Tecla(Qt::Key_Return);
            },
            &mostrado);
        Tecla(Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(mostrado);
        QTest::qWait(0);
    }
    static void Poner(TEdit* e, const char* texto)
    {
        ASSERT_NE(e, nullptr);
        e->SetText(QString::fromLatin1(texto));
    }

    const QString Enero2015 = QStringLiteral("1 1 2015-01-01"), Mayo2015 = QStringLiteral("1 1 2015-05-01"),
                  Agosto2026 = QStringLiteral("1 1 2026-08-01"), Sede2 = QStringLiteral("1 2 2016-01-01"),
                  Grupo2 = QStringLiteral("2 1 2020-03-01");
};

// The in-force question: group 1, site 1, dated on or before 15/07/2026, the last of them.
TEST_P(Order, TheInForceQuestionFindsTheSameRecordOnBothEngines)
{
    EXPECT_EQ(Orden(), (QStringList{Enero2015, Mayo2015, Agosto2026, Sede2, Grupo2}));
    Consultar([](TKSDBQbeDialog& d) {
        Poner(d.Desde(QStringLiteral("COD_GRUN")), "1");
        Poner(d.Desde(QStringLiteral("COD_SEDE")), "1");
        Poner(d.Hasta(QStringLiteral("FEC_NOVE")), "15/07/2026");
    });
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->RecordCount(), 2) << Q->CommandText.toStdString();
    Tecla(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Clave(), Mayo2015);
    EXPECT_DOUBLE_EQ(Campo("VAL_SUBS")->AsFloat(), 6100);
    EXPECT_EQ(Orden(), (QStringList{Enero2015, Mayo2015}));
}

// An edit and an insert take their places once saved, and the records stay so after F5, also
// when another program has rewritten one of them meanwhile.
TEST_P(Order, EditedAndInsertedRecordsTakeTheirPlaceAndRefreshKeepsTheOrder)
{
    ASSERT_EQ(Orden(), (QStringList{Enero2015, Mayo2015, Agosto2026, Sede2, Grupo2}));

    // The last record moves from group 2 to group 1, between May 2015 and August 2026.
    Tecla(Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(Clave(), Grupo2);
    const int grupo2 =
        Scalar(QStringLiteral("SELECT IDE_PASA FROM NM_PASAL WHERE COD_EMPR = 1 AND COD_GRUN = 2")).toInt();
    Tecla(Qt::Key_F2);
    ASSERT_EQ(Q->State(), dsEdit);
    ASSERT_EQ(Foco(), F->DBECodGrun) << NombreFoco();
    Tecla(Qt::Key_A, Qt::ControlModifier);
    Escribir(QStringLiteral("1"));
    Tecla(Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->ChangeCount(), 0);
    EXPECT_EQ(Guardado("COD_GRUN", grupo2).toInt(), 1);
    const QString movido = QStringLiteral("1 1 2020-03-01");
    EXPECT_EQ(Clave(), movido) << "the saved record stays the current one";
    EXPECT_EQ(Q->RecNo(), 3);
    EXPECT_EQ(Orden(), (QStringList{Enero2015, Mayo2015, movido, Agosto2026, Sede2}));

    // A new record begun at the first one goes, once saved, before site 2's older record.
    Tecla(Qt::Key_Home, Qt::ControlModifier);
    Tecla(Qt::Key_Insert);
    ASSERT_EQ(Q->State(), dsInsert);
    Campo("COD_GRUN")->SetAsInteger(1);
    Campo("COD_SEDE")->SetAsInteger(2);
    Campo("FEC_NOVE")->SetAsDateTime(EncodeDate(2010, 1, 1));
    Campo("VAL_SUBS")->SetAsFloat(5000);
    Campo("COD_CONC")->SetAsInteger(110);
    Tecla(Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    ASSERT_EQ(Q->ChangeCount(), 0);
    const QString nuevo = QStringLiteral("1 2 2010-01-01");
    EXPECT_EQ(Clave(), nuevo) << "the saved record stays the current one";
    EXPECT_EQ(Q->RecNo(), 5);
    const QStringList orden = {Enero2015, Mayo2015, movido, Agosto2026, nuevo, Sede2};
    EXPECT_EQ(Orden(), orden);

    // F5, after another program rewrote the first record.
    ASSERT_TRUE(ExecElsewhere(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 5800 WHERE COD_EMPR = 1 AND COD_GRUN = 1"
                                             " AND COD_SEDE = 1 AND VAL_SUBS = 5700")));
    Tecla(Qt::Key_F5);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Orden(), orden);
    Tecla(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(Campo("VAL_SUBS")->AsFloat(), 5800);
}

// A company read a packet at a time (here the grid's window asks for the rest at once): the count
// from the first paint, the last record at Ctrl+End, and the same order as when it is read whole,
// also after F5.
TEST_P(Order, ACompanyReadInPacketsShowsItsCountAtOnceAndTheSameOrder)
{
    const QStringList whole = Orden();
    ASSERT_EQ(whole.size(), 5);
    Q->PacketRecords = 2;
    Q->Close();
    Q->Open();
    EXPECT_EQ(Q->RecordCount(), 5);
    EXPECT_EQ(Clave(), whole.first());
    QApplication::processEvents();
    EXPECT_EQ(F->LblPosicion->Caption(), QStringLiteral("Registro 1 de 5"));
    Q->Close();
    Q->Open();
    Tecla(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Clave(), whole.last());
    EXPECT_EQ(F->LblPosicion->Caption(), QStringLiteral("Registro 5 de 5"));
    EXPECT_EQ(Orden(), whole);
    Tecla(Qt::Key_F5);
    EXPECT_EQ(FMessages.Count(), 0) << Mensajes();
    EXPECT_EQ(Orden(), whole);
    EXPECT_EQ(Clave(), whole.last()) << "F5 keeps the current record";
}

// The report prints the records in the order the form shows them.
TEST_P(Order, TheReportPrintsInTheFormsOrder)
{
    TfrxReport& r = *DtmNmPasal->frxReporte;
    ASSERT_TRUE(r.PrepareReport(true));
    QStringList bloques;
    for (const TfrxPreparedPage& p : r.PreparedPages()) {
        const QStringList g = p.TextsOf(QStringLiteral("MemCodGrun")), s = p.TextsOf(QStringLiteral("MemCodSede")),
                          f = p.TextsOf(QStringLiteral("MemFecNove"));
        ASSERT_EQ(g.size(), s.size());
        ASSERT_EQ(g.size(), f.size());
        for (int i = 0; i < g.size(); ++i)
            bloques << g[i] + u' ' + s[i] + u' ' + f[i];
    }
    const auto fecha = [&](int y, int m, int d) {
        return Campo("FEC_NOVE")->DisplayTextOf(Variant(EncodeDate(y, m, d)));
    };
    EXPECT_EQ(bloques,
              (QStringList{QStringLiteral("1 1 ") + fecha(2015, 1, 1), QStringLiteral("1 1 ") + fecha(2015, 5, 1),
                           QStringLiteral("1 1 ") + fecha(2026, 8, 1), QStringLiteral("1 2 ") + fecha(2016, 1, 1),
                           QStringLiteral("2 1 ") + fecha(2020, 3, 1)}));
}

}  // namespace

NMPASAL_BOTH_ENGINES(Order);
