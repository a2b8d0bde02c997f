// The suite's client dataset: its statement as lines and as command text.
#include "suite/SClientDataSet.h"
#include "platform/ui/Dialogs.h"

SClientDataSet::SClientDataSet(TComponent* AOwner) : TClientDataSet(AOwner)
{
    FSQL.OnChange = [this] {
        QString text;
        for (int i = 0; i < FSQL.Count(); ++i)
            text += FSQL[i] + QStringLiteral("\r\n");
        CommandText = text;
    };
    // The clerk hears when a save that was cut off had been stored after all.
    OnApplyNotice = [](TClientDataSet*, const QString& text) { ShowMessage(text); };
}

void SClientDataSet::SetStatement(const QStringList& lines)
{
    FSQL.SetStrings(lines);
    FSQL.OnChange();
}

TCustomRemoteServer* ServidorDelControl(TDataSet* ds, const QString& control)
{
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    if (!cds || !cds->RemoteServer())
        throw EInvalidOperation(
            QStringLiteral("%1 no tiene conexión con el servidor: su conjunto de datos no tiene RemoteServer")
                .arg(control));
    return cds->RemoteServer();
}
