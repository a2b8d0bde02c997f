#include "SClientDataSet.h"

SClientDataSet::SClientDataSet(TComponent* AOwner) : TClientDataSet(AOwner)
{
    FSQL.OnChange = [this] {
        QString text;
        for (int i = 0; i < FSQL.Count(); ++i)
            text += FSQL[i] + QStringLiteral("\r\n");
        CommandText = text;
    };
}

void SClientDataSet::SetStatement(const QStringList& lines)
{
    FSQL.SetStrings(lines);
    FSQL.OnChange();
}
