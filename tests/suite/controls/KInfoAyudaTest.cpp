// Tests of the information keys.
#include "suite/KInfoAyuda.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Four code labels on a shown form, as the maintenance form has them.
struct TFourLabels {
    // Form owns the labels created on it; the vector only borrows them, in the order in which
    // programs are matched to them.
    TForm Form;
    std::vector<TLabel*> Labels;
    TFourLabels()
    {
        Form.SetBounds(0, 0, 400, 200);
        const QString captions[] = {QStringLiteral("Grupo de Nómina"), QStringLiteral("Sede"),
                                    QStringLiteral("Modalidad Día"), QStringLiteral("Concepto")};
        for (int i = 0; i < 4; ++i) {
            auto* l = new TLabel(&Form);
            l->SetParent(&Form);
            l->SetCaption(captions[i]);
            l->SetBounds(10, 10 + i * 30, 120, 14);
            Labels.push_back(l);
        }
        Form.Show();
    }
    ~TFourLabels() { Form.Hide(); }
};

// A program in a folder with a blank and a comma in its name, that leaves a marker when it runs.
QString WriteProgram(const QTemporaryDir& dir, const QString& marker)
{
    const QString folder = dir.filePath(QStringLiteral("Programas Teruvo"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Folmaru, v2.sh");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its argument count, so a marker holding 0 proves both that it ran and that
    // it was passed nothing.
    f.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(marker).toUtf8());
    // Closing flushes the script, so it is complete on disk before anything starts it.
    f.close();
    // Without the owner's execute bit the start itself would fail.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

TEST(KInfoAyuda, AMouseDownStartsTheLabelsProgramWithoutAShell)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("corrio.txt"));
    const QString program = WriteProgram(dir, marker);
    TFourLabels f;
    TKInfoAyuda info(&f.Form);
    TMessageRecorder rec;
    // Three paths for four labels: a missing file, the real script, an empty path, and nothing at
    // all for the fourth.
    info.AsignarEventosMouseDown(
        f.Labels, VarArrayOf({Variant(QStringLiteral("/no/existe/Dastemi")), Variant(program), Variant(QString())}));

    for (TLabel* l : f.Labels)
        EXPECT_EQ(l->Widget()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(f.Labels[1]->ShowHint());
    EXPECT_TRUE(f.Labels[1]->Hint().contains(program)) << f.Labels[1]->Hint().toStdString();
    EXPECT_EQ(info.Programa(f.Labels[1]), program);

    // The real program runs, with the whole path as the program and no arguments.
    QTest::mousePress(f.Labels[1]->Widget(), Qt::LeftButton);
    QTest::mouseRelease(f.Labels[1]->Widget(), Qt::LeftButton);
    // The program runs as a separate process, so its result has to be waited for. The shell
    // creates the marker before echo writes to it; checking the size as well avoids reading an
    // empty file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker) && QFileInfo(marker).size() > 0; }, 5000));
    QFile m(marker);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    // echo ends its output with a newline, which trimmed() removes.
    EXPECT_EQ(m.readAll().trimmed(), QByteArray("0"));
    EXPECT_EQ(rec.Count(), 0) << rec.Texts().join(u'\n').toStdString();

    // A missing file, an empty path and a label beyond the array each say why nothing opens.
    info.AbrirPrograma(f.Labels[0]);
    info.AbrirPrograma(f.Labels[2]);
    info.AbrirPrograma(f.Labels[3]);
    EXPECT_EQ(rec.Texts(),
              (QStringList{QStringLiteral("No se encontró el programa «/no/existe/Dastemi» de «Grupo de Nómina»."),
                           QStringLiteral("Programa no configurado para «Modalidad Día»."),
                           QStringLiteral("Programa no configurado para «Concepto».")}));
    EXPECT_TRUE(f.Labels[3]->Hint().contains(QStringLiteral("Programa no configurado")));

    // A right button does not start anything.
    rec.Clear();
    // A left press on this label would report its missing file, so an empty recorder shows that
    // the button was ignored.
    QTest::mousePress(f.Labels[0]->Widget(), Qt::RightButton);
    EXPECT_EQ(rec.Count(), 0);
}

TEST(KInfoAyuda, RepeatedSetUpOnEachCompanyChangeReplacesRatherThanStacks)
{
    QTemporaryDir dir;
    const QString a = WriteProgram(dir, dir.filePath(QStringLiteral("a.txt")));
    TFourLabels f;
    TMessageRecorder rec;
    // Declared outside the inner block because it is read again after the component is destroyed.
    QStringList started;
    {
        TKInfoAyuda info(&f.Form);
        // Stands in for the real start: it records the path, and returning true reports success,
        // so no message is expected.
        info.IniciarProceso = [&](const QString& program) {
            started << program;
            return true;
        };
        for (int round = 0; round < 3; ++round) {
            // Rounds 0 and 1 assign a missing path and round 2 the real one. If handlers piled up,
            // one press would also report the missing file from the earlier rounds.
            info.AsignarEventosMouseDown(
                f.Labels, round < 2 ? VarArrayOf({Variant(QStringLiteral("/no/existe"))}) : VarArrayOf({Variant(a)}));
            const QString campos[] = {QStringLiteral("COD_GRUN"), QStringLiteral("COD_SEDE"),
                                      QStringLiteral("COD_MODD"), QStringLiteral("COD_CONC")};
            for (int i = 0; i < 4; ++i)
                info.CrearLlavesInformacion(campos[i], campos[i], f.Labels[size_t(i)]);
        }
        EXPECT_EQ(info.Campo(f.Labels[1]), QStringLiteral("COD_SEDE"));
        // Three rounds have written this hint; a single occurrence of the field name shows that
        // each round replaced the text of the one before.
        EXPECT_EQ(f.Labels[1]->Hint().count(QStringLiteral("COD_SEDE")), 1) << f.Labels[1]->Hint().toStdString();
        EXPECT_EQ(f.Labels[0]->Hint().count(a), 1);

        // One press, one start, with the latest path.
        QTest::mousePress(f.Labels[0]->Widget(), Qt::LeftButton);
        EXPECT_EQ(started, QStringList{a});
        EXPECT_EQ(rec.Count(), 0);

        // An empty reply is no failure: the labels report that nothing is configured.
        info.AsignarEventosMouseDown(f.Labels, VarArrayCreate(0, -1));
        info.AbrirPrograma(f.Labels[0]);
        EXPECT_EQ(rec.Texts(), QStringList{QStringLiteral("Programa no configurado para «Grupo de Nómina».")});
        // A value that is not an array is an error, unlike an empty array.
        EXPECT_THROW(info.AsignarEventosMouseDown(f.Labels, Variant(QStringLiteral("texto suelto"))), EVariantError);
    }
    // Once the component is gone the labels hold nothing of it.
    EXPECT_FALSE(f.Labels[0]->OnMouseDown);
    // A handler left on the label would call into a destroyed component; the count stays at the
    // single start made inside the block.
    QTest::mousePress(f.Labels[0]->Widget(), Qt::LeftButton);
    EXPECT_EQ(started.size(), 1);
}

TEST(KInfoAyuda, AProgramThatCannotStartIsReported)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("sin_permiso.sh"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    // Readable and writable but not executable: the file is found, yet the system refuses to run
    // it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TFourLabels l;
    TKInfoAyuda info(&l.Form);
    TMessageRecorder rec;
    // The second path is a folder. It exists but is no program file, so it is reported as not
    // found, while the first gets the message for a failed start.
    info.AsignarEventosMouseDown({l.Labels[0], l.Labels[1]}, VarArrayOf({Variant(plain), Variant(dir.path())}));
    info.AbrirPrograma(l.Labels[0]);
    info.AbrirPrograma(l.Labels[1]);
    EXPECT_EQ(rec.Texts(),
              (QStringList{QStringLiteral("No se pudo iniciar el programa «%1» de «Grupo de Nómina».").arg(plain),
                           QStringLiteral("No se encontró el programa «%1» de «Sede».").arg(dir.path())}));
}
