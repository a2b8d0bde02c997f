// Tests of the lookup button.
#include "suite/KPField.h"
#include "platform/db/ClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "platform/ui/Forms.h"
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Checks that the lookup button is a passive holder of settings: it keeps the lists, titles and
// query it is given, drops references to components that are deleted, and on a click calls the
// form's handler and does nothing else.
TEST(KPField, CarriesEveryLookupSettingAndLooksLikeTheSuitesLookupButton)
{
    TForm form;
    auto* kpf = new TKPField(&form);
    kpf->SetParent(&form);
    EXPECT_EQ(kpf->Hint(), QStringLiteral("Lupa de Ayuda"));
    EXPECT_TRUE(kpf->ShowHint());
    EXPECT_EQ(kpf->Widget()->toolTip(), QStringLiteral("Lupa de Ayuda"));
    EXPECT_TRUE(kpf->Flat());
    EXPECT_TRUE(kpf->ToolButton()->autoRaise());

    // Two states side by side: the normal magnifier and a paler disabled one.
    ASSERT_EQ(kpf->NumGlyphs(), 2);
    // The glyph is a strip of two 16 x 16 pictures, the normal state at x 0 and the disabled one
    // at x 16.
    const QImage glyph = kpf->Glyph().toImage();
    ASSERT_EQ(glyph.size(), QSize(32, 16));
    const QImage normal = glyph.copy(0, 0, 16, 16), disabled = glyph.copy(16, 0, 16, 16);
    EXPECT_NE(normal, disabled);
    int inked = 0;
    // Counts the pixels that are more than half opaque. Over 20 of the 256 must be, so an empty or
    // nearly transparent picture fails.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            inked += qAlpha(normal.pixel(x, y)) > 128;
    EXPECT_GT(inked, 20) << "the normal glyph draws something";

    kpf->Variables().SetStrings({QStringLiteral("COD_GRUN")});
    kpf->Destino().SetStrings({QStringLiteral("COD_GRUN")});
    kpf->Titulos().SetStrings({QStringLiteral("Código"), QStringLiteral("Grupo de Nómina")});
    kpf->SQL().SetStrings({QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 1")});
    kpf->Valores().SetStrings({QStringLiteral("7")});
    kpf->Titulo = QStringLiteral("Grupos de Nómina");
    kpf->DataBaseName = QStringLiteral("DBTeruvo");
    kpf->LookUpField = QStringLiteral("NOM_GRUN");
    kpf->LookUpValue = QStringLiteral("Operativo");
    kpf->SetTag(0);
    EXPECT_EQ(kpf->Titulos().Count(), 2);
    EXPECT_EQ(kpf->Titulos()[1], QStringLiteral("Grupo de Nómina"));
    // Text ends each line with a line break, the last one included, so even a single line gains
    // "\r\n".
    EXPECT_EQ(kpf->SQL().Text(), QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO WHERE COD_EMPR = 1\r\n"));
    EXPECT_EQ(kpf->Valores()[0], QStringLiteral("7"));
}

TEST(KPField, ForgetsItsDataSetAndConnectionWhenTheyGo)
{
    TComponent owner;
    auto* kpf = new TKPField(&owner);
    auto* ds = new TClientDataSet(&owner);
    auto* cnx = new SDCOMConnection(&owner);
    kpf->SetDataSet(ds);
    kpf->SetConexion(cnx);
    EXPECT_EQ(kpf->DataSet(), ds);
    EXPECT_EQ(kpf->Conexion(), cnx);
    // Both are deleted while the button lives on. It has to clear its pointers by itself, or the
    // getters would return addresses of destroyed objects.
    delete ds;
    delete cnx;
    EXPECT_EQ(kpf->DataSet(), nullptr);
    EXPECT_EQ(kpf->Conexion(), nullptr);
}

TEST(KPField, AClickRunsOnlyTheFormsHandler)
{
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    auto* kpf = new TKPField(&form);
    kpf->SetParent(&form);
    kpf->SetBounds(10, 10, 25, 24);
    // A marker value: if a click ran a lookup and stored its result, this text would be replaced.
    kpf->Valores().SetStrings({QStringLiteral("antes")});
    int clicks = 0;
    kpf->OnClick = [&](TComponent* sender) {
        EXPECT_EQ(sender, kpf);
        ++clicks;
    };
    form.Show();
    // A real mouse event and a direct call to Click must each reach the handler exactly once.
    QTest::mouseClick(kpf->Widget(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    kpf->Click();
    EXPECT_EQ(clicks, 2);
    // Nothing of the lookup happens by itself: no window, the values untouched.
    EXPECT_EQ(kpf->Valores().ToStringList(), QStringList{QStringLiteral("antes")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    form.Hide();
}
