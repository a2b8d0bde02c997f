// The master form with a small derived form of the tests, on a real SQLite database.
#include "fixtures/ServerFixture.h"
#include "fixtures/HostValues.h"
#include "suite/FormaMaestro.h"
#include "suite/Globals.h"
#include "suite/KGrid.h"
#include "suite/KNavegador.h"
#include "suite/KSDBQbe.h"
#include "suite/KsCmbCodigo.h"
#include "platform/ui/Dialogs.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/OutputFile.h"
#include <QAction>
#include <QDate>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// What a module adds: its dataset, one edit in the record area, and the key field.
class TFrmPrueba : public TfrmFormaMaestro {
public:
    // Runs after the base constructor, since DCOMCnction, ScBFrm and dtsFrm are the base form's
    // and are used here. The edit is bound to dtsFrm by field name now, but that source gets its
    // dataset only later, in FormCreate.
    explicit TFrmPrueba(TComponent* AOwner) : TfrmFormaMaestro(AOwner)
    {
        Datos = new SClientDataSet(this);
        Datos->SetName(QStringLiteral("QryPrueba"));
        Datos->ProviderName = QStringLiteral("DtsPNmPasal");
        Datos->SetStatement({QStringLiteral("SELECT * FROM NM_PASAL")});
        Datos->SetRemoteServer(DCOMCnction);
        DCOMCnction->ServerName = QString::fromUtf16(kBrevaloServerName);
        DCOMCnction->ServerGUID = QString::fromUtf16(kBrevaloServerGUID);
        Valor = new TDBEdit(this);
        Valor->SetName(QStringLiteral("DBEValSubs"));
        Valor->SetParent(ScBFrm);
        Valor->SetBounds(16, 16, 90, 22);
        Valor->SetDataSource(dtsFrm);
        Valor->SetDataField(QStringLiteral("VAL_SUBS"));
    }
    // The data source, the query bar and the key field are set first and the base's FormCreate is
    // called last, so that its start-up work already finds the module's dataset in place.
    void FormCreate(TComponent* Sender) override
    {
        dtsFrm->SetDataSet(Datos);
        DBQbe1->SetDataset(Datos);
        gStCampoLlave = QStringLiteral("COD_EMPR");
        TfrmFormaMaestro::FormCreate(Sender);
    }
    SClientDataSet* Datos;
    TDBEdit* Valor;
};

// Each test starts from the same rows: thirty for company 1 and one for company 2. Messages go to
// a recorder, so a test can check their text and no dialog waits for an answer.
class MasterForm : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or a fatal failure inside the base SetUp returns only from that function, so it
        // has to be checked here before any row is inserted.
        if (IsSkipped() || HasFailure())
            return;
        SeedCompanies(TCompanies::Both);
        // One row a month, from January 2021 (i = 0, value 1000) to June 2023 (i = 29, value
        // 1029). Tests that add or change a row use values outside this range to find it again.
        for (int i = 0; i < 30; ++i)
            InsertPasal(1, 2, 3, QDate(2021, 1, 1).addMonths(i).toString(u"yyyy-MM-dd 00:00:00"), 1000 + i);
        // The single row of the other company makes a change of company visible as a record count
        // going from 30 to 1.
        InsertPasal(2, 2, 3, QStringLiteral("2021-05-01 00:00:00"), 5);
        SetHostValues(Login(), QStringLiteral("ADV"));
        // The previous presenter is kept for TearDown, because the recorder is a member of the
        // fixture and must not stay installed once the fixture is gone.
        FOld = SetMessagePresenter(&FMessages);
    }
    void TearDown() override
    {
        // The form goes first, while the recorder still takes its messages and before the base
        // fixture is torn down. If SetUp ended early or the test opened no form, the pointer is
        // null and the delete does nothing.
        delete FForm;
        SetMessagePresenter(FOld);
        TServerTest::TearDown();
    }
    // Call it once per test: FForm holds a single form, and TearDown deletes only the last one
    // stored. Pending events are processed before returning, so the caller sees the form after its
    // queued work has run.
    TFrmPrueba& Open()
    {
        FForm = NewForm<TFrmPrueba>(nullptr);
        FForm->SetBounds(0, 0, 712, 550);
        QCoreApplication::processEvents();
        return *FForm;
    }
    // Sends a mouse click to the tool button itself, so the test takes the user's path instead of
    // calling the navigator or the dataset directly.
    void Click(TKNavegador* n, TNavigateBtn b) { QTest::mouseClick(n->Button(b)->ToolButton(), Qt::LeftButton); }

    TFrmPrueba* FForm = nullptr;
    TMessageRecorder FMessages;
    IMessagePresenter* FOld = nullptr;
};

TEST_P(MasterForm, StartsOnTheNamedCompanyWithItsRecords)
{
    TFrmPrueba& f = Open();
    EXPECT_TRUE(f.Visible());
    EXPECT_TRUE(f.Enabled());
    EXPECT_EQ(Application->Tag(), 1) << "the company named by its initials";
    EXPECT_EQ(gStCodiEmpr, QStringLiteral("1"));
    EXPECT_FALSE(gStCodiUsua.isEmpty());
    EXPECT_EQ(gStPassUsua, gStParPas);
    EXPECT_EQ(f.CdsGnEmpre->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 1);
    // The table holds 31 rows; the one of company 2 must be left out.
    EXPECT_EQ(f.Datos->RecordCount(), 30);
    EXPECT_EQ(f.cmbEmpresa->Items().Count(), 2);
    EXPECT_EQ(f.DBQbe1->Tag(), 1) << "the limited statement already has its condition";

    f.MostrarTabla();
    // Lets the grid be shown and laid out before its visible rows and cell texts are read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.RegistroVisible());
    EXPECT_GT(f.DBGFrm->VisibleRowCount(), 5);
    EXPECT_FALSE(f.DBGFrm->CellText(0, 0).isEmpty()) << "the grid shows rows";
    EXPECT_TRUE(f.LblPosicion->Caption().startsWith(QStringLiteral("Registro 1 de 30")));
    // Leaves a picture of the window for a person to look at. The result of the save is not
    // checked, so a failed write does not fail the test.
    f.Widget()->grab().save(QStringLiteral("/tmp/nmpasal-forma-maestro.png"));

    f.SeleccionarEmpresa(2);
    EXPECT_EQ(f.Datos->RecordCount(), 1);
    EXPECT_EQ(Application->Tag(), 2);
}

// Each move updates the position and the record commands; the menu's actions follow the
// navigator, and the position label always holds its whole text.
TEST_P(MasterForm, AMoveKeepsThePositionAndTheCommandsInStep)
{
    TFrmPrueba& f = Open();
    QAction* siguiente = f.ComandoRegistro(nbNext)->Action();
    const QString texto = siguiente->text();
    // Compares the caption's width in the label's own font with the label's current width. It is a
    // lambda because the answer has to be worked out again after each change of caption.
    auto cabe = [&] {
        return f.LblPosicion->Widget()->fontMetrics().horizontalAdvance(f.LblPosicion->Caption())
            <= f.LblPosicion->Width();
    };
    EXPECT_TRUE(cabe()) << f.LblPosicion->Caption().toStdString();
    f.Datos->Last();
    EXPECT_EQ(f.LblPosicion->Caption(), QStringLiteral("Registro 30 de 30"));
    EXPECT_TRUE(cabe());
    EXPECT_FALSE(siguiente->isEnabled());
    f.Datos->Prior();
    EXPECT_EQ(f.LblPosicion->Caption(), QStringLiteral("Registro 29 de 30"));
    EXPECT_TRUE(siguiente->isEnabled());
    EXPECT_EQ(siguiente->text(), texto) << "the command keeps its keys";
    f.Datos->Insert();
    // The record being inserted is not counted: the total stays at 30 until it is posted.
    EXPECT_EQ(f.LblPosicion->Caption(), QStringLiteral("Registro nuevo (30 registros)"));
    EXPECT_TRUE(cabe()) << "a longer text widens the label";
    EXPECT_TRUE(f.ComandoRegistro(nbCancel)->Action()->isEnabled());
    f.Datos->Cancel();
    EXPECT_FALSE(f.ComandoRegistro(nbCancel)->Action()->isEnabled());
}

// Once connected, no export of the windows may write over the SQLite database or its files.
TEST_P(MasterForm, KeepsItsDatabaseFromTheWindowsExports)
{
    Open();
    // The same checks serve both engines: on SQLite each of the two names must be refused, on the
    // other engine neither may be.
    const bool sqlite = gStProtocolo.compare(QStringLiteral("sqlite"), Qt::CaseInsensitive) == 0;
    for (const QString& file : {gStAliasCnx, gStAliasCnx + QStringLiteral("-wal")}) {
        SCOPED_TRACE(file.toStdString());
        const auto refusal = RevisarExportacion(file);
        EXPECT_EQ(bool(refusal), sqlite);
        if (refusal) {
            EXPECT_TRUE(refusal->contains(QStringLiteral("base de datos abierta"))) << qPrintable(*refusal);
        }
    }
    // Sharing the beginning of the database's name is not enough to be refused; this holds on both
    // engines.
    EXPECT_FALSE(RevisarExportacion(gStAliasCnx + QStringLiteral(".pdf")));
}

// Keys typed on the company selector never become its text: letters pick a company by its name
// as the list does, anything else leaves the choice as it was.
TEST_P(MasterForm, CompanySelectorTakesOnlyAChoiceFromItsList)
{
    TFrmPrueba& f = Open();
    f.Show();
    // Keyboard focus is only given inside an active window, so the test stops here if the window
    // does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.Widget()));
    QComboBox* cb = f.cmbEmpresa->ComboBox();
    EXPECT_FALSE(cb->isEditable());
    EXPECT_EQ(cb->lineEdit(), nullptr);
    const QString first = f.cmbEmpresa->Items()[0], second = f.cmbEmpresa->Items()[1];
    // The type-ahead step below needs different initials; with equal ones, typing the second
    // name's letter would not tell the two companies apart.
    ASSERT_NE(first.left(1).toUpper(), second.left(1).toUpper()) << "the two names start alike";
    cb->setFocus();
    QTest::keyClicks(cb, QStringLiteral("01/06/2027"));
    EXPECT_EQ(f.cmbEmpresa->Text(), first);
    EXPECT_EQ(f.cmbEmpresa->ItemIndex(), 0);
    EXPECT_EQ(Application->Tag(), 1);

    // Qt joins keys typed within this interval into one search text. Without the wait, the next
    // letter would be added to the end of "01/06/2027" and match no company.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new type-ahead search
    QTest::keyClicks(cb, second.left(1));
    EXPECT_EQ(f.cmbEmpresa->Text(), second);
    EXPECT_EQ(Application->Tag(), 2) << "picking by type-ahead changes the company";
    EXPECT_EQ(f.Datos->RecordCount(), 1);
}

// Stands in for the desktop's viewer: keeps the addresses it is asked to open.
class TVisor : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Abiertas;
    // QDesktopServices finds the handler by its name, the "Abrir" given to setUrlHandler, so the
    // method must be known to Qt's meta-object system and both names must agree.
    Q_INVOKABLE void Abrir(const QUrl& url) { Abiertas << url; }
};

// Ayuda's "Guía del auxiliar", reached through the form's own menu bar, opens the guide's file.
TEST_P(MasterForm, AyudaOpensTheClerksGuide)
{
    TFrmPrueba& f = Open();
    QMenuBar* barra = f.Widget()->findChild<QMenuBar*>();
    ASSERT_NE(barra, nullptr);
    QMenu* ayuda = nullptr;
    // Texts are compared whole, with the ampersand that marks the shortcut letter, so moving a
    // shortcut also means changing this test.
    for (QAction* a : barra->actions())
        if (a->text() == QStringLiteral("A&yuda"))
            ayuda = a->menu();
    ASSERT_NE(ayuda, nullptr) << "no Ayuda menu";
    QAction* guia = nullptr;
    for (QAction* a : ayuda->actions())
        if (a->text() == QStringLiteral("&Guía del auxiliar"))
            guia = a;
    ASSERT_NE(guia, nullptr) << "no Guía del auxiliar in Ayuda";

    TVisor visor;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &visor, "Abrir");
    guia->trigger();
    // The handler is removed before the checks, since a failed ASSERT leaves the test at once and
    // visor is a local object that Qt must not be left pointing at.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    EXPECT_TRUE(FMessages.Messages().empty()) << FMessages.Texts().value(0).toStdString();
    ASSERT_EQ(visor.Abiertas.size(), 1);
    const QFileInfo abierta(visor.Abiertas[0].toLocalFile());
    // Needed beside the next check: canonicalFilePath is empty for a file that does not exist, so
    // two missing files would compare as equal.
    EXPECT_TRUE(abierta.isFile()) << abierta.filePath().toStdString();
    EXPECT_EQ(abierta.canonicalFilePath(),
              QFileInfo(QStringLiteral(NMPASAL_SOURCE_DIR "/docs/guia-del-auxiliar.md")).canonicalFilePath());
}

// Every picture the guide and the README show is a picture that exists, beside them as written.
TEST(GuiaDelAuxiliar, EveryPictureItShowsExists)
{
    // Captures the target of a Markdown picture: "![Menu](img/menu.png)" gives "img/menu.png". A
    // target holding a space, or followed by a title, does not match and is not counted.
    const QRegularExpression imagen(QStringLiteral(R"(!\[[^\]]*\]\(([^)\s]+)\))"));
    for (const char* nombre : {"docs/guia-del-auxiliar.md", "README.md"}) {
        SCOPED_TRACE(nombre);
        QFile f(QStringLiteral(NMPASAL_SOURCE_DIR "/") + QString::fromLatin1(nombre));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString texto = QString::fromUtf8(f.readAll());
        // Targets are resolved from the folder of the document that names them: docs for the
        // guide, the source root for the README.
        const QDir carpeta = QFileInfo(f).absoluteDir();
        int vistas = 0;
        for (const QRegularExpressionMatch& m : imagen.globalMatch(texto)) {
            const QString ruta = carpeta.filePath(m.captured(1));
            // A null image means either that the file is missing or that Qt cannot decode it, so
            // both cases fail here.
            EXPECT_FALSE(QImage(ruta).isNull()) << "no es una imagen que se pueda abrir: " << ruta.toStdString();
            ++vistas;
        }
        // Without this, a document in which the pattern finds nothing would pass with no picture
        // checked.
        EXPECT_GT(vistas, 0) << "no muestra ninguna imagen";
    }
}

TEST_P(MasterForm, InsertPostAndApplyThroughTheNavigator)
{
    TFrmPrueba& f = Open();
    Click(f.KNvgdrFrm, nbInsert);
    ASSERT_EQ(f.Datos->State(), dsInsert);
    f.Datos->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
    f.Datos->FieldByName(QStringLiteral("COD_GRUN"))->SetAsInteger(2);
    f.Datos->FieldByName(QStringLiteral("COD_SEDE"))->SetAsInteger(3);
    f.Datos->FieldByName(QStringLiteral("FEC_NOVE"))->SetAsDateTime(EncodeDate(2027, 3, 1));
    // No seeded row has this value (they hold 1000 to 1029, and 5), so the count at the end can
    // only find the record inserted here.
    f.Datos->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(777);
    f.Datos->FieldByName(QStringLiteral("COD_CONC"))->SetAsInteger(110);
    f.Datos->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    Click(f.KNvgdrFrm, nbPost);
    EXPECT_TRUE(FMessages.Messages().empty()) << FMessages.Texts().value(0).toStdString();
    EXPECT_EQ(f.Datos->State(), dsBrowse);
    // No change is left pending in the dataset; the query that follows confirms it from the table
    // itself.
    EXPECT_EQ(f.Datos->ChangeCount(), 0) << "posting also saved";
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL WHERE VAL_SUBS = 777")).toInt(), 1);
}

TEST_P(MasterForm, RefusedSaveShowsItsMessageAndKeepsTheChange)
{
    TFrmPrueba& f = Open();
    // The test relies on this lowest key being the record that First() lands on, the one seeded
    // with 1000.
    const int key = Scalar(QStringLiteral("SELECT MIN(IDE_PASA) FROM NM_PASAL")).toInt();
    f.Datos->First();
    // Another user changes the same record meanwhile.
    Exec(QStringLiteral("UPDATE NM_PASAL SET VAL_SUBS = 1 WHERE IDE_PASA = %1").arg(key));
    // The dataset still holds the 1000 it read on opening while the table now holds 1, so the save
    // meets a row that is no longer the one it read.
    f.Datos->Edit();
    f.Datos->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(8888);
    Click(f.KNvgdrFrm, nbPost);
    ASSERT_EQ(FMessages.Messages().size(), 1u);
    EXPECT_TRUE(FMessages.Messages()[0].Text.contains(QStringLiteral("otro usuario")))
        << FMessages.Messages()[0].Text.toStdString();
    // The refused edit stays in the dataset as one pending change: 8888 here, still 1 in the
    // table.
    EXPECT_EQ(f.Datos->ChangeCount(), 1);
    EXPECT_DOUBLE_EQ(f.Datos->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 8888);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL WHERE IDE_PASA = %1").arg(key)).toDouble(), 1.0);
    // Moving on changes the position only: the refused change still waits to be saved.
    f.Datos->Next();
    EXPECT_EQ(f.LblEstado->Caption(), QStringLiteral("Cambios sin guardar"));
    EXPECT_TRUE(f.LblPosicion->Caption().startsWith(QStringLiteral("Registro 2 de")))
        << f.LblPosicion->Caption().toStdString();
    // The button must stay enabled on a record that was not edited, because it is the user's way
    // to try the pending change again.
    EXPECT_TRUE(f.KNvgdrFrm->ButtonEnabled(nbPost));
    EXPECT_EQ(FMessages.Messages().size(), 1u) << "a move does not save again";
    f.Datos->Prior();
    // The user may cancel and take the other user's value.
    f.Datos->CancelUpdates();
    // The pending change is dropped before reading again. The 1.0 expected below is the other
    // user's value, neither the refused 8888 nor the 1000 first read.
    f.Datos->Refresh();
    f.Datos->First();
    EXPECT_DOUBLE_EQ(f.Datos->FieldByName(QStringLiteral("VAL_SUBS"))->AsFloat(), 1.0);
}

TEST_P(MasterForm, RecordAreaComesForwardWhenShown)
{
    TFrmPrueba& f = Open();
    EXPECT_TRUE(f.RegistroVisible()) << "the form opens on the record view";
    f.MostrarTabla();
    EXPECT_FALSE(f.ScBFrm->Visible());
    EXPECT_TRUE(f.PnlGrdFrm->Visible());
    // Shows the area directly, not through a method of the form, and the grid panel must still
    // give way to it.
    f.ScBFrm->Show();
    EXPECT_TRUE(f.ScBFrm->Visible());
    EXPECT_FALSE(f.PnlGrdFrm->Visible());
    f.Valor->SetFocus();
    EXPECT_EQ(f.FocusedControl(), f.Valor);
    f.CambiarTamano(800, 600);
    EXPECT_EQ(f.ClientWidth(), 800);
    EXPECT_EQ(f.Widget()->height(), 600) << "the whole window, its menu bar included";
    EXPECT_GT(f.AlturaMenu(), 0);
    // The menu bar is taken out of the window's height: with a bar 22 high, 578 would be left for
    // the client area.
    EXPECT_EQ(f.ClientHeight(), 600 - f.AlturaMenu());
    f.CambiarAltura(500);
    EXPECT_EQ(f.Widget()->height(), 500);
}

// The TEST_P bodies above run only through this instantiation; the picture test is a plain TEST
// and runs once, without the fixture.
NMPASAL_BOTH_ENGINES(MasterForm);

}  // namespace

#include "FormaMaestroTest.moc"
