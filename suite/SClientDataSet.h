// The suite's client dataset.
#pragma once
#include "suite_export.h"
#include "platform/db/ClientDataSet.h"

// The suite's client dataset: the statement kept both as a line list and as the command text.
class SUITE_EXPORT SClientDataSet : public TClientDataSet {
public:
    explicit SClientDataSet(TComponent* AOwner = nullptr);

    // Setting the lines sets the command text: the lines joined by CR LF, one more at the end.
    TStringList& SQL() { return FSQL; }
    const TStringList& SQL() const { return FSQL; }
    void SetStatement(const QStringList& lines);

    int Company = 0;
    bool SAuditFields = false;
    QString SMainTable;

private:
    TStringList FSQL;
};

// The server a suite control reaches through its dataset; control names it ("El botón de notas
// «X»") in the error raised when the dataset has no connection.
SUITE_EXPORT TCustomRemoteServer* ServidorDelControl(TDataSet* ds, const QString& control);
