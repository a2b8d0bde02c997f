// The grid to a spreadsheet: the file read back by readers nobody here wrote (openpyxl and
// Python's csv module) holds what the grid shows, numbers as numbers and dates as dates.
#include "fixtures/FormFixture.h"
#include "fixtures/LeerHoja.h"
#include "fixtures/Modal.h"
#include "fixtures/QtPrinters.h"
#include "suite/Globals.h"
#include "suite/KGrid.h"
#include "suite/KSDBQbe.h"
#include "platform/sysutils/DateUtils.h"
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A name a spreadsheet would run as a formula, with the separator and quotes the .csv must escape.
const QString kSedeFormula = QStringLiteral("=HIPERVINCULO(\"http://x\";\"Sede\")");

// Each test exports the seeded grid through the key and the file dialog, then has LeerHoja read
// the file back. Esperado builds its rows from the grid's visible columns in the tagged JSON shape
// LeerHoja returns (texto, numero, fecha), so the two compare cell by cell.
class Export : public TFormTest {
protected:
    void Seed() override
    {
        SeedCompanies(TCompanies::Both);
        // The company, group and site combinations given codes here are the four used by the rows
        // inserted below; keep both in step.
        for (int sede : {1, 2})
            EnsureCodes(1, 1, sede, QStringLiteral("NOCTUR"), 110);
        EnsureCodes(1, 2, 1, QStringLiteral("NOCTUR"), 110);
        EnsureCodes(2, 1, 1, QStringLiteral("NOCTUR"), 110);
        Exec(QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Bogotá, Ñuñoa' WHERE COD_EMPR = 1 AND COD_SEDE = 1"));
        QSqlQuery q(FSeed);
        q.prepare(QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = ? WHERE COD_EMPR = 1 AND COD_SEDE = 2"));
        q.addBindValue(kSedeFormula);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        // Site 2 goes in before site 1, so the order the tests expect, site 1 first, cannot come
        // from the order of insertion.
        Fila(1, 1, 2, "2016-01-01", 12500.5);
        Fila(1, 1, 1, "2015-01-01", 5600.25);
        Fila(1, 2, 1, "2020-03-01", 8000);
        // Group 1 again but in company 2: a query on COD_GRUN = 1 that counts two records has left
        // this row out.
        Fila(2, 1, 1, "2015-03-01", 9999);
    }

    void Fila(int empr, int grun, int sede, const char* fecha, double valor)
    {
        QSqlQuery q(FSeed);
        q.prepare(QStringLiteral(
            "INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUN, COD_SEDE, VAL_SREM, VAL_SRFA,"
            " VAL_NOVE, VAL_SUBS, COD_CONC, FEC_NOVE) VALUES ('ANA', '2021-01-28 10:11:12', 'A', ?, ?, ?, 'A', 'A',"
            " 'N', ?, 110, ?)"));
        // The values are bound in the order of the question marks: company, group, site, amount,
        // date. Every date is stored at midnight, which Esperado shows in a .csv as a date without
        // a time.
        for (const QVariant& v : {QVariant(empr), QVariant(grun), QVariant(sede), QVariant(valor),
                                  QVariant(QString::fromLatin1(fecha) + QStringLiteral(" 00:00:00"))})
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    // The command from its key, the file named in its dialog.
    void Exportar(const QString& archivo)
    {
        // Without this flag a dialog that never opened would go unnoticed, since the checks inside
        // the handler would simply not run. The handler must be set before the key is pressed,
        // because it fills in and closes the dialog.
        bool mostrado = false;
        WhenShownAs<QFileDialog>(
            [&](QFileDialog& d) {
                // One test exports twice to the same path and another names an existing link; a
                // question about overwriting would stop both.
                d.setOption(QFileDialog::DontConfirmOverwrite);
                // This is the object name of the edit in Qt's own file dialog. The ASSERT below
                // leaves only the lambda, not the test.
                auto* nombre = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(nombre, nullptr);
                nombre->setText(archivo);           // typed whole, as the clerk may
                // QFileDialog makes accept() protected while QDialog has it public; the call is
                // virtual, so the file dialog's version still runs.
                static_cast<QDialog&>(d).accept();  // the dialog's own checks, as its Guardar button
            },
            &mostrado);
        QApplication::setActiveWindow(F->Widget());
        Tecla(Qt::Key_E, Qt::ControlModifier);
        EXPECT_TRUE(mostrado);
    }

    QStringList Titulos() const
    {
        QStringList t;
        for (int c = 0; c < F->DBGFrm->VisibleColumnCount(); ++c)
            t << F->DBGFrm->ColumnTitle(c);
        return t;
    }

    // What each shown cell must read back as, record by record in the grid's order.
    std::vector<QJsonArray> Esperado(bool csv)
    {
        std::vector<QJsonArray> filas;
        // The walk below moves the form's own cursor, so the record number is kept and put back at
        // the end; the first test relies on it between its two exports.
        const int rec = Q->RecNo();
        for (Q->First(); !Q->Eof(); Q->Next()) {
            QJsonArray fila;
            for (int c = 0; c < F->DBGFrm->VisibleColumnCount(); ++c) {
                TField* f = F->DBGFrm->ColumnField(c);
                QJsonValue v;
                // Null is tested first, since the typed reads further down would give an empty
                // cell a value such as 0.
                if (f->IsNull()) {
                    v = QJsonValue::Null;
                } else if (f->DataType() == ftDateTime) {
                    const QDateTime dt = DateTimeToQDateTime(f->AsDateTime());
                    // For 2016-01-01 at midnight a .csv holds the text 01/01/2016 and a workbook
                    // the date 2016-01-01T00:00:00; a time other than midnight would be added to
                    // the text.
                    v = csv
                        ? QJsonObject{{u"texto"_s,
                                       dt.toString(dt.time() == QTime(0, 0) ? QStringLiteral("dd/MM/yyyy")
                                                                            : QStringLiteral("dd/MM/yyyy HH:mm:ss"))}}
                        : QJsonObject{{u"fecha"_s, dt.toString(Qt::ISODate)}};
                } else if (f->DataType() == ftString) {
                    QString s = f->DisplayText();
                    // A .csv has no cell types, so a text starting with an equals sign is expected
                    // behind an apostrophe; in a workbook it stays as it is.
                    if (csv && s.startsWith(u'='))
                        s.prepend(u'\'');
                    v = QJsonObject{{u"texto"_s, s}};
                } else {
                    // QString::number keeps six significant digits by default: 12500.5 and 5600.25
                    // just fit, becoming 12500,5 and 5600,25. Longer seeded amounts would be
                    // rounded here.
                    v = csv ? QJsonObject{{u"texto"_s, QString::number(f->AsFloat()).replace(u'.', u',')}}
                            : QJsonObject{{u"numero"_s, f->AsFloat()}};
                }
                fila.append(v);
            }
            filas.push_back(fila);
        }
        Q->SetRecNo(rec);
        return filas;
    }

    static QJsonValue Texto(const QString& s) { return QJsonObject{{u"texto"_s, s}}; }

    QTemporaryDir FSalida;
};
NMPASAL_BOTH_ENGINES(Export);

TEST_P(Export, AfterAQueryTheFilesHoldTheGridsRowsTitlesNumbersAndDates)
{
    F->DBQbe1->Aplicar({{QStringLiteral("COD_GRUN"), QStringLiteral("1"), {}}});
    ASSERT_EQ(Q->RecordCount(), 2);
    // The cursor is put on the second record so that an export leaving it on the first would be
    // noticed.
    Q->Last();
    const int rec = Q->RecNo();
    // Positions among the visible titles serve below as positions in the file's rows. indexOf
    // gives -1 for a missing title, which the check on the smallest of the three catches.
    const int titulo = int(Titulos().indexOf(QStringLiteral("Sede")));
    const int valor = int(Titulos().indexOf(QStringLiteral("Valor Subsidio")));
    const int fecha = int(Titulos().indexOf(QStringLiteral("Fecha de Novedad")));
    ASSERT_GE(std::min({titulo, valor, fecha}), 0) << Titulos().join(u'|').toStdString();

    for (const char* nombre : {"parametros.xlsx", "parametros.csv"}) {
        SCOPED_TRACE(nombre);
        const bool csv = QByteArray(nombre).endsWith(".csv");
        const QString archivo = FSalida.filePath(QString::fromLatin1(nombre));
        FMessages.Clear();
        Exportar(archivo);
        EXPECT_EQ(FMessages.Texts(), QStringList{QStringLiteral("Se exportaron 2 registros a «%1».").arg(archivo)});
        EXPECT_EQ(Q->RecNo(), rec);  // the cursor stays where the clerk left it

        const QJsonObject leido = LeerHoja(archivo);
        const QJsonArray filas = leido[u"filas"].toArray();
        // One row of titles and two records; the indexes below depend on it, hence an ASSERT.
        ASSERT_EQ(filas.size(), 3);
        QStringList titulos;
        for (const QJsonValue& t : filas[0].toArray())
            titulos << t[u"texto"].toString();
        EXPECT_EQ(titulos, Titulos());
        const auto esperado = Esperado(csv);
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(filas[r + 1].toArray(), esperado[size_t(r)]) << "fila " << r + 1;

        // The grid's order (site 1 before site 2), written out by hand.
        const QJsonArray primera = filas[1].toArray(), segunda = filas[2].toArray();
        if (csv) {
            EXPECT_EQ(primera[valor], Texto(QStringLiteral("5600,25")));
            EXPECT_EQ(segunda[fecha], Texto(QStringLiteral("01/01/2016")));
            EXPECT_EQ(segunda[titulo], Texto(u'\'' + kSedeFormula));
            EXPECT_EQ(primera[titulo], Texto(QStringLiteral("Bogotá, Ñuñoa")));
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of a
            // .csv, is looked for in the raw bytes.
            EXPECT_TRUE(f.readAll().startsWith("\xEF\xBB\xBF"));
        } else {
            EXPECT_EQ(leido[u"hoja"].toString(), QStringLiteral("Subsidio de alimentación"));
            EXPECT_EQ(primera[valor], QJsonValue(QJsonObject{{u"numero"_s, 5600.25}}));
            EXPECT_EQ(segunda[fecha], QJsonValue(QJsonObject{{u"fecha"_s, u"2016-01-01T00:00:00"_s}}));
            EXPECT_EQ(segunda[titulo], Texto(kSedeFormula));  // a text, never a formula
        }
    }
}

TEST_P(Export, OneRecordIsToldInTheSingular)
{
    // Group 1 and site 1 together leave only the 5600.25 record of company 1.
    F->DBQbe1->Aplicar(
        {{QStringLiteral("COD_GRUN"), QStringLiteral("1"), {}}, {QStringLiteral("COD_SEDE"), QStringLiteral("1"), {}}});
    ASSERT_EQ(Q->RecordCount(), 1);
    const QString archivo = FSalida.filePath(QStringLiteral("uno.csv"));
    FMessages.Clear();
    Exportar(archivo);
    EXPECT_EQ(FMessages.Texts(), QStringList{QStringLiteral("Se exportó 1 registro a «%1».").arg(archivo)});
}

TEST_P(Export, ANameChangedElsewhereBetweenTwoExportsShowsInTheSecondOnEveryRow)
{
    const QString archivo = FSalida.filePath(QStringLiteral("sedes.csv"));
    const int sede = int(Titulos().indexOf(QStringLiteral("Sede")));
    ASSERT_GE(sede, 0);
    // Each call exports again over the same file and returns the site names it holds, starting at
    // row 1 to skip the titles.
    auto sedes = [&] {
        Exportar(archivo);
        const QJsonArray filas = LeerHoja(archivo)[u"filas"].toArray();
        QStringList nombres;
        for (qsizetype r = 1; r < filas.size(); ++r)
            nombres << filas[r].toArray()[sede][u"texto"].toString();
        return nombres;
    };
    // Site 1 of company 1 is behind two records: one name read, the other from memory.
    ASSERT_EQ(sedes().count(QStringLiteral("Bogotá, Ñuñoa")), 2);
    // Nothing in the test refreshes the grid after this change, so the second export itself has to
    // bring the new name.
    ASSERT_TRUE(ExecElsewhere(
        QStringLiteral("UPDATE NM_SEDES SET NOM_SEDE = 'Sede Centro' WHERE COD_EMPR = 1 AND COD_SEDE = 1")));
    const QStringList despues = sedes();
    EXPECT_EQ(despues.count(QStringLiteral("Sede Centro")), 2) << despues.join(u'|').toStdString();
    // Checked as well as the new name, so that no row may keep the old one.
    EXPECT_EQ(despues.count(QStringLiteral("Bogotá, Ñuñoa")), 0);
}

// A name of another kind, or the open database itself, is refused with the reason and nothing is
// written; the records stay as they were.
TEST_P(Export, RefusedNamesWriteNothing)
{
    const QString txt = FSalida.filePath(QStringLiteral("parametros.txt"));
    Exportar(txt);
    EXPECT_EQ(FMessages.Texts(),
              QStringList{QStringLiteral("«%1» no es un libro .xlsx ni un archivo .csv: elija un "
                                         "nombre que termine en .xlsx o .csv.")
                              .arg(txt)});
    EXPECT_FALSE(QFile::exists(txt));
    // What follows uses gStAliasCnx as the path of a database file, so it is left out on
    // PostgreSQL.
    if (IsPg())
        return;
    FMessages.Clear();
    // The database under a spreadsheet's name, through a link: it is still the database.
    const QString enlace = FSalida.filePath(QStringLiteral("base.csv"));
    ASSERT_TRUE(QFile::link(gStAliasCnx, enlace));
    // The bytes are taken before the attempt and compared after it, so a write through the link
    // would show even if the refusal message appeared.
    const QByteArray antes = [] {
        QFile f(gStAliasCnx);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Exportar(enlace);
    ASSERT_EQ(FMessages.Count(), 1);
    EXPECT_TRUE(FMessages.Texts().at(0).contains(u"base de datos abierta")) << Mensajes();
    QFile f(gStAliasCnx);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), antes);
    // The three rows of company 1, two in group 1 and one in group 2, are still in the grid.
    EXPECT_EQ(Q->RecordCount(), 3);
}

}  // namespace
