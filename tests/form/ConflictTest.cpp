// Two clerks on the same records: the refused save shows what differs and the clerk decides per
// record; and every saved change can be read back in the record's history. The other clerk works
// through a server session of their own, on both engines.
#include "fixtures/FormFixture.h"
#include "fixtures/Modal.h"
#include "fixtures/Deltas.h"
#include "fixtures/LeerHoja.h"
#include "suite/KDatasetLog.h"
#include "suite/KGrid.h"
#include "suite/KHistorial.h"
#include "suite/KNavegador.h"
#include "suite/KSDBQbe.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A screenshot for whoever looks at the screens, when NMPASAL_SCREENSHOTS names a folder.
void Keep(QWidget* w, const char* name)
{
    // An unset or empty variable turns this off, so an ordinary run writes no pictures.
    const QString dir = qEnvironmentVariable("NMPASAL_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + QLatin1String(name));
}

// The form and a second session work on the same three records. A test makes the other clerk save
// first, then edits in the form, lets the queued save run and looks at the recorded conflicts, the
// form's data and the stored values. The form still holds what it read at the start, and that is
// what makes its save conflict.
class Conflicts : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::First);
        // The records get the days 1, 2 and 3 of February 2021 and the amounts 4501, 4502 and
        // 4503, in the order of FKeys. Ir() depends on that order, and the history test on the
        // 4503.
        for (int d = 1; d <= 3; ++d)
            FKeys.push_back(InsertPasal(1, 2, 3, QStringLiteral("2021-02-0%1 00:00:00.000").arg(d), 4500 + d));
        // No residence to check on a post.
        AsStoredBefore([this] { Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SRFA = 'A'")); });
    }

    void SetUp() override
    {
        TFormTest::SetUp();
        // A skipped or failed base setup may have left no database to connect to, so the second
        // session is not opened.
        if (IsSkipped() || HasFailure())
            return;
        // The other clerk, with a session of their own, reads the same records.
        FOtro = Open();
        FLeido = Fetch(*FOtro);
    }

    void TearDown() override
    {
        // The second session is let go before the base class takes down what it works on.
        FOtro.reset();
        TFormTest::TearDown();
    }

    // The row of a key in the other clerk's last reading, or -1 when that reading does not hold
    // it. The result goes straight into a delta, so callers must pass a key that was read.
    int FilaLeida(int ide) const
    {
        for (int i = 0; i < FLeido.RowCount(); ++i)
            if (FLeido.Value(i, Col(FLeido, "IDE_PASA")).AsInteger() == ide)
                return i;
        return -1;
    }
    // The other clerk saves changes to one record, stamped with their name.
    void OtroCambia(int ide, std::vector<std::pair<const char*, Variant>> cambios)
    {
        // The stamp is added to a copy of the list, since cambios is taken by value. Its name and
        // its hour, 06/05/2024 07:08, are what the conflict text is expected to quote.
        cambios.push_back({"ACT_USUA", Variant(QStringLiteral("OTRO"))});
        cambios.push_back({"ACT_HORA", Variant(EncodeDateTime(2024, 5, 6, 7, 8, 0, 0))});
        // The delta carries the values of FLeido as the ones read. After a record has been saved
        // by anyone, FLeido has to be fetched again before the other clerk can change that record
        // once more, or this save would itself be refused.
        const TApplyResult r = FOtro->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"),
                                                      DeltaOf(FLeido, {Modify(FLeido, FilaLeida(ide), cambios)}));
        // ASSERT leaves this helper only, not the test that called it; the failure is still
        // recorded.
        ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    }
    void OtroElimina(int ide)
    {
        const TApplyResult r =
            FOtro->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(FLeido, {Delete(FLeido, FilaLeida(ide))}));
        ASSERT_EQ(r.ErrorCount, 0) << r.Rows.at(0).Error.toStdString();
    }
    // The clerk edits one record of the form and posts it; the save goes when the event ends.
    // The records differ by their novelty date, which no test changes.
    bool Ir(int ide)
    {
        // The place in FKeys gives the day: FKeys[1] is index 1, so 2 February. An unknown key
        // gives index 3 and 4 February, where there is no record, and Locate returns false.
        const int i = int(std::find(FKeys.begin(), FKeys.end(), ide) - FKeys.begin());
        return Q->Locate(QStringLiteral("FEC_NOVE"), Variant(EncodeDate(2021, 2, i + 1)), {});
    }
    void Cambiar(int ide, const char* campo, const Variant& v)
    {
        // The edit would otherwise go to whichever record happens to be current. Post only queues
        // the save, so several calls in a row end up in one change set until Guardar() lets the
        // events run.
        ASSERT_TRUE(Ir(ide));
        Q->Edit();
        Q->FieldByName(QString::fromLatin1(campo))->SetValue(v);
        Q->Post();
    }
    // The save that the post queued runs once the event that posted has ended.
    void Guardar() { QApplication::processEvents(); }
    // Finds a field of the conflict by the caption the clerk sees. The pointer leads into v and is
    // valid only while v is; null means the field is not among the differences.
    const TConflictField* CampoDe(const TConflictView& v, const QString& label)
    {
        for (const auto& f : v.Fields)
            if (f.Label == label)
                return &f;
        return nullptr;
    }

    std::vector<int> FKeys;
    std::shared_ptr<IApplicationServer> FOtro;
    // What the other clerk last read, kept as it was until a test fetches it again.
    TDataPacket FLeido;
};

TEST_P(Conflicts, DifferentFieldsBothKeptAfterConservar)
{
    const int ide = FKeys[0];
    OtroCambia(ide, {{"VAL_SUBS", Variant(4600.0)}});
    // Answers are used in order, one for each conflict; when none is left the conflict counts as
    // cancelled.
    FMessages.ConflictAnswers = {caKeepMine};
    // The clerk changes another field than the other one did. The record still conflicts:
    // differing fields are not merged without asking.
    Cambiar(ide, "RMT_PASA", Variant(int16_t(8)));
    Guardar();
    ASSERT_EQ(FMessages.Conflicts.size(), 1u) << Mensajes();
    const TConflictView& v = FMessages.Conflicts[0];
    EXPECT_TRUE(v.Text.contains(u"fue modificado por otro usuario desde que se consultó")) << v.Text.toStdString();
    EXPECT_TRUE(v.Text.contains(u"Lo guardó OTRO el 06/05/2024 07:08.")) << v.Text.toStdString();
    // One field changed by each clerk. The user and hour stamps differ too, but they are told in
    // the text and are not listed as fields.
    ASSERT_EQ(v.Fields.size(), 2u) << ConflictText(v).toStdString();
    const TConflictField* monto = CampoDe(v, Q->FieldByName(QStringLiteral("VAL_SUBS"))->DisplayLabel());
    ASSERT_TRUE(monto) << ConflictText(v).toStdString();
    // Only the other clerk touched the amount, so the clerk's value is still the 4501 that was
    // read, against 4600 stored.
    EXPECT_FALSE(monto->Both);
    EXPECT_EQ(monto->Mine, monto->Read);
    EXPECT_NE(monto->Stored, monto->Read);
    EXPECT_EQ(FMessages.Count(), 1) << Mensajes();
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", ide).toDouble(), 4600) << "the other clerk's amount stays";
    EXPECT_EQ(Guardado("RMT_PASA", ide).toInt(), 8);
    // The stamp OTRO is gone, which shows the form's save did reach the record. Both sessions log
    // in as the same user, and the column takes the first eight characters of the code.
    EXPECT_EQ(Guardado("ACT_USUA", ide).toString(), FOtro->Session().UserCode.left(8));
    EXPECT_DOUBLE_EQ(Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 4600) << "the form shows what is stored";
    EXPECT_EQ(F->LblEstado->Caption(), QStringLiteral("Consultando"));
}

// The same field: shown as changed by both; Cancelar keeps the change waiting, a later save asks
// again, and only Conservar stores the clerk's value; Tomar takes the other's.
TEST_P(Conflicts, TheSameFieldIsShownAndTheClerksValueWinsOnlyByChoice)
{
    const int ide = FKeys[0];
    OtroCambia(ide, {{"VAL_SUBS", Variant(4600.0)}});
    Cambiar(ide, "VAL_SUBS", Variant(7000.0));
    Guardar();  // no answer: Cancelar
    ASSERT_EQ(FMessages.Conflicts.size(), 1u) << Mensajes();
    ASSERT_EQ(FMessages.Conflicts[0].Fields.size(), 1u) << ConflictText(FMessages.Conflicts[0]).toStdString();
    const TConflictField& f = FMessages.Conflicts[0].Fields[0];
    // Three different values meet here: 4501 read, 4600 stored and 7000 typed.
    EXPECT_TRUE(f.Both);
    EXPECT_NE(f.Read, f.Stored);
    EXPECT_NE(f.Stored, f.Mine);
    EXPECT_EQ(FMessages.Count(), 1) << "nothing more than the dialog: " << Mensajes();
    // Cancelling neither sends nor drops the change: it stays pending and on screen, and the
    // stored amount is still the other clerk's.
    EXPECT_EQ(Q->ChangeCount(), 1);
    EXPECT_EQ(F->LblEstado->Caption(), QStringLiteral("Cambios sin guardar"));
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", ide).toDouble(), 4600);
    EXPECT_DOUBLE_EQ(Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 7000)
        << "the clerk's value stays on screen";

    // Later, through the save command: the dialog again, and this time the clerk keeps theirs.
    FMessages.Clear();
    // The list of conflicts is emptied on its own, so that the count below is of this save alone.
    FMessages.Conflicts.clear();
    FMessages.ConflictAnswers = {caKeepMine};
    QTest::mouseClick(F->KNvgdrFrm->Button(nbPost)->ToolButton(), Qt::LeftButton);
    EXPECT_EQ(FMessages.Conflicts.size(), 1u) << Mensajes();
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", ide).toDouble(), 7000);

    // And Tomar: the other's value shows, nothing of the clerk's is sent.
    FLeido = Fetch(*FOtro);
    // This works only after the new fetch: the form has just stored 7000, and a delta built on the
    // first reading would still claim 4501.
    OtroCambia(ide, {{"VAL_SUBS", Variant(8100.0)}});
    FMessages.ConflictAnswers = {caTakeStored};
    Cambiar(ide, "VAL_SUBS", Variant(9000.0));
    Guardar();
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", ide).toDouble(), 8100);
    EXPECT_DOUBLE_EQ(Q->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 8100);
}

TEST_P(Conflicts, ARecordDeletedMeanwhile)
{
    struct Case {
        TConflictAnswer Respuesta;
        int Quedan;
    };
    // Each answer gets a record of its own, because after Tomar the first one is gone from the
    // form as well as from the table.
    for (const Case c : {Case{caTakeStored, 0}, Case{caKeepMine, 1}}) {
        SCOPED_TRACE(int(c.Respuesta));
        const int ide = FKeys[c.Respuesta == caTakeStored ? 0 : 1];
        // The reading from the setup is still good for both rounds: each round deletes a record
        // nobody has changed since.
        OtroElimina(ide);
        FMessages.Conflicts.clear();
        FMessages.ConflictAnswers = {c.Respuesta};
        Cambiar(ide, "VAL_SUBS", Variant(5555.0));
        Guardar();
        ASSERT_EQ(FMessages.Conflicts.size(), 1u) << Mensajes();
        EXPECT_TRUE(FMessages.Conflicts[0].Text.contains(u"fue eliminado por otro usuario"))
            << FMessages.Conflicts[0].Text.toStdString();
        EXPECT_EQ(Q->ChangeCount(), 0);
        // Tomar accepts the deletion, so nobody holds 5555; Conservar stores the record again with
        // the clerk's amount. The first round leaves none behind, so the second can expect exactly
        // one.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 5555")).toInt(), c.Quedan);
        EXPECT_EQ(Q->Locate(QStringLiteral("VAL_SUBS"), Variant(5555.0), {}), c.Quedan == 1);
    }
}

// Three records in one save: kept, taken and left waiting; a later save settles the last one.
TEST_P(Conflicts, ThreeRecordsInOneSaveWithMixedChoices)
{
    // The other clerk changes all three records, so each of the three posts below meets a
    // conflict.
    OtroCambia(FKeys[0], {{"VAL_SUBS", Variant(100.0)}});
    FLeido = Fetch(*FOtro);
    OtroCambia(FKeys[1], {{"VAL_SUBS", Variant(200.0)}});
    FLeido = Fetch(*FOtro);
    OtroCambia(FKeys[2], {{"VAL_SUBS", Variant(300.0)}});
    // Three posts before the save runs: one change set.
    Cambiar(FKeys[0], "RMT_PASA", Variant(int16_t(8)));
    Cambiar(FKeys[1], "RMT_PASA", Variant(int16_t(8)));
    Cambiar(FKeys[2], "VAL_SUBS", Variant(333.0));
    // No events have run since the first post, so nothing has been sent yet. If this were less
    // than 3, the test would be looking at separate saves.
    ASSERT_EQ(Q->ChangeCount(), 3);
    // The answers go by the order of the records: keep the first, take the second, leave the third
    // waiting.
    FMessages.ConflictAnswers = {caKeepMine, caTakeStored, caCancel};
    Guardar();
    ASSERT_EQ(FMessages.Conflicts.size(), 3u) << Mensajes();
    EXPECT_EQ(FMessages.Conflicts[0].Progress, QStringLiteral("Registro 1 de 3 en conflicto"));
    // The taken record gives up its change, so 3 becomes 2.
    EXPECT_EQ(Q->ChangeCount(), 2) << "the kept one and the waiting one";
    // The first record already has its answer, yet the whole change set is held back while another
    // one waits; its RMT_PASA is still the 7 from before.
    EXPECT_EQ(Guardado("RMT_PASA", FKeys[0]).toInt(), 7) << "nothing sent while one waits";

    FMessages.Conflicts.clear();
    // One answer is enough, since the choice made for the first record is remembered and not asked
    // for again.
    FMessages.ConflictAnswers = {caKeepMine};
    F->GuardarCambios();
    EXPECT_EQ(FMessages.Conflicts.size(), 1u) << "only the one left waiting: " << Mensajes();
    EXPECT_EQ(Q->ChangeCount(), 0);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FKeys[0]).toDouble(), 100);
    // The kept record joins both changes: the other clerk's 100 and this clerk's 8. The taken one,
    // checked next, has 200 and its old 7.
    EXPECT_EQ(Guardado("RMT_PASA", FKeys[0]).toInt(), 8);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FKeys[1]).toDouble(), 200);
    EXPECT_EQ(Guardado("RMT_PASA", FKeys[1]).toInt(), 7);
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", FKeys[2]).toDouble(), 333);
}

// The real dialog and the real history window, driven as a clerk drives them.
TEST_P(Conflicts, TheDialogAndTheHistoryOnRealWidgets)
{
    const int ide = FKeys[0];
    // Two fields changed by the other clerk, of which the form will change only the amount; the
    // dialog has to show one as changed by both and the other not.
    OtroCambia(ide, {{"VAL_SUBS", Variant(4600.0)}, {"RMT_PASA", Variant(int16_t(9))}});
    // Without the test's presenter the messages open as real windows. It is put back right after
    // the save, because the export message below is read from FMessages.
    SetMessagePresenter(nullptr);
    bool shown = false;
    QStringList filas;
    // The handler must be in place before the save, which does not return while the dialog is
    // open. If the button is missing the window is closed, so the test fails on its checks and
    // does not hang.
    WhenModal(
        [&](QWidget* w) {
            auto* grid = w->findChild<QTableWidget*>(QStringLiteral("GrdConflicto"));
            if (grid)
                for (int r = 0; r < grid->rowCount(); ++r)
                    filas << QStringLiteral("%1|%2|%3|%4")
                                 .arg(grid->item(r, 0)->text(), grid->item(r, 1)->text(), grid->item(r, 2)->text(),
                                      grid->item(r, 3)->text());
            Keep(w, "conflicto.png");
            auto* keep = w->findChild<QPushButton*>(QStringLiteral("BtnConservar"));
            if (keep)
                QTest::mouseClick(keep, Qt::LeftButton);
            else
                w->close();
        },
        &shown);
    Cambiar(ide, "VAL_SUBS", Variant(7000.0));
    // Saves directly and does not wait for the queue, so the result can be checked: true once the
    // conflict is settled.
    EXPECT_TRUE(F->GuardarCambios());
    SetMessagePresenter(&FMessages);
    EXPECT_EQ(Q->ChangeCount(), 0);
    ASSERT_TRUE(shown);
    const QString monto = Q->FieldByName(QStringLiteral("VAL_SUBS"))->DisplayLabel();
    ASSERT_EQ(filas.size(), 2) << filas.join(u'\n').toStdString();
    EXPECT_TRUE(filas.join(u'\n').contains(monto + QStringLiteral(" (cambiado por ambos)|")))
        << filas.join(u'\n').toStdString();
    EXPECT_DOUBLE_EQ(Guardado("VAL_SUBS", ide).toDouble(), 7000);
    // RMT_PASA was changed only by the other clerk, and keeping one's own record does not undo it.
    EXPECT_EQ(Guardado("RMT_PASA", ide).toInt(), 9);

    // Ctrl+H on the record: the other's change and the clerk's, newest first, with the labels;
    // Exportar writes the list as shown, its captions first.
    ASSERT_TRUE(Ir(ide));
    // The flag served the conflict dialog already; left at true it would hide a history window
    // that never opened.
    shown = false;
    std::vector<QStringList> historia;
    QStringList primera;
    bool pedido = false;
    QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("historial.xlsx"));
    WhenModal(
        [&](QWidget* w) {
            // Any other window is simply closed, and the empty list then fails the checks below.
            auto* h = dynamic_cast<TKHistorialForm*>(TWinControl::FromWidget(w));
            if (h) {
                TClientDataSet* d = h->Datos();
                for (d->First(); !d->Eof(); d->Next()) {
                    QStringList row;
                    for (const char* c : {"COD_USUA", "ACC_AUDI", "NOM_CAMP", "VAL_ANTE", "VAL_NUEV"})
                        row << d->FieldByName(QString::fromLatin1(c))->AsString();
                    historia.push_back(row);
                }
                // The loop ended past the last row. Going back to the first lets its displayed
                // texts be compared with the first data row of the sheet.
                d->First();
                for (int i = 0; i < d->FieldCount(); ++i)
                    primera << d->Fields()[i]->DisplayText();
                Keep(w, "historial.png");
                // Registered before the click, because the file dialog opens while the click is
                // still being handled.
                WhenShownAs<QFileDialog>(
                    [&](QFileDialog& f) {
                        f.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(archivo);
                        // QFileDialog declares accept() protected. Through the QDialog base it can
                        // be called, and being virtual it still runs the file dialog's own
                        // version.
                        static_cast<QDialog&>(f).accept();
                    },
                    &pedido);
                QTest::mouseClick(h->Exportar()->Widget(), Qt::LeftButton);
            }
            w->close();
        },
        &shown);
    // The shortcut is sent to whichever widget has the focus, so the form has to be the active
    // window with one of its fields focused after the earlier dialog closed.
    QApplication::setActiveWindow(F->Widget());
    F->DBECodSede->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(pedido);
    EXPECT_EQ(FMessages.Texts().value(FMessages.Texts().size() - 1),
              QStringLiteral("Se exportaron 3 registros a «%1».").arg(archivo));
    const QJsonArray hoja = LeerHoja(archivo).value(QStringLiteral("filas")).toArray();
    // One row of captions and three changes: two fields by the other clerk and the amount by this
    // one.
    ASSERT_EQ(hoja.size(), 4);
    // Reads every cell as text. A cell stored as another type would come out empty and make the
    // comparison with the screen fail.
    auto textos = [](const QJsonValue& fila) {
        QStringList t;
        for (const QJsonValue& c : fila.toArray())
            t << c.toObject().value(QStringLiteral("texto")).toString();
        return t;
    };
    EXPECT_EQ(textos(hoja[0]),
              (QStringList{QStringLiteral("Fecha y hora"), QStringLiteral("Usuario"), QStringLiteral("Acción"),
                           QStringLiteral("Campo"), QStringLiteral("Valor anterior"), QStringLiteral("Valor nuevo")}));
    EXPECT_EQ(textos(hoja[1]), primera);
    ASSERT_EQ(historia.size(), 3u);
    // The newest change runs from 4600 to 7000 and not from the 4501 the clerk had read: the
    // history records what was stored just before.
    EXPECT_EQ(historia[0],
              (QStringList{FOtro->Session().UserCode, QStringLiteral("Modificación"), monto,
                           Q->FieldByName(QStringLiteral("VAL_SUBS"))->DisplayTextOf(Variant(4600.0)),
                           Q->FieldByName(QStringLiteral("VAL_SUBS"))->DisplayTextOf(Variant(7000.0))}));
    EXPECT_EQ(historia[1][0], FOtro->Session().UserCode) << "the server's user, not the stamp";
    EXPECT_EQ(historia[1][1], QStringLiteral("Modificación"));
    EXPECT_EQ(F->Historial1->ShortCuts().value(0), QKeySequence(Qt::CTRL | Qt::Key_H));
}

// A deleted record's history, found through the query by example's values.
TEST_P(Conflicts, ADeletedRecordsHistoryThroughTheQuery)
{
    const int ide = FKeys[1];
    ASSERT_TRUE(Ir(ide));
    FMessages.ConfirmAnswer = true;
    Q->Delete();
    Guardar();
    ASSERT_EQ(Q->ChangeCount(), 0) << Mensajes();
    ASSERT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE IDE_PASA = %1").arg(ide)).toInt(), 0)
        << Mensajes();
    // Group 2 and 2 February are the values of the deleted record. No living record matches them,
    // so the form is left with no current record and the history has to be found through the
    // query's values.
    F->DBQbe1->Aplicar({{QStringLiteral("COD_GRUN"), QStringLiteral("2"), {}},
                        {QStringLiteral("FEC_NOVE"), QStringLiteral("02/02/2021"), {}}});
    ASSERT_TRUE(Q->IsEmpty()) << Q->RecordCount() << " " << Q->CommandText.toStdString();
    bool shown = false;
    int filas = 0;
    QString titulo;
    WhenModal(
        [&](QWidget* w) {
            if (auto* h = dynamic_cast<TKHistorialForm*>(TWinControl::FromWidget(w))) {
                filas = h->Datos()->RecordCount();
                titulo = h->Titulo()->Caption();
                h->Datos()->First();
                EXPECT_EQ(h->Datos()->FieldByName(QStringLiteral("ACC_AUDI"))->AsString(),
                          QStringLiteral("Eliminación"));
            }
            w->close();
        },
        &shown);
    F->Historial1->Click();
    ASSERT_TRUE(shown) << Mensajes();
    // The window has to show all the history rows of the deleted key, its life before the deletion
    // included.
    EXPECT_EQ(filas, Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE LLA_REGI = '%1'").arg(ide)).toInt());
    // Keeps the equality above from passing with nothing on both sides; a deletion alone writes a
    // row per field.
    EXPECT_GT(filas, 10);
    EXPECT_TRUE(titulo.contains(u"Registros eliminados con")) << titulo.toStdString();
}

// Conservar on a record another clerk deleted stores it again under a new key; its Historial still
// shows its whole life: the re-addition, the other's deletion, the other's change, and before.
TEST_P(Conflicts, AKeptDeletedRecordKeepsItsWholeHistory)
{
    const int ide = FKeys[2];
    OtroCambia(ide, {{"VAL_SUBS", Variant(4600.0)}});
    // Needed between the two: the deletion has to carry the 4600 just saved as the value read, or
    // it would be refused as a conflict.
    FLeido = Fetch(*FOtro);
    OtroElimina(ide);
    FMessages.ConflictAnswers = {caKeepMine};
    Cambiar(ide, "VAL_SUBS", Variant(5555.0));
    Guardar();
    ASSERT_EQ(FMessages.Conflicts.size(), 1u) << Mensajes();
    ASSERT_EQ(Q->ChangeCount(), 0) << Mensajes();
    // A missing record gives 0 here, which the next check catches before the key is used in the
    // queries below.
    const int nuevo = Scalar(QStringLiteral("SELECT IDE_PASA FROM NM_PASAL WHERE VAL_SUBS = 5555")).toInt();
    ASSERT_NE(nuevo, 0);
    ASSERT_NE(nuevo, ide);
    // One link, from the new key to the deleted one; the history only grew.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE NOM_CAMP = 'IDE_PASA' AND LLA_REGI = '%1'"
                                    " AND VAL_ANTE = '%2' AND ACC_AUDI = 'A'")
                         .arg(nuevo)
                         .arg(ide))
                  .toInt(),
              1);
    // Counts the rows of both keys, with the link among them. The window leaves the link out,
    // hence the one less in the comparison below.
    const int guardadas =
        Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE LLA_REGI IN ('%1', '%2')").arg(nuevo).arg(ide))
            .toInt();

    // The history is that of the current record, so the form has to stand on the one stored again
    // under its new key.
    ASSERT_TRUE(Q->Locate(QStringLiteral("VAL_SUBS"), Variant(5555.0), {}));
    TField* monto = Q->FieldByName(QStringLiteral("VAL_SUBS"));
    bool shown = false;
    std::vector<QStringList> historia;
    WhenModal(
        [&](QWidget* w) {
            if (auto* h = dynamic_cast<TKHistorialForm*>(TWinControl::FromWidget(w))) {
                TClientDataSet* d = h->Datos();
                for (d->First(); !d->Eof(); d->Next()) {
                    QStringList row;
                    for (const char* c : {"COD_USUA", "ACC_AUDI", "NOM_CAMP", "VAL_ANTE", "VAL_NUEV"})
                        row << d->FieldByName(QString::fromLatin1(c))->AsString();
                    historia.push_back(row);
                }
            }
            w->close();
        },
        &shown);
    QApplication::setActiveWindow(F->Widget());
    F->DBECodSede->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(shown);
    // Every stored row but the link, newest first.
    ASSERT_EQ(int(historia.size()), guardadas - 1);
    // Each action writes a row per field, so equal neighbours are folded into one. What remains is
    // the order of events, newest first: added again, deleted, changed.
    QStringList tramos;
    for (const QStringList& r : historia) {
        EXPECT_NE(r[2], QStringLiteral("IDE_PASA"));
        if (tramos.isEmpty() || tramos.back() != r[1])
            tramos << r[1];
    }
    ASSERT_GE(tramos.size(), 3) << tramos.join(u',').toStdString();
    EXPECT_EQ(tramos.mid(0, 3),
              (QStringList{QStringLiteral("Adición"), QStringLiteral("Eliminación"), QStringLiteral("Modificación")}))
        << tramos.join(u',').toStdString();
    // Returns the newest row of that action for the amount, as the list runs from new to old. With
    // no match the list is empty, and value(4) then gives an empty text and does not fail on the
    // index.
    auto fila = [&](const QString& accion) {
        for (const QStringList& r : historia)
            if (r[1] == accion && r[2] == monto->DisplayLabel())
                return r;
        return QStringList();
    };
    const QString otro = FOtro->Session().UserCode;
    EXPECT_EQ(fila(QStringLiteral("Adición")).value(4), monto->DisplayTextOf(Variant(5555.0)));
    // A deletion records the last stored amount as the old value and leaves the new one empty.
    EXPECT_EQ(fila(QStringLiteral("Eliminación")),
              (QStringList{otro, QStringLiteral("Eliminación"), monto->DisplayLabel(),
                           monto->DisplayTextOf(Variant(4600.0)), QString()}));
    EXPECT_EQ(fila(QStringLiteral("Modificación")),
              (QStringList{otro, QStringLiteral("Modificación"), monto->DisplayLabel(),
                           monto->DisplayTextOf(Variant(4503.0)), monto->DisplayTextOf(Variant(4600.0))}));

    // Deleted again and found through the query: both keys' lives, each row once.
    FMessages.ConfirmAnswer = true;
    Q->Delete();
    Guardar();
    ASSERT_EQ(Q->ChangeCount(), 0) << Mensajes();
    // The record was stored again with its own date, 3 February, so a single query matches the
    // deleted records of both keys.
    F->DBQbe1->Aplicar({{QStringLiteral("COD_GRUN"), QStringLiteral("2"), {}},
                        {QStringLiteral("FEC_NOVE"), QStringLiteral("03/02/2021"), {}}});
    ASSERT_TRUE(Q->IsEmpty());
    int eliminados = 0;
    shown = false;
    WhenModal(
        [&](QWidget* w) {
            if (auto* h = dynamic_cast<TKHistorialForm*>(TWinControl::FromWidget(w)))
                eliminados = h->Datos()->RecordCount();
            w->close();
        },
        &shown);
    F->Historial1->Click();
    ASSERT_TRUE(shown) << Mensajes();
    // All the rows of the two keys except the link. A row counted once for each key it can be
    // reached from would make this number too high.
    EXPECT_EQ(eliminados,
              Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE LLA_REGI IN ('%1', '%2')").arg(nuevo).arg(ide))
                      .toInt()
                  - 1);
    // The second deletion added rows of its own, so there must be more than were counted before
    // it.
    EXPECT_GT(eliminados, guardadas);
}

// A new record that carries a key (a copy, or a client's mistake) links nothing unless that key's
// record was deleted and is gone; a deleted record is taken up once only.
TEST_P(Conflicts, OnlyADeletedRecordStoredAgainIsLinked)
{
    // Only the first key is deleted. FLeido is not fetched again, as it serves below just as the
    // layout for new rows.
    OtroElimina(FKeys[0]);
    struct Case {
        const char* Que;
        int Llave;
        int Enlaces;
    };
    int dia = 0;
    // The order matters: the third case repeats the key of the second and still expects 1, because
    // the count is of all links to that key and a second one must not appear.
    for (const Case c : {Case{"vivo", FKeys[1], 0}, Case{"eliminado", FKeys[0], 1}, Case{"otra vez", FKeys[0], 1},
                         Case{"nunca existió", 99999, 0}}) {
        SCOPED_TRACE(c.Que);
        ++dia;
        TDeltaRow r = Insert(FLeido, 5);
        r.NewValues[size_t(Col(FLeido, "IDE_PASA"))] = Variant(int32_t(c.Llave));
        // Each new record gets a date of its own in March 2024, so it coincides neither with the
        // others nor with the three of February 2021.
        r.NewValues[size_t(Col(FLeido, "FEC_NOVE"))] = Variant(EncodeDate(2024, 3, dia));
        const TApplyResult res = FOtro->AS_ApplyUpdates(QStringLiteral("DtsPNmPasal"), DeltaOf(FLeido, {r}));
        ASSERT_EQ(res.ErrorCount, 0) << res.Rows.at(0).Error.toStdString();
        // The link is looked up by the old key it points back to, so the new key the server gave
        // is not needed.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDIT WHERE NOM_CAMP = 'IDE_PASA' AND VAL_ANTE = '%1'")
                             .arg(c.Llave))
                      .toInt(),
                  c.Enlaces);
    }
}

NMPASAL_BOTH_ENGINES(Conflicts);

}  // namespace
