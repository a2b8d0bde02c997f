// Test data for the dataset tests: a small packet of five columns.
#pragma once
#include "platform/db/ClientDataSet.h"
#include "platform/db/DB.h"
#include <QStringList>
#include <memory>

// A small table: ID (hidden key column), NAME text(50), CODE smallint, AMOUNT float, WHEN date.
inline TDataPacket MakePacket(int rows, bool withId = true)
{
    std::vector<TColumnDef> cols;
    // The caller's choice here must match the one inside the loop below: values are appended by
    // position, so a row with an ID value but no ID column would put every later value one column
    // off.
    if (withId)
        cols.push_back({QStringLiteral("ID"), ftInteger, 0, true, true});
    cols.push_back({QStringLiteral("NAME"), ftString, 50});
    cols.push_back({QStringLiteral("CODE"), ftSmallint, 0});
    cols.push_back({QStringLiteral("AMOUNT"), ftFloat, 0});
    cols.push_back({QStringLiteral("WHEN"), ftDateTime, 0});
    TDataPacket p(cols);
    for (int i = 0; i < rows; ++i) {
        std::vector<Variant> v;
        if (withId)
            v.push_back(Variant(int32_t(i + 1)));
        // Padded to three digits, so row 0 holds "Nombre 001" and the texts sort in row order up
        // to 999.
        v.push_back(Variant(QStringLiteral("Nombre %1").arg(i + 1, 3, 10, QChar(u'0'))));
        v.push_back(Variant(int16_t(i % 100)));
        v.push_back(Variant(double(i) * 1.5));
        // The remainder keeps the day between 1 and 28: i = 27 gives 28 January, i = 28 starts
        // again at the 1st.
        v.push_back(Variant(EncodeDate(2024, 1, 1 + i % 28)));
        p.AppendValues(v);
    }
    return p;
}

// A dataset with persistent fields NAME, CODE, AMOUNT, WHEN and one calculated field CALC.
struct TTestData {
    // Passed as owner to the dataset and to each field created below; nothing in this struct
    // deletes them itself.
    TComponent Owner;
    TClientDataSet* Ds;
    TStringField* Name;
    TSmallintField* Code;
    TFloatField* Amount;
    TDateTimeField* When;
    TStringField* Calc;
    int Passes = 0;

    explicit TTestData(bool withCalc = true)
    {
        Ds = new TClientDataSet(&Owner);
        Ds->SetName(QStringLiteral("QryPrueba"));
        Name = new TStringField(&Owner);
        Name->SetFieldName(QStringLiteral("NAME"));
        Name->SetSize(50);
        Name->SetDataSet(Ds);
        Code = new TSmallintField(&Owner);
        Code->SetFieldName(QStringLiteral("CODE"));
        Code->SetDisplayLabel(QStringLiteral("Cód. Prueba"));
        Code->SetDataSet(Ds);
        Amount = new TFloatField(&Owner);
        Amount->SetFieldName(QStringLiteral("AMOUNT"));
        Amount->SetDataSet(Ds);
        When = new TDateTimeField(&Owner);
        When->SetFieldName(QStringLiteral("WHEN"));
        When->SetDataSet(Ds);
        if (withCalc) {
            Calc = new TStringField(&Owner);
            Calc->SetFieldName(QStringLiteral("CALC"));
            Calc->SetFieldKind(fkCalculated);
            // The handler below gives this field more than its size: code 5 makes
            // "C5-con-texto-largo", 18 characters against 10.
            Calc->SetSize(10);
            Calc->SetDataSet(Ds);
            // The handler captures this, so a copied or moved struct would leave it pointing at
            // the old object.
            Ds->OnCalcFields = [this](TDataSet*) {
                // Counted before the null check, so a pass over a record without CODE counts too.
                ++Passes;
                if (!Code->IsNull())
                    Calc->SetAsString(QStringLiteral("C%1-con-texto-largo").arg(Code->AsInteger()));
            };
        } else {
            // The pointer has no initializer of its own, so this branch has to set it.
            Calc = nullptr;
        }
    }
};
