// The query-by-example button and its dataset go in any order, in one owner or in two.
#include "suite/KSDBQbe.h"
#include "suite/SClientDataSet.h"
#include "platform/ui/Forms.h"
#include <gtest/gtest.h>

namespace {

// Destroys a query button and the dataset it points to in different orders, to check that neither
// is left using the other once it is gone. NewLoadedDataset fills its dataset from a packet in
// memory, so Inicializar has a statement and fields to work with and no server is needed. One test
// lets a form free both; the other gives the dataset an owner of its own.
SClientDataSet* NewLoadedDataset(TComponent* owner)
{
    auto* ds = new SClientDataSet(owner);
    ds->CommandText = QStringLiteral("SELECT COD_GRUN, NOM_GRUN FROM NM_GRUNO");
    TDataPacket p({{QStringLiteral("COD_GRUN"), ftSmallint}, {QStringLiteral("NOM_GRUN"), ftString, 40}});
    p.AppendValues({Variant(int16_t(1)), Variant(QStringLiteral("Administración"))});
    ds->LoadFromPacket(std::move(p));
    return ds;
}

}  // namespace

TEST(QbeLifetime, FormFreesButtonAndDatasetInEitherCreationOrder)
{
    for (bool buttonFirst : {true, false}) {
        SCOPED_TRACE(buttonFirst ? "botón primero" : "datos primero");
        auto* form = new TForm(nullptr);
        TKSDBQbe* qbe = nullptr;
        SClientDataSet* ds = nullptr;
        if (buttonFirst) {
            qbe = new TKSDBQbe(form);
            ds = NewLoadedDataset(form);
        } else {
            ds = NewLoadedDataset(form);
            qbe = new TKSDBQbe(form);
        }
        qbe->SetDataset(ds);
        qbe->Inicializar(false);
        EXPECT_EQ(qbe->SQLBase(), ds->CommandText);
        delete form;
    }
}

TEST(QbeLifetime, DatasetOfAnotherOwnerGoesFirstOrLast)
{
    for (bool datasetFirst : {true, false}) {
        SCOPED_TRACE(datasetFirst ? "módulo de datos primero" : "forma primero");
        auto* dataModule = new TComponent;
        auto* form = new TForm(nullptr);
        auto* qbe = new TKSDBQbe(form);
        qbe->SetDataset(NewLoadedDataset(dataModule));
        qbe->Inicializar(false);
        if (datasetFirst) {
            delete dataModule;
            // The button must have let go of the dataset by now, or deleting the form would work
            // on a freed object.
            EXPECT_EQ(qbe->Dataset(), nullptr);
            delete form;
        } else {
            delete form;
            delete dataModule;
        }
    }
}
