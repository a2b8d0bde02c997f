#include "DNmPasal.h"

TDtmNmPasal* DtmNmPasal = nullptr;

TDtmNmPasal::TDtmNmPasal(TComponent* AOwner) : TDataModule(AOwner)
{
    SetName(UniqueName(Owner(), QStringLiteral("DtmNmPasal")));
    CreateComponents();
}

TDtmNmPasal::~TDtmNmPasal()
{
    // Datasets close before their fields go (fields were created after them).
    for (SClientDataSet* ds : DataSets()) {
        try {
            ds->Cancel();
            ds->Close();
        } catch (...) {
        }
    }
}

std::vector<SClientDataSet*> TDtmNmPasal::DataSets() const
{
    return {QryNmPasal, QryNmGruno, QryNmSedes, QryNmModdi, QryNmConce, QryGnPais, QryGnDpto, QryGnMpio};
}

void TDtmNmPasal::ResolveFormReferences(TCustomRemoteServer* connection, TDataSet* companies)
{
    for (SClientDataSet* ds : DataSets())
        ds->SetRemoteServer(connection);
    QryNmPasalDtfNmbEmpresa->SetLookupDataSet(companies);
}
