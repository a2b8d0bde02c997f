// A field whose validation refuses a value keeps the value it had.
#include "fixtures/DbFixture.h"
#include <gtest/gtest.h>

// Loads three rows and has OnValidate throw on "malo", then checks that the refusal leaves the
// edit usable: the old text is still there, "bueno" goes in without a second Edit, and Post keeps
// it.
TEST(FieldValidation, RefusedValueLeavesTheFieldAsItWas)
{
    TTestData t(false);
    t.Ds->LoadFromPacket(MakePacket(3));
    t.Name->OnValidate = [](TField* f) {
        if (f->AsString() == u"malo")
            throw EDatabaseError(QStringLiteral("Valor no permitido"));
    };
    const QString before = t.Name->AsString();
    t.Ds->Edit();
    EXPECT_THROW(t.Name->SetAsString(QStringLiteral("malo")), EDatabaseError);
    EXPECT_EQ(t.Name->AsString().toStdString(), before.toStdString());
    t.Name->SetAsString(QStringLiteral("bueno"));
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("bueno"));
    t.Ds->Post();
    EXPECT_EQ(t.Name->AsString(), QStringLiteral("bueno"));
}
