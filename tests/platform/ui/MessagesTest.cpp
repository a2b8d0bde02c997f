// Tests of what the clerk reads: message boxes within the screen with the engine's words behind
// the details, quoted input cut short, a paste longer than its field, and Qt's dialogs in Spanish.
#include "fixtures/UiTestUtil.h"
#include "platform/db/ClientDataSet.h"
#include "fixtures/Modal.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/DBCtrls.h"
#include <QAbstractItemView>
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QToolTip>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a real box shows for text, read while it is up, then closed with its button.
struct TShownBox {
    QString Text, Detail;
    QRect Frame;
    QStringList Buttons;
};

TShownBox ShowErrorBox(const QString& text)
{
    IMessagePresenter* previous = SetMessagePresenter(nullptr);  // the real boxes
    TShownBox shown;
    WhenShownAs<QMessageBox>([&](QMessageBox& box) {
        shown.Text = box.text();
        shown.Detail = box.detailedText();
        shown.Frame = box.frameGeometry();
        if (!qEnvironmentVariableIsEmpty("NMPASAL_SCREENSHOTS") && !box.detailedText().isEmpty())
            box.grab().save(qEnvironmentVariable("NMPASAL_SCREENSHOTS") + QStringLiteral("/mensaje.png"));
        for (QAbstractButton* b : box.buttons())
            shown.Buttons << b->text();
        for (QAbstractButton* b : box.buttons())
            if (box.buttonRole(b) == QMessageBox::AcceptRole)
                b->click();
    });
    ShowError(text);
    SetMessagePresenter(previous);
    return shown;
}

// A 10,000-character paste into an amount: the field's error quotes the start of it, and the
// box fits on the screen with its Aceptar in reach.
TEST(Messages, APastedPageGivesABoxWithinTheScreen)
{
    (void)Application->Title();  // the application object, which loads Qt's Spanish
    TFloatField amount;
    amount.SetFieldName(QStringLiteral("VAL_SUBS"));
    amount.SetDisplayLabel(QStringLiteral("Valor Subsidio"));
    const QString paste = QString(10000, u'9').replace(5000, 1, u'x');
    QString error;
    try {
        amount.SetAsString(paste);
    } catch (const Exception& e) {
        error = e.Message();
    }
    ASSERT_FALSE(error.isEmpty());
    EXPECT_LT(error.size(), 300) << qPrintable(error.left(400));
    EXPECT_TRUE(error.startsWith(QStringLiteral("«") + QString(60, u'9') + QStringLiteral("…»"))) << qPrintable(error);

    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    // The field's message, and a text nobody cut (a page of words and one long run).
    const QString page = QStringList(400, QStringLiteral("texto largo del servidor")).join(u'\n');
    for (const QString& text : {error, page, QString(5000, u'z')}) {
        const TShownBox box = ShowErrorBox(text);
        EXPECT_TRUE(screen.contains(box.Frame))
            << box.Frame.width() << "x" << box.Frame.height() << " in " << screen.width() << "x" << screen.height();
        EXPECT_LE(box.Text.size(), 700);
        if (text != error) {
            EXPECT_EQ(box.Detail, text) << "the whole text stays behind the details";
            EXPECT_TRUE(box.Text.contains(QStringLiteral("Mostrar detalles"))) << qPrintable(box.Text);
        } else {
            EXPECT_EQ(box.Text, error);
            EXPECT_TRUE(box.Detail.isEmpty());
        }
        EXPECT_TRUE(box.Buttons.contains(QStringLiteral("Aceptar"))) << qPrintable(box.Buttons.join(u','));
    }
}

// The clerk's sentence in the box; the engine's own words, in English and over several lines,
// only behind the details button, whose caption is Spanish.
TEST(Messages, TheEnginesWordsGoBehindTheDetails)
{
    (void)Application->Title();
    const QString engine =
        QStringLiteral("ERROR:  duplicate key value violates unique constraint \"nm_pasal_pkey\"\n"
                       "DETAIL:  Key (cod_empr, cod_grun, cod_sede, fec_nove)=(1, 1, 3, 2027-06-01) already exists.\n"
                       "(23505) QPSQL: Unable to create query");
    const QString sentence = QStringLiteral("No se pudo grabar el registro: ya existe uno con la misma llave.");
    const TMessageParts parts = SplitMessage(sentence + QString::fromUtf16(kDetailMarker) + engine);
    EXPECT_EQ(parts.Main, sentence);
    EXPECT_EQ(parts.Detail, engine);

    const TShownBox box = ShowErrorBox(sentence + QString::fromUtf16(kDetailMarker) + engine);
    EXPECT_EQ(box.Text, sentence);
    EXPECT_EQ(box.Detail, engine);
    EXPECT_FALSE(box.Buttons.filter(QRegularExpression(QStringLiteral("^Mostrar .*detalles"))).isEmpty())
        << qPrintable(box.Buttons.join(u','));
    EXPECT_TRUE(box.Buttons.filter(QStringLiteral("Details")).isEmpty()) << qPrintable(box.Buttons.join(u','));
}

TEST(Messages, QuotedInputIsCutToAboutSixtyCharacters)
{
    struct TCase {
        QString In, Out;
    };
    const QString emoji = QStringLiteral("\U0001F600");
    for (const TCase& c : {TCase{QStringLiteral("12,5"), QStringLiteral("«12,5»")},
                           TCase{QString(60, u'a'), u'«' + QString(60, u'a') + u'»'},
                           TCase{QString(61, u'a'), u'«' + QString(60, u'a') + QStringLiteral("…»")},
                           // never half of a character made of two
                           TCase{QString(59, u'a') + emoji + u'b', u'«' + QString(59, u'a') + QStringLiteral("…»")}})
        EXPECT_EQ(QuotedInput(c.In), c.Out) << qPrintable(c.In);
}

// A form with one edit over a six-character text field, as Modalidad is.
struct PasteForm {
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TClientDataSet* Ds = new TClientDataSet(Form.get());
    TDataSource* Src = new TDataSource(Form.get());
    TStringField* Modd = new TStringField(Form.get());
    TDBEdit* Ed = new TDBEdit(Form.get());
    TEdit* Other = new TEdit(Form.get());

    PasteForm()
    {
        Modd->SetFieldName(QStringLiteral("COD_MODD"));
        Modd->SetDisplayLabel(QStringLiteral("Modalidad"));
        Modd->SetSize(6);
        Modd->SetDataSet(Ds);
        TDataPacket p({{QStringLiteral("COD_MODD"), ftString, 6}});
        p.AppendValues({Variant(QStringLiteral("AB"))});
        Ds->LoadFromPacket(std::move(p));
        Src->SetDataSet(Ds);
        Form->SetBounds(50, 50, 300, 100);
        Ed->SetParent(Form.get());
        Ed->SetBounds(8, 8, 120, 22);
        Ed->SetDataSource(Src);
        Ed->SetDataField(QStringLiteral("COD_MODD"));
        Other->SetParent(Form.get());
        Other->SetBounds(8, 40, 120, 22);
    }
};

TEST(Messages, APasteLongerThanTheFieldSaysWhatWasKept)
{
    PasteForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Ed->SetFocus();
    f.Ed->LineEdit()->end(false);
    QApplication::clipboard()->setText(QStringLiteral("XYZ") + QString(2997, u'q'));
    Key(Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Ed->Text(), QStringLiteral("ABXYZq"));
    const QString notice =
        QStringLiteral("«Modalidad» admite 6 caracteres: se conservaron los 4 primeros de los 3000 pegados.");
    EXPECT_EQ(f.Ed->LastCutNotice(), notice);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), notice);
    Key(Qt::Key_Tab);
    EXPECT_EQ(f.Modd->AsString(), QStringLiteral("ABXYZq"));

    // Typing one character more is refused quietly, as a full field does.
    f.Ed->SetFocus();
    f.Ed->LineEdit()->end(false);
    const QString before = f.Ed->LastCutNotice();
    QToolTip::hideText();
    Type(QStringLiteral("w"));
    EXPECT_EQ(f.Ed->Text(), QStringLiteral("ABXYZq"));
    EXPECT_EQ(f.Ed->LastCutNotice(), before);

    // A paste over the whole selection counts only what was pasted.
    f.Ed->SelectAll();
    QApplication::clipboard()->setText(QStringLiteral("1234567"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.Ed->Text(), QStringLiteral("123456"));
    EXPECT_EQ(f.Ed->LastCutNotice(),
              QStringLiteral("«Modalidad» admite 6 caracteres: se conservaron los 6 primeros de los 7 pegados."));

    // An edit with no limit takes the whole paste.
    f.Other->SetFocus();
    QApplication::clipboard()->setText(QString(3000, u'q'));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.Other->Text().size(), 3000);
    EXPECT_TRUE(f.Other->LastCutNotice().isEmpty());
}

// Every text of a widget tree a clerk can read: captions, labels, list entries, column titles.
QStringList Readable(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out << b->text();
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
            QAbstractItemModel* m = v->model();
            for (int col = 0; col < m->columnCount(v->rootIndex()); ++col)
                out << m->headerData(col, Qt::Horizontal).toString();
            for (int row = 0; row < std::min(20, m->rowCount(v->rootIndex())); ++row)
                for (int col = 0; col < m->columnCount(v->rootIndex()); ++col)
                    out << m->index(row, col, v->rootIndex()).data().toString();
        }
    }
    out.removeAll(QString());
    return out;
}

// Qt's own file dialog, as the preview's PDF export opens it: Spanish captions, kinds and dates.
TEST(Messages, QtsFileDialogSpeaksSpanish)
{
    (void)Application->Title();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("carpeta")));
    QFile file(dir.filePath(QStringLiteral("reporte.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A date in January, so an English month would show.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2027, 1, 15), QTime(10, 0)), QFileDevice::FileModificationTime));
    file.close();

    QString all;
    WhenShownAs<QFileDialog>([&](QFileDialog& d) {
        d.setViewMode(QFileDialog::Detail);
        // The folder is read in the background.
        for (int i = 0; i < 100 && !Readable(&d).join(u'|').contains(QStringLiteral("carpeta|")); ++i)
            QTest::qWait(20);
        all = Readable(&d).join(u'|');
        d.reject();
    });
    EXPECT_TRUE(
        AskSaveFileName(nullptr, QStringLiteral("Exportar a PDF"), dir.path(), QStringLiteral("Documentos PDF (*.pdf)"))
            .isEmpty());
    ASSERT_TRUE(all.contains(QStringLiteral("reporte.pdf"))) << qPrintable(all);
    for (const char* english : {"Folder", "Cancel", "Save", "Look in", "File name", "Files of type", "Date Modified"})
        EXPECT_FALSE(all.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(english)))))
            << english << ": " << qPrintable(all);
    EXPECT_FALSE(all.contains(QRegularExpression(QStringLiteral("\\bJan\\b")))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("carpeta|Carpeta"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QLocale().toString(QDateTime(QDate(2027, 1, 15), QTime(10, 0)), QLocale::ShortFormat)))
        << qPrintable(all);
    EXPECT_TRUE(all.contains(QStringLiteral("Cancelar"))) << qPrintable(all);
}

// The POSIX locks this process holds on a file, as the kernel lists them.
int LocksHeldOn(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pid = " " + QByteArray::number(::getpid()) + " ";
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino)) + " ";
    int n = 0;
    for (const QByteArray& line : locks.readAll().split('\n'))
        n += line.contains(pid) && line.contains(inode);
    return n;
}

// The save dialog opened in the folder of an open database must not open its files: closing any
// handle of a file drops every lock the process holds on it, and then another program may
// checkpoint and remove the log the connection still reads.
TEST(Messages, TheSaveDialogLeavesAnOpenDatabasesLocksAlone)
{
    (void)Application->Title();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("datos.db"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const QString shm = path + QStringLiteral("-shm");
    const int before = LocksHeldOn(shm) + LocksHeldOn(path);
    ASSERT_GE(LocksHeldOn(shm), 1);

    QString all;
    WhenShownAs<QFileDialog>([&](QFileDialog& d) {
        d.setViewMode(QFileDialog::Detail);
        // The folder is read in the background, each file's kind and icon with it.
        for (int i = 0; i < 100 && !Readable(&d).join(u'|').contains(QStringLiteral("datos.db-shm")); ++i)
            QTest::qWait(20);
        // A save while the dialog is up changes the files, which the dialog looks at again.
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr), SQLITE_OK);
        QTest::qWait(500);
        all = Readable(&d).join(u'|');
        d.reject();
    });
    AskSaveFileName(nullptr, QStringLiteral("Exportar a hoja de cálculo"), dir.path(), QStringLiteral("Todos (*)"));
    EXPECT_TRUE(all.contains(QStringLiteral("datos.db-shm"))) << qPrintable(all);
    EXPECT_EQ(LocksHeldOn(shm) + LocksHeldOn(path), before);
    sqlite3_close(db);
}

}  // namespace
