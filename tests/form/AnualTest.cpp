// The yearly update: the amounts in exact cents, the preview of the records in force, the apply as
// one change set with its history, the undo, and the bad input that writes nothing.
#include "data/DNmPasalAnual.h"
#include "fixtures/FormFixture.h"
#include "fixtures/LeerHoja.h"
#include "fixtures/Modal.h"
#include "form/UNmPasalAnual.h"
#include "suite/KGrid.h"
#include "platform/ui/StdCtrls.h"
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include "platform/sysutils/Exception.h"
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets only the three options the calculation tests vary. With porcentaje true, cambio counts
// ten-thousandths of a percent, so 95000 is 9,5 %; with false it is the new amount in cents.
TOpcionesAnual Cambio(bool porcentaje, long long cambio, TRedondeoAnual r)
{
    TOpcionesAnual o;
    o.Porcentaje = porcentaje;
    o.Cambio = cambio;
    o.Redondeo = r;
    return o;
}

TEST(AnualCalculo, RoundsTheExactAmountToTheChosenStep)
{
    using R = TRedondeoAnual;
    // Amounts are in cents, so 1250050 is 12.500,50. The percentage stays as text so that each row
    // also goes through LeerPorcentajeAnual, with a comma or a point. The first block traces one
    // product: 13.688,0475 goes to 13.688 by Peso, 13.690 by Diez and 13.700 by Cien, while
    // ArribaPeso lifts it to 13.689 because a fraction is left over.
    struct {
        TCentavos Vigente;
        const char* Porcentaje;
        R Redondeo;
        TCentavos Esperado;
    } casos[] = {
        // 12.500,50 × 1,095 = 13.688,0475: four decimals, exact
        {1250050, "9,5", R::Peso, 1368800},
        {1250050, "9.5", R::Diez, 1369000},
        {1250050, "9,5", R::Cien, 1370000},
        {1250050, "9,5", R::ArribaPeso, 1368900},
        {1250050, "9,5", R::ArribaCien, 1370000},
        // half a step goes up; exactly on the step stays, also when rounding up
        {1000000, "0,5", R::Cien, 1010000},
        {1000000, "0", R::ArribaCien, 1000000},
        {1005000, "0", R::Cien, 1010000},
        // in binary 0.1 % of 4.350 is not exact; in cents it is 4.354,35 → 4.354
        {435000, "0,1", R::Peso, 435400},
        {435000, "-10", R::ArribaDiez, 392000},
        {435000, "-99,9999", R::Peso, 0},
    };
    // The later rows probe the edges: 10.000 plus 0,5 % is 10.050, half way, and goes to 10.100;
    // 4.350 less 10 % is 3.915 and rises to 3.920; less 99,9999 % it is under half a peso and
    // becomes 0.
    for (const auto& c : casos) {
        TOpcionesAnual o = Cambio(true, LeerPorcentajeAnual(QString::fromUtf8(c.Porcentaje)), c.Redondeo);
        EXPECT_EQ(NuevoValorAnual(c.Vigente, o), c.Esperado) << c.Vigente << " " << c.Porcentaje;
    }
    // A new amount is rounded the same way; one past the field's size is reported as such.
    EXPECT_EQ(NuevoValorAnual(999, Cambio(false, LeerValorAnual(u"13.725,40"_s), R::Diez)), 1373000);
    // 10000 is 1 %, so the result passes the maximum by a hundredth. The calculation returns the
    // excess as it is, neither clamped nor thrown, and the preview is what turns it into a
    // refusal.
    EXPECT_GT(NuevoValorAnual(kMaximoCentavos, Cambio(true, 10000, R::Peso)), kMaximoCentavos);
}

TEST(AnualCalculo, ReadsWhatTheClerkTypesAndRefusesTheRestInSpanish)
{
    // Four decimals of a percent fit the unit exactly: 9,5 becomes 95000 and -3,25 becomes -32500.
    // A fifth decimal would be lost, which is why 9,12345 is among the refused inputs below.
    EXPECT_EQ(LeerPorcentajeAnual(u"9,5 %"_s), 95000);
    EXPECT_EQ(LeerPorcentajeAnual(u"-3.25"_s), -32500);
    // A point followed by three digits separates thousands, so 13.700 is 1370000 cents; in
    // 13700.50 further down, the point has two digits after it and is read as the decimal mark.
    EXPECT_EQ(LeerValorAnual(u"$ 13.700"_s), 1370000);
    EXPECT_EQ(LeerValorAnual(u"13.700,5"_s), 1370050);
    EXPECT_EQ(LeerValorAnual(u"13700.50"_s), 1370050);
    // Day-first and ISO dates give the same day. The second argument is the name of the box or
    // option, which the error sentence quotes back.
    EXPECT_EQ(LeerFechaAnual(u"01/01/2027"_s, u"Fecha nueva"_s), QDate(2027, 1, 1));
    EXPECT_EQ(LeerFechaAnual(u"2027-01-01"_s, u"Fecha nueva"_s), QDate(2027, 1, 1));
    EXPECT_EQ(LeerRedondeoAnual(u"arriba-100"_s), TRedondeoAnual::ArribaCien);
    // A range includes both ends, and the result is a set, so a code given twice would count once.
    EXPECT_EQ(LeerCodigosAnual(u"1, 3-5"_s, u"Grupos"_s), (std::set<int>{1, 3, 4, 5}));
    // Each call is wrapped in a function so that it throws inside the try of the loop and not
    // while this table is being built.
    const std::pair<std::function<void()>, const char*> malos[] = {
        {[] { LeerPorcentajeAnual(u"-100"_s); }, "mayor que -100 %"},
        {[] { LeerPorcentajeAnual(u"-150"_s); }, "mayor que -100 %"},
        {[] { LeerPorcentajeAnual(u"diez"_s); }, "no es un porcentaje válido"},
        {[] { LeerPorcentajeAnual(u"9,12345"_s); }, "hasta cuatro decimales"},
        {[] { LeerValorAnual(u"10000000000000"_s); }, "supera el máximo del campo"},
        {[] { LeerValorAnual(u"-5"_s); }, "no puede ser negativo"},
        {[] { LeerFechaAnual(u"31/02/2027"_s, u"Fecha nueva"_s); }, "no es una fecha válida para «Fecha nueva»"},
        {[] { LeerRedondeoAnual(u"mil"_s); }, "no es un redondeo conocido"},
        {[] { LeerCodigosAnual(u"2-x"_s, u"Sedes"_s); }, "no es una lista de códigos válida para «Sedes»"},
    };
    // Every entry has its own try and a non-fatal failure, so one input wrongly accepted does not
    // hide the others. Only EConvertError counts as a refusal; another exception type would leave
    // the loop and fail the test.
    for (const auto& [leer, texto] : malos) {
        try {
            leer();
            ADD_FAILURE() << "aceptado: " << texto;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(texto))) << e.Message().toStdString();
        }
    }
}

// Company 1: two groups × two sites with records in force on 01/01/2026 (one an older record
// superseded), one that comes only later, one record already on the new date; company 2 apart.
class Anual : public TFormTest {
protected:
    // Eight records in all, seven of company 1 and one of company 2; the tests count against that
    // 8. The amounts here are in pesos, while the preview works in cents.
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        InsertPasal(1, 2, 3, u"2025-01-01 00:00:00"_s, 11000);
        // Both records of group 2, site 3 are earlier than the source day, and the latest one
        // wins: the preview has to start from 12.500,50 and not from 11.000.
        FVigente23 = InsertPasal(1, 2, 3, u"2025-06-01 00:00:00"_s, 12500.50);
        InsertPasal(1, 2, 4, u"2025-03-01 00:00:00"_s, 9000);
        InsertPasal(1, 4, 3, u"2024-01-01 00:00:00"_s, 4350);
        FVigente44 = InsertPasal(1, 4, 4, u"2025-02-01 00:00:00"_s, 20000);
        FYaEsta = InsertPasal(1, 4, 4, u"2027-01-01 00:00:00"_s, 21000);  // typed by hand already
        InsertPasal(1, 5, 3, u"2026-06-01 00:00:00"_s, 7000);             // not in force on the source day
        // Same group and site as a record of company 1, so a preview that forgot to filter by
        // company would show a row too many or a wrong amount.
        InsertPasal(2, 2, 3, u"2025-01-01 00:00:00"_s, 50000);
    }

    // The standard request: 9,5 % to the nearest 100 from 01/01/2026 to 01/01/2027. Porcentaje
    // keeps its default, which has to mean a percentage for the expected amounts to come out. The
    // bad-input test changes single fields of this request, so each refusal has one cause.
    TOpcionesAnual Opciones(int empresa = 1)
    {
        TOpcionesAnual o;
        o.Empresas = {empresa};
        o.Desde = QDate(2026, 1, 1);
        o.FechaNueva = QDate(2027, 1, 1);
        o.Cambio = 95000;
        o.Redondeo = TRedondeoAnual::Cien;
        return o;
    }
    int Registros() { return Scalar(u"SELECT COUNT(*) FROM NM_PASAL"_s).toInt(); }
    int Historia() { return Scalar(u"SELECT COUNT(*) FROM GN_AUDIT"_s).toInt(); }
    // Returns the message of the refusal, or a fixed text when nothing was thrown. That text
    // contains none of the sentences searched for, so an action that unexpectedly succeeds fails
    // the check that follows.
    std::string Falla(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message().toStdString();
        }
        return "(sin error)";
    }

    // FYaEsta lets a test find the hand-typed record by its key after its amount has changed,
    // which shows that it was updated in place and not replaced.
    int FVigente23 = 0, FVigente44 = 0, FYaEsta = 0;
};
NMPASAL_BOTH_ENGINES(Anual);

TEST_P(Anual, PreviewAppliesOnceWithHistoryAndUndoGivesItBack)
{
    TActualizacionAnual a(F->DCOMCnction);
    a.VistaPrevia(Opciones());
    const auto& filas = a.Filas();
    ASSERT_EQ(filas.size(), 4u);
    // Rows come by group, then site. 9.000 × 1,095 = 9.855 goes to 9.900; 4.350 gives 4.763,25 and
    // goes to 4.800; 20.000 gives exactly 21.900. Group 5 is absent because its record starts on
    // 01/06/2026, after the source day.
    struct {
        int Grupo, Sede;
        TCentavos Vigente, Nuevo;
        bool Existe;
    } esperadas[] = {
        {2, 3, 1250050, 1370000, false},
        {2, 4, 900000, 990000, false},
        {4, 3, 435000, 480000, false},
        {4, 4, 2000000, 2190000, true},
    };
    for (size_t i = 0; i < filas.size(); ++i) {
        EXPECT_EQ(filas[i].Grupo, esperadas[i].Grupo);
        EXPECT_EQ(filas[i].Sede, esperadas[i].Sede);
        EXPECT_EQ(filas[i].Vigente, esperadas[i].Vigente) << i;
        EXPECT_EQ(filas[i].Nuevo, esperadas[i].Nuevo) << i;
        EXPECT_EQ(filas[i].Existe, esperadas[i].Existe) << i;
        // A row whose new date already holds a record starts unticked, so an amount typed by hand
        // is replaced only when the clerk ticks it.
        EXPECT_EQ(filas[i].Incluir, !esperadas[i].Existe) << i;
    }
    // Existente is what is stored on the new date, 21.000,00, as opposed to Vigente, the 20.000,00
    // the increase is computed from.
    EXPECT_EQ(filas[3].Existente, 2100000);
    // The preview wrote nothing.
    EXPECT_EQ(Registros(), 8);

    // The clerk ticks the existing one and types another amount on the first.
    a.Filas()[3].Incluir = true;
    // 13.750 is no multiple of 100 and is still stored as typed: the rounding applies to the
    // computed amount, not to one the clerk enters.
    a.CambiarNuevo(0, 1375000);
    // The highest history key before the apply separates its rows from those already there.
    // COALESCE gives 0 when the history is empty, since MAX would be null.
    const int historiaAntes = Scalar(u"SELECT COALESCE(MAX(IDE_AUDI), 0) FROM GN_AUDIT"_s).toInt();
    // The result counts records written, new and updated alike: three inserted and one changed, so
    // the table grows from 8 to 11 only.
    EXPECT_EQ(a.Aplicar(), 4);
    EXPECT_EQ(Registros(), 11);
    QSqlQuery q(FSeed);
    ASSERT_TRUE(q.exec(u"SELECT COD_GRUN, COD_SEDE, VAL_SUBS, COD_MODD, COD_CONC, VAL_SRFA, RMT_PASA, ACT_USUA,"
                       " ACT_ESTA FROM NM_PASAL WHERE COD_EMPR = 1 AND FEC_NOVE >= '2027-01-01'"
                       " ORDER BY COD_GRUN, COD_SEDE"_s));
    // In pesos and in the order of the query: the typed amount, the two computed ones, and 21.900
    // in place of the 21.000 typed by hand.
    const double montos[] = {13750, 9900, 4800, 21900};
    for (double monto : montos) {
        ASSERT_TRUE(q.next());
        EXPECT_DOUBLE_EQ(q.value(2).toDouble(), monto);
        EXPECT_EQ(q.value(3).toString(), u"DIURNA"_s);  // copied from the record in force
        EXPECT_EQ(q.value(4).toInt(), 110);
        EXPECT_EQ(q.value(5).toString(), u"S"_s);
        EXPECT_EQ(q.value(7).toString(), gStCodiUsua);
    }
    // A fifth row would mean that group 4, site 4 got a second record on the new date when its
    // existing one should have been updated.
    EXPECT_FALSE(q.next());
    // The typed 13750 identifies the new record, as no other record holds that amount. Its
    // RMT_PASA has to stay null.
    EXPECT_TRUE(Scalar(u"SELECT RMT_PASA FROM NM_PASAL WHERE VAL_SUBS = 13750"_s).isNull());
    EXPECT_EQ(Scalar(u"SELECT ACT_ESTA FROM NM_PASAL WHERE IDE_PASA = %1"_s.arg(FYaEsta)).toString(), u"M"_s);
    // One history row per field: every field of the three new ones, the amount of the one updated.
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM GN_AUDIT WHERE ACC_AUDI = 'M'"_s).toInt(), 1);
    EXPECT_EQ(Scalar(u"SELECT VAL_NUEV FROM GN_AUDIT WHERE ACC_AUDI = 'M' AND NOM_CAMP = 'VAL_SUBS'"_s).toDouble(),
              21900);
    // A new record writes many history rows, one per field; keeping to VAL_SUBS and counting
    // distinct keys gives one for each inserted record.
    EXPECT_EQ(Scalar(u"SELECT COUNT(DISTINCT LLA_REGI) FROM GN_AUDIT WHERE ACC_AUDI = 'A' AND NOM_CAMP = 'VAL_SUBS'"
                     " AND IDE_AUDI > %1"_s.arg(historiaAntes))
                  .toInt(),
              3);
    // One change set.
    EXPECT_EQ(Scalar(u"SELECT COUNT(DISTINCT ID_CAMB) FROM NM_PASAL_ANUAL"_s).toInt(), 1);

    // A second update for the same day is refused before anything is read or written.
    TActualizacionAnual otra(F->DCOMCnction);
    // The refusal comes from what the database has recorded, not from the state of an object: this
    // one is new and has never previewed anything. It is used again after the undo, when the same
    // request is accepted.
    EXPECT_NE(Falla([&] { otra.VistaPrevia(Opciones()); }).find("Ya hay una actualización anual de la empresa 1"),
              std::string::npos);

    QString cual;
    // The undo is static and takes only the companies, so it works from the stored change set and
    // needs no object that made the update. It counts the same 4: three records removed and one
    // restored, which brings the table back to 8.
    EXPECT_EQ(TActualizacionAnual::DeshacerUltima(F->DCOMCnction, {1}, &cual), 4);
    EXPECT_TRUE(cual.contains(u"01/01/2027"_s)) << cual.toStdString();
    EXPECT_EQ(Registros(), 8);
    EXPECT_DOUBLE_EQ(Scalar(u"SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1"_s.arg(FYaEsta)).toDouble(), 21000);
    // Undoing erases no history. The removals are themselves recorded, with the action E.
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM GN_AUDIT WHERE ACC_AUDI = 'E'"_s).toInt() > 0, true);
    // Nothing left to undo; a new update of the day may be made again.
    EXPECT_NE(Falla([&] {
                  TActualizacionAnual::DeshacerUltima(F->DCOMCnction, {1});
              }).find("No hay ninguna actualización anual por deshacer"),
              std::string::npos);
    otra.VistaPrevia(Opciones());
    EXPECT_EQ(otra.Filas().size(), 4u);
}

TEST_P(Anual, UndoIsRefusedWhenAnotherClerkChangedARecordSince)
{
    TActualizacionAnual a(F->DCOMCnction);
    a.VistaPrevia(Opciones());
    // The row of group 4, site 4 is left unticked, so three records are inserted and 8 becomes 11.
    a.Aplicar();
    ASSERT_EQ(Registros(), 11);
    // The condition on 4800 picks the record the update created; the older one of the same group
    // and site holds 4350 and stays as it is.
    ASSERT_TRUE(ExecElsewhere(
        u"UPDATE NM_PASAL SET VAL_SUBS = 5000, ACT_USUA = 'OTRO' WHERE COD_GRUN = 4 AND COD_SEDE = 3 AND VAL_SUBS = 4800"_s));
    // Taken after the outside change, so that an equal count at the end proves the refused undo
    // added no history of its own.
    const int historia = Historia();
    const std::string m = Falla([&] { TActualizacionAnual::DeshacerUltima(F->DCOMCnction, {1}); });
    EXPECT_NE(m.find("el grupo de nómina 4, la sede 3 y la fecha 01/01/2027 cambió después"), std::string::npos) << m;
    EXPECT_NE(m.find("No se deshizo nada"), std::string::npos) << m;
    // One changed record blocks the whole undo: the other two inserted records were untouched and
    // still stay.
    EXPECT_EQ(Registros(), 11);
    EXPECT_EQ(Historia(), historia);
}

TEST_P(Anual, BadInputGetsASentenceAndWritesNothing)
{
    // The company does have records in force, but none in group 9. That gets a different sentence
    // from having nothing in force at all, which is the next case.
    auto conLimite = [this] {
        TOpcionesAnual o = Opciones();
        o.Grupos = {9};
        return o;
    };
    // The oldest record of company 1 is from 01/01/2024, so nothing is in force on this day. The
    // new date moves back too and stays later than the source date, so the check on the order of
    // dates is not what refuses it.
    auto sinOrigen = [this] {
        TOpcionesAnual o = Opciones();
        o.Desde = QDate(2020, 1, 1);
        o.FechaNueva = QDate(2021, 1, 1);
        return o;
    };
    auto alReves = [this] {
        TOpcionesAnual o = Opciones();
        o.FechaNueva = QDate(2025, 1, 1);
        return o;
    };
    // The value is 10^16 and fits in 64 bits, but multiplied by 1250050 cents it passes 10^22 and
    // does not. The calculation has to notice the excess and not wrap round to a plausible amount.
    auto enorme = [this] {
        TOpcionesAnual o = Opciones();
        o.Cambio = 1000000000000LL * 10000;  // a trillion percent
        return o;
    };
    const std::pair<TOpcionesAnual, const char*> casos[] = {
        {conLimite(), "La empresa 1 no tiene nada que actualizar"},
        {sinOrigen(), "La empresa 1 no tiene parámetros vigentes el 01/01/2020"},
        {alReves(), "debe ser posterior a la fecha de origen"},
        {enorme(), "supera el máximo del campo"},
    };
    for (const auto& caso : casos) {
        const TOpcionesAnual& o = caso.first;
        const char* texto = caso.second;
        TActualizacionAnual a(F->DCOMCnction);
        const std::string m = Falla([&] { a.VistaPrevia(o); });
        EXPECT_NE(m.find(texto), std::string::npos) << m;
        EXPECT_TRUE(a.Filas().empty());
        // A refused preview counts as no preview: the list is empty and Aplicar asks for one
        // first.
        EXPECT_NE(Falla([&] { a.Aplicar(); }).find("Primero haga la vista previa"), std::string::npos);
    }
    // Nothing ticked.
    TActualizacionAnual a(F->DCOMCnction);
    // Here a preview does exist, so Aplicar gets past that check and stops because no row is
    // included, with a sentence of its own.
    a.VistaPrevia(Opciones());
    for (auto& f : a.Filas())
        f.Incluir = false;
    EXPECT_NE(Falla([&] { a.Aplicar(); }).find("No hay nada que actualizar"), std::string::npos);
    EXPECT_EQ(Registros(), 8);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM NM_PASAL_ANUAL"_s).toInt(), 0);
}

// The clerk's way: Ctrl+U, the boxes by their letters, Vista previa, a row left out and another
// amount typed in the grid, the export, Aplicar; then Deshacer. All through the keyboard.
TEST_P(Anual, TheDialogPreviewsAppliesExportsAndUndoesFromTheKeyboard)
{
    QTemporaryDir dir;
    const QString hoja = dir.filePath(u"vista.xlsx"_s);
    // Remembers the last stage reached. An ASSERT inside the handler returns from the handler
    // alone, so the check on this text after the dialog is what tells the test where it stopped.
    std::string paso;
    FMessages.ConfirmAnswer = true;
    // Registered before the shortcut is sent, because the handler has to act while the dialog is
    // open. The form is looked up through a function, so it is read when needed and not at
    // registration.
    WhenFormShown([this]() -> TForm* { return static_cast<TForm*>(F->DlgAnual); },
                  [&](TForm*) {
                      TFrmNmPasalAnual* d = F->DlgAnual;

                      auto letra = [](Qt::Key k) { Tecla(k, Qt::AltModifier); };
                      // A button's letter presses it as a click would, released a moment later.
                      auto boton = [](Qt::Key k) {
                          Tecla(k, Qt::AltModifier);
                          QTest::qWait(300);
                      };
                      auto escribir = [](const QString& t) {
                          // Selecting the old text makes the typing replace it; otherwise a date
                          // would be added to what the box already holds.
                          QLineEdit* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                          if (e)
                              e->selectAll();
                          Escribir(t);
                      };
                      EXPECT_EQ(d->EdtEmpresas->Text(), u"1"_s);
                      letra(Qt::Key_A);
                      escribir(u"01/01/2026"_s);
                      letra(Qt::Key_N);
                      escribir(u"01/01/2027"_s);
                      letra(Qt::Key_C);
                      Tecla(Qt::Key_Tab);
                      escribir(u"9,5"_s);
                      EXPECT_EQ(d->CmbRedondeo->ItemIndex(), 2);  // to 100 unless chosen otherwise
                      boton(Qt::Key_V);
                      paso = "vista previa";
                      ASSERT_EQ(d->CdsVista->RecordCount(), 4)
                          << Mensajes() << "|" << d->EdtDesde->Text().toStdString() << "|"
                          << d->EdtFechaNueva->Text().toStdString() << "|" << d->EdtCambio->Text().toStdString() << "|"
                          << d->Actualizacion().Filas().size();
                      // Three of the four rows start ticked; the fourth, group 4 site 4, already
                      // has its record on the new date.
                      EXPECT_TRUE(d->LblTotales->Caption().startsWith(u"Se grabarán 3 de 4 (1 ya en la fecha nueva)"))
                          << d->LblTotales->Caption().toStdString();
                      // Leave out group 2 site 4, and type 14.000 on group 2 site 3, in the grid.
                      d->DBGVista->SetFocus();
                      Tecla(Qt::Key_Down);
                      EXPECT_EQ(d->CdsVista->FieldByName(u"COD_SEDE"_s)->AsInteger(), 4);
                      d->DBGVista->SetSelectedIndex(0);
                      // The first key opens the cell's editor, which takes the rest.
                      Escribir(u"N"_s);
                      Escribir(u"o"_s);
                      Tecla(Qt::Key_Return);
                      Tecla(Qt::Key_Up);
                      // Column 7 is the new amount, the same position checked in the exported
                      // sheet below.
                      d->DBGVista->SetSelectedIndex(7);
                      Escribir(u"1"_s);
                      Escribir(u"4000"_s);
                      Tecla(Qt::Key_Return);
                      Tecla(Qt::Key_Down);  // posts
                      EXPECT_TRUE(d->LblTotales->Caption().startsWith(u"Se grabarán 2 de 4"))
                          << d->LblTotales->Caption().toStdString() << Mensajes();
                      // The export writes all four rows, ticked or not. It has to come before the
                      // apply, which empties the grid.
                      EXPECT_EQ(d->Exportar(hoja), 4);
                      // A picture for whoever looks at the screens, when NMPASAL_SCREENSHOTS names a folder.
                      if (!qEnvironmentVariableIsEmpty("NMPASAL_SCREENSHOTS") && !IsPg())
                          d->Widget()->grab().save(qEnvironmentVariable("NMPASAL_SCREENSHOTS")
                                                   + u"/actualizacion-anual.png"_s);
                      paso = "aplicar";
                      boton(Qt::Key_P);
                      EXPECT_TRUE(d->CdsVista->IsEmpty());
                      paso = "deshacer visto";
                      // Two inserts: group 2 site 3 and group 4 site 3. Group 2 site 4 was
                      // unticked by hand and group 4 site 4 never was ticked, so 8 becomes 10.
                      EXPECT_EQ(Registros(), 10) << Mensajes();
                      boton(Qt::Key_D);
                      paso = "deshecho";
                      Tecla(Qt::Key_Escape);
                  });
    F->MostrarTabla();
    F->DBGFrm->SetFocus();
    Tecla(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(paso, "deshecho") << Mensajes();
    EXPECT_EQ(Registros(), 8);
    EXPECT_TRUE(FMessages.Texts().join(u'|').contains(u"Se grabaron 2 registros con fecha de novedad 01/01/2027"))
        << Mensajes();
    EXPECT_TRUE(FMessages.Texts().join(u'|').contains(u"Se deshizo la actualización anual con fecha de novedad "
                                                      "01/01/2027 (2 registros"))
        << Mensajes();
    // The file holds the grid as the clerk left it, read by a reader nobody here wrote.
    const QJsonArray filas = LeerHoja(hoja)[u"filas"_s].toArray();
    // One row of captions and the four records.
    ASSERT_EQ(filas.size(), 5);
    // Each cell is an object keyed by its type. Asking for the wrong type yields an empty text or
    // 0, so these checks also prove that amounts are stored as numbers and not as text.
    auto celda = [&](int f, int c, const char* tipo) { return filas[f].toArray()[c].toObject()[QLatin1String(tipo)]; };
    EXPECT_EQ(celda(0, 0, "texto").toString(), u"Incluir"_s);
    EXPECT_EQ(celda(1, 0, "texto").toString(), u"Sí"_s);
    EXPECT_EQ(celda(2, 0, "texto").toString(), u"No"_s);
    EXPECT_DOUBLE_EQ(celda(1, 6, "numero").toDouble(), 12500.5);
    EXPECT_DOUBLE_EQ(celda(1, 7, "numero").toDouble(), 14000);
    // The difference follows the typed amount: 14.000 − 12.500,50 = 1.499,50.
    EXPECT_DOUBLE_EQ(celda(1, 8, "numero").toDouble(), 1499.5);
}

struct TCorrida {
    int Codigo = -1;
    QString Salida, Errores;
};

// nmpasal-actualizar as a scheduler runs it, over the same database as the form.
class AnualOrden : public Anual {
protected:
    // Runs the program to its end and returns its code and both outputs. The arguments are taken
    // by value, so adding the connection leaves the caller's list alone. A null clave means the
    // password of the login; any other text is sent as given, which is how the wrong password is
    // tried.
    TCorrida Correr(QStringList args, const QString& clave = QString())
    {
        const TServerLogin l = Login();
        args << u"--protocolo"_s << l.Protocol << u"--alias"_s << l.Alias << u"--usuario"_s << l.User;
        if (!l.Server.isEmpty())
            args << u"--servidor"_s << l.Server;
        // Starts from the environment of the test and replaces what would change the result: no
        // display platform is imposed, the locale is UTF-8 so that accents can be compared, and
        // the settings go to the test's own folder.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(u"QT_QPA_PLATFORM"_s);
        e.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        e.insert(u"XDG_CONFIG_HOME"_s, FDir.filePath(u"config"_s));
        e.insert(u"NMPASAL_PASSWORD"_s, clave.isNull() ? l.Password : clave);
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(QStringLiteral(NMPASAL_ACTUALIZAR_EXE), args);
        // With its input closed, a program that tried to read an answer would get end of file and
        // not wait for a keyboard.
        p.closeWriteChannel();
        if (!p.waitForFinished(120000))
            p.kill();
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // The same request as Opciones(), in words, so the program and the form can be compared row by
    // row. The extra arguments go last: a case may repeat --porcentaje, and the later value is the
    // one refused.
    static QStringList Pedido(const QStringList& mas = {})
    {
        return QStringList{u"--empresa"_s,     u"1"_s,          u"--desde"_s,      u"01/01/2026"_s,
                           u"--fecha-nueva"_s, u"2027-01-01"_s, u"--porcentaje"_s, u"9,5"_s,
                           u"--redondeo"_s,    u"100"_s}
        + mas;
    }
    int Anotadas() { return Scalar(u"SELECT COUNT(*) FROM NM_PASAL_ANUAL"_s).toInt(); }
};
NMPASAL_BOTH_ENGINES(AnualOrden);

TEST_P(AnualOrden, ThePreviewIsTheFormsRowsAndWritesNothingThenItAppliesAndUndoes)
{
    // The expected lines come from the form's own captions and cells, so a column added to one
    // side only makes the comparison fail.
    TActualizacionAnual forma(F->DCOMCnction);
    forma.VistaPrevia(Opciones());
    QStringList esperadas{TitulosAnual().join(u';')};
    for (const TFilaAnual& f : forma.Filas())
        esperadas << CeldasAnual(f).join(u';');

    const TCorrida csv = Correr(Pedido({u"--vista-previa"_s, u"--csv"_s}));
    ASSERT_EQ(csv.Codigo, 0) << csv.Errores.toStdString();
    // The byte order mark and the carriage returns belong to the file format; they are removed so
    // that only the rows are compared.
    QString texto = csv.Salida;
    texto.remove(QChar(0xFEFF));
    texto.remove(u'\r');
    EXPECT_EQ(texto.trimmed().split(u'\n'), esperadas) << csv.Salida.toStdString();
    // Every company the user may see: company 2's one group and site after company 1's four.
    const TCorrida todas = Correr({u"--todas"_s, u"--desde"_s, u"01/01/2026"_s, u"--fecha-nueva"_s, u"2027-01-01"_s,
                                   u"--valor"_s, u"60.000"_s, u"--vista-previa"_s, u"--csv"_s});
    EXPECT_EQ(todas.Codigo, 0) << todas.Errores.toStdString();
    // With a fixed amount every row has the same new value, so counting it counts rows: four of
    // company 1 and one of company 2.
    EXPECT_EQ(todas.Salida.count(u"$ 60.000,00"_s), 5) << todas.Salida.toStdString();
    EXPECT_TRUE(todas.Salida.contains(u"\n2;2;3;110;01/01/2025;$ 50.000,00;$ 60.000,00"_s))
        << todas.Salida.toStdString();
    const TCorrida tabla = Correr(Pedido({u"--vista-previa"_s}));
    EXPECT_EQ(tabla.Codigo, 0) << tabla.Errores.toStdString();
    EXPECT_TRUE(tabla.Salida.contains(u"Se grabarían 3 de 4."_s)) << tabla.Salida.toStdString();
    EXPECT_EQ(Registros(), 8);
    EXPECT_EQ(Anotadas(), 0);

    const TCorrida grabada = Correr(Pedido());
    EXPECT_EQ(grabada.Codigo, 0) << grabada.Errores.toStdString();
    EXPECT_TRUE(grabada.Salida.contains(u"Se grabaron 3 registros con fecha de novedad 01/01/2027."_s));
    EXPECT_EQ(Registros(), 11);
    // Stamped with the user who ran it, as the form stamps the clerk's saves.
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM NM_PASAL p, NM_PASAL_ANUAL a WHERE a.IDE_PASA = p.IDE_PASA"
                     " AND p.ACT_USUA = a.COD_USUA AND p.ACT_USUA <> ''"_s)
                  .toInt(),
              3);
    // 13.700 + 9.900 + 4.800 are the new records; the last 21.000 is the one typed by hand, which
    // the program left as it was.
    EXPECT_DOUBLE_EQ(Scalar(u"SELECT SUM(VAL_SUBS) FROM NM_PASAL WHERE FEC_NOVE >= '2027-01-01'"_s).toDouble(),
                     13700 + 9900 + 4800 + 21000);
    const TCorrida otra = Correr(Pedido());
    EXPECT_EQ(otra.Codigo, 4) << otra.Errores.toStdString();
    EXPECT_TRUE(otra.Errores.contains(u"Actualización rechazada: ya hay una actualización anual"_s))
        << otra.Errores.toStdString();
    const TCorrida deshecha = Correr({u"--empresa"_s, u"1"_s, u"--deshacer"_s});
    EXPECT_EQ(deshecha.Codigo, 0) << deshecha.Errores.toStdString();
    EXPECT_EQ(Registros(), 8);
}

TEST_P(AnualOrden, EachRefusalHasItsCodeAndWritesNothing)
{
    // The code tells a scheduler what kind of refusal it met: 1 for a request that cannot be used,
    // 2 for a rejected login, 4 for a valid request that the stored data does not allow.
    const struct {
        QStringList Args;
        QString Clave;
        int Codigo;
        const char16_t* Mensaje;
    } casos[] = {
        {Pedido({u"--porcentaje"_s, u"-100"_s}), {}, 1, u"mayor que -100 %"},
        {{u"--empresa"_s, u"1"_s, u"--desde"_s, u"31/02/2026"_s, u"--fecha-nueva"_s, u"2027-01-01"_s, u"--porcentaje"_s,
          u"5"_s},
         {},
         1,
         u"no es una fecha válida para «--desde»"},
        {{u"--empresa"_s, u"1"_s, u"--desde"_s, u"01/01/2026"_s, u"--fecha-nueva"_s, u"2027-01-01"_s, u"--valor"_s,
          u"10000000000000"_s},
         {},
         1,
         u"supera el máximo del campo"},
        {{u"--empresa"_s, u"1"_s, u"--desde"_s, u"2020-01-01"_s, u"--fecha-nueva"_s, u"2021-01-01"_s, u"--porcentaje"_s,
          u"5"_s},
         {},
         4,
         u"no tiene parámetros vigentes el 01/01/2020"},
        {Pedido({u"--grupos"_s, u"9"_s}), {}, 4, u"no tiene nada que actualizar"},
        {{u"--empresa"_s, u"7"_s, u"--desde"_s, u"01/01/2026"_s, u"--fecha-nueva"_s, u"2027-01-01"_s, u"--porcentaje"_s,
          u"5"_s},
         {},
         1,
         u"7"},
        {Pedido(), u"no es la clave"_s, 2, u"Ingreso rechazado"},
        {{u"--empresa"_s, u"1"_s, u"--deshacer"_s}, {}, 4, u"No hay ninguna actualización anual por deshacer"},
    };
    for (const auto& c : casos) {
        const TCorrida r = Correr(c.Args, c.Clave);
        EXPECT_EQ(r.Codigo, c.Codigo) << c.Args.join(u' ').toStdString() << "\n" << r.Errores.toStdString();
        // Case is ignored because the same sentence may open a message with a capital or follow a
        // prefix in lower case.
        EXPECT_TRUE(r.Errores.contains(QString::fromUtf16(c.Mensaje), Qt::CaseInsensitive)) << r.Errores.toStdString();
    }
    EXPECT_EQ(Registros(), 8);
    EXPECT_EQ(Anotadas(), 0);
}

}  // namespace
