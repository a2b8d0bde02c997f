// Vigente al: the clerk types a day and the grid shows the record in force for each group and
// site, exactly those the database answers, with the pairs that have none named; empty shows all.
#include "server/Schema.h"
#include "fixtures/LeerHoja.h"
#include "fixtures/Modal.h"
#include "form/UNmPasalLineaTiempo.h"
#include "platform/db/ClientDataSet.h"
#include "fixtures/FormFixture.h"
#include "suite/KGrid.h"
#include "platform/ui/StdCtrls.h"
#include <QFileDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {

class VigenteAl : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        InsertPasal(1, 2, 3, QStringLiteral("2026-01-01 00:00:00"), 4500);
        InsertPasal(1, 2, 3, QStringLiteral("2026-07-15 09:00:00"), 4700);  // from that day, all of it
        InsertPasal(1, 2, 3, QStringLiteral("2026-07-15 08:00:00"), 4800);  // the same day, a later key
        InsertPasal(1, 2, 3, QStringLiteral("2026-08-01 00:00:00"), 5000);  // not yet
        InsertPasal(1, 4, 3, QStringLiteral("2025-03-01 00:00:00"), 3000);
        InsertPasal(1, 5, 3, QStringLiteral("2026-09-01 00:00:00"), 6000);  // nothing in force on the day
        InsertPasal(2, 2, 3, QStringLiteral("2026-02-01 00:00:00"), 9999);  // another company's
        Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SREM = 'A', VAL_SRFA = 'A'"));
    }

    void SetUp() override
    {
        TFormTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        F->MostrarTabla();  // the grid, where most of these look
    }

    // Typed into the box as the clerk does it, then Enter.
    void Vigente(const QString& texto)
    {
        F->EdtVigente->SetFocus();
        QLineEdit* e = F->EdtVigente->LineEdit();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, texto);
        QTest::keyClick(e, Qt::Key_Return);
    }

    // The records are told apart by their amounts; the key stays on the server.
    std::set<double> Mostrados()
    {
        std::set<double> amounts;
        for (Q->First(); !Q->Eof(); Q->Next())
            amounts.insert(Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat());
        return amounts;
    }

    // What the database itself answers for each of company 1's groups and sites on the day.
    std::set<double> DeLaBase(const QString& dia)
    {
        QSqlQuery q(FSeed);
        q.prepare(Brevalo::PasalInForceStatement(
            Brevalo::SqlDialect(IsPg() ? Brevalo::TSqlEngine::PostgreSQL : Brevalo::TSqlEngine::SQLite)));
        QSqlQuery pairs(FSeed);
        EXPECT_TRUE(pairs.exec(QStringLiteral("SELECT DISTINCT COD_GRUN, COD_SEDE FROM NM_PASAL WHERE COD_EMPR = 1")));
        std::set<double> amounts;
        while (pairs.next()) {
            for (const QVariant& v : {QVariant(1), pairs.value(0), pairs.value(1), QVariant(dia)})
                q.addBindValue(v);
            EXPECT_TRUE(q.exec());
            if (q.next())
                amounts.insert(q.value(QStringLiteral("VAL_SUBS")).toDouble());
        }
        return amounts;
    }
};
NMPASAL_BOTH_ENGINES(VigenteAl);

TEST_P(VigenteAl, TheGridShowsWhatTheDatabaseAnswersTheGapsAndAllAgainWhenEmpty)
{
    ASSERT_EQ(Q->RecordCount(), 6);
    // A line of its own above the grid.
    EXPECT_GE(F->DBGFrm->Widget()->mapTo(F->Widget(), QPoint(0, 0)).y(),
              F->PnlVigente->Widget()->mapTo(F->Widget(), QPoint(0, F->PnlVigente->Widget()->height())).y());
    // Reached from the keyboard: its label's letter.
    F->DBGFrm->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), F->EdtVigente->LineEdit());

    Vigente(QStringLiteral("15/07/2026"));
    const std::set<double> base = DeLaBase(QStringLiteral("2026-07-15"));
    EXPECT_EQ(base, (std::set<double>{4800, 3000}));
    EXPECT_EQ(Mostrados(), base) << Mensajes();
    EXPECT_EQ(F->LblSinVigente->Caption().left(27), QStringLiteral("Sin parámetro vigente (1): "))
        << F->LblSinVigente->Caption().toStdString();
    EXPECT_TRUE(F->LblSinVigente->Caption().contains(u"grupo 5 sede 3")) << F->LblSinVigente->Caption().toStdString();

    // The day before the change, typed the short way the date fields accept.
    Vigente(QStringLiteral("140726"));
    EXPECT_EQ(F->EdtVigente->Text(), QStringLiteral("14/07/2026"));
    EXPECT_EQ(Mostrados(), (std::set<double>{4500, 3000}));
    EXPECT_EQ(Mostrados(), DeLaBase(QStringLiteral("2026-07-14")));

    // A change made in the view is saved as always, and the view stays.
    ASSERT_TRUE(Q->Locate(QStringLiteral("VAL_SUBS"), Variant(3000.0), {}));
    Q->Edit();
    Q->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(3100);
    Q->Post();
    for (int i = 0; i < 5 && Q->ChangeCount() > 0; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Q->ChangeCount(), 0) << Mensajes();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 3100")).toInt(), 1);
    EXPECT_EQ(Mostrados(), (std::set<double>{4500, 3100}));
    F->MostrarTabla();  // editing showed the record

    Vigente(QString());
    EXPECT_EQ(Q->RecordCount(), 6);
    EXPECT_EQ(F->LblSinVigente->Caption(), QString());
    EXPECT_TRUE(FMessages.Texts().isEmpty()) << Mensajes();
}

TEST_P(VigenteAl, ADayThatIsNotADateIsRefusedAndTheGridStays)
{
    Vigente(QStringLiteral("15/07/2026"));
    ASSERT_EQ(Q->RecordCount(), 2);
    for (const char* texto : {"31/02/2026", "15-julio", "15/13/2026"}) {
        FMessages.Clear();
        Vigente(QString::fromUtf8(texto));
        ASSERT_EQ(FMessages.Count(), 1) << texto;
        EXPECT_TRUE(FMessages.Texts().at(0).contains(u"no es una fecha válida para «Vigente al». Escriba la fecha como "
                                                     u"dd/mm/aaaa"))
            << FMessages.Texts().at(0).toStdString();
        EXPECT_EQ(F->EdtVigente->Text(), QString::fromUtf8(texto)) << "the text stays to be mended";
        EXPECT_EQ(Q->RecordCount(), 2) << texto;
    }
    // Leaving the box with it, by Tab, is refused the same way and the focus stays.
    FMessages.Clear();
    F->EdtVigente->SetFocus();
    F->EdtVigente->LineEdit()->selectAll();
    QTest::keyClicks(F->EdtVigente->LineEdit(), QStringLiteral("32/01/2026"));
    QTest::keyClick(F->EdtVigente->LineEdit(), Qt::Key_Tab);
    EXPECT_EQ(FMessages.Count(), 1) << Mensajes();
    EXPECT_EQ(QApplication::focusWidget(), F->EdtVigente->LineEdit());
    EXPECT_EQ(Q->RecordCount(), 2);
    // Registros por revisar leaves the day: the box empties with it.
    F->Revisar1->Click();
    EXPECT_EQ(F->EdtVigente->Text(), QString());
}

// The record view shows the same box above the record, reached with Alt+G from a field: the day
// limits the records it steps through, and emptying it brings them all back.
TEST_P(VigenteAl, TheRecordViewShowsTheBoxAndMovesOnlyThroughTheRecordsInForce)
{
    F->MostrarRegistro();
    QApplication::processEvents();
    QWidget* caja = F->PnlVigente->Widget();
    ASSERT_TRUE(caja->isVisible());
    EXPECT_GE(F->ScBFrm->Widget()->mapTo(F->Widget(), QPoint(0, 0)).y(),
              caja->mapTo(F->Widget(), QPoint(0, caja->height())).y());
    F->DBEValSubs->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), F->EdtVigente->LineEdit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("15/07/2026"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(F->RegistroVisible());
    EXPECT_EQ(Mostrados(), DeLaBase(QStringLiteral("2026-07-15")));
    Q->First();
    EXPECT_EQ(F->DBEValSubs->LineEdit()->text(), F->DBEValSubs->Field()->DisplayText());
    EXPECT_TRUE(DeLaBase(QStringLiteral("2026-07-15")).count(Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat()));
    Vigente(QString());
    EXPECT_EQ(Q->RecordCount(), 6);
}

// The timeline of the current record's group and site, from Ctrl+L: every dated record in the
// order they come into force (the day's tie by key), the change from the one before, and who
// changed each last; the grid's view does not limit it. Exportar writes it as the list goes, the
// day and the amount as a spreadsheet reads them.
TEST_P(VigenteAl, TheTimelineListsTheGroupAndSiteWithTheChangeFromTheOneBefore)
{
    Vigente(QStringLiteral("15/07/2026"));
    ASSERT_TRUE(Q->Locate(QStringLiteral("VAL_SUBS"), Variant(4800.0), {}));
    QStringList filas;
    QString titulo;
    bool mostrado = false, pedido = false;
    QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("linea.xlsx"));
    WhenShownAs<TFrmLineaTiempo>(
        [&](TFrmLineaTiempo& d) {
            titulo = d.Titulo()->Caption();
            TClientDataSet* c = d.Datos();
            for (c->First(); !c->Eof(); c->Next()) {
                QStringList celdas;
                for (const char* campo : {"FEC_NOVE", "VAL_SUBS", "CAM_VALO", "ACT_USUA", "ACT_HORA"})
                    celdas << c->FieldByName(QString::fromLatin1(campo))->DisplayText();
                filas << celdas.join(u'|');
            }
            WhenShownAs<QFileDialog>(
                [&](QFileDialog& f) {
                    f.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(archivo);
                    static_cast<QDialog&>(f).accept();
                },
                &pedido);
            QTest::mouseClick(d.Exportar()->Widget(), Qt::LeftButton);
            d.SetModalResult(mrOk);
        },
        &mostrado);
    QTest::keyClick(F->Widget(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(mostrado);
    EXPECT_TRUE(titulo.startsWith(u"Grupo de nómina 2")) << titulo.toStdString();
    EXPECT_TRUE(titulo.endsWith(u": 4 registros")) << titulo.toStdString();
    const QStringList esperadas = {
        QStringLiteral("01/01/2026|$ 4.500,00||ANA|28/01/2021 10:11:12"),
        QStringLiteral("15/07/2026|$ 4.700,00|+4,44 %|ANA|28/01/2021 10:11:12"),
        QStringLiteral("15/07/2026|$ 4.800,00|+2,13 %|ANA|28/01/2021 10:11:12"),
        QStringLiteral("01/08/2026|$ 5.000,00|+4,17 %|ANA|28/01/2021 10:11:12"),
    };
    EXPECT_EQ(filas, esperadas) << filas.join(u'\n').toStdString();
    ASSERT_TRUE(pedido);
    EXPECT_EQ(FMessages.Texts().value(0), QStringLiteral("Se exportaron 4 registros a «%1».").arg(archivo));
    const QJsonArray hoja = LeerHoja(archivo).value(QStringLiteral("filas")).toArray();
    ASSERT_EQ(hoja.size(), 5);
    auto texto = [](const QString& t) { return QJsonValue(QJsonObject{{QStringLiteral("texto"), t}}); };
    auto json = [](const QJsonValue& v) {
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
    };
    EXPECT_EQ(json(hoja[0]),
              json(QJsonArray({texto(QStringLiteral("Fecha de novedad")), texto(QStringLiteral("Valor")),
                               texto(QStringLiteral("Cambio")), texto(QStringLiteral("Usuario")),
                               texto(QStringLiteral("Modificado el"))})));
    EXPECT_EQ(json(hoja[2]),
              json(QJsonArray({QJsonObject{{QStringLiteral("fecha"), QStringLiteral("2026-07-15T09:00:00")}},
                               QJsonObject{{QStringLiteral("numero"), 4700}}, texto(QStringLiteral("+4,44 %")),
                               texto(QStringLiteral("ANA")),
                               QJsonObject{{QStringLiteral("fecha"), QStringLiteral("2021-01-28T10:11:12.345000")}}})));
    EXPECT_EQ(TFrmLineaTiempo::TextoCambio(Variant(5000.0), Variant(4000.0)), QStringLiteral("-20,00 %"));
    EXPECT_EQ(TFrmLineaTiempo::TextoCambio(Variant(0.0), Variant(4000.0)), QString());
}

}  // namespace
