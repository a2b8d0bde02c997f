// Tests of the dataset log and the history.
#include "suite/KDatasetLog.h"
#include "platform/db/ClientDataSet.h"
#include <gtest/gtest.h>

namespace {

// Runs a dataset log over a three-record client dataset, with COD 10, 20 and 30, and checks which
// changes it records and at which record number. SetUp fills the dataset before attaching the log,
// so the seeding posts leave no entries. The tests then drive Ds and read the log back, mostly as
// the kind and RecNo pairs that Kinds() builds. Events is filled by handlers set before the log is
// attached, so it shows whether they still run beside it.
struct KDatasetLogTest : public ::testing::Test {
    TComponent Owner;
    TClientDataSet* Ds = nullptr;
    TKDatasetLog* Log = nullptr;
    QStringList Events;

    void SetUp() override
    {
        Ds = new TClientDataSet(&Owner);
        Ds->AddFieldDef(QStringLiteral("COD"), ftInteger);
        Ds->AddFieldDef(QStringLiteral("NOM"), ftString, 20);
        Ds->CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            Ds->Append();
            Ds->FieldByName(QStringLiteral("COD"))->SetAsInteger(i * 10);
            Ds->Post();
        }
        // Seeding ends on record 3; the tests count their moves from record 1.
        Ds->First();
        // The module's own handlers: the log must leave them in place and running.
        Ds->AfterPost = [this](TDataSet*) { Events << QStringLiteral("AfterPost"); };
        Ds->BeforeDelete = [this](TDataSet*) { Events << QStringLiteral("BeforeDelete"); };
        Log = new TKDatasetLog(&Owner);
        Log->SetDataSet(Ds);
    }
    TField* Nom() { return Ds->FieldByName(QStringLiteral("NOM")); }
    std::vector<std::pair<TKDatasetLogKind, int>> Kinds() const
    {
        std::vector<std::pair<TKDatasetLogKind, int>> v;
        for (const auto& e : Log->Entries())
            v.emplace_back(e.Tipo, e.RecNo);
        return v;
    }
};

using K = std::vector<std::pair<TKDatasetLogKind, int>>;

}  // namespace

TEST_F(KDatasetLogTest, LogsPostsAndDeletionsAndNothingElse)
{
    const QDateTime start = QDateTime::currentDateTime();
    Ds->Next();  // record 2
    Ds->Edit();
    Nom()->SetAsString(QStringLiteral("editado"));
    Ds->Post();
    Ds->Edit();
    Nom()->SetAsString(QStringLiteral("se cancela"));
    Ds->Cancel();
    Ds->Insert();
    Ds->Cancel();
    Ds->Last();
    Ds->Append();
    Ds->FieldByName(QStringLiteral("COD"))->SetAsInteger(40);
    Ds->Post();  // record 4
    Ds->First();
    Ds->Edit();
    Nom()->SetAsString(QStringLiteral("al moverse"));
    Ds->Next();  // moving off posts it
    Ds->Edit();
    Ds->Prior();  // an untouched edit is cancelled on moving off
    Ds->SetRecNo(3);
    Ds->Delete();
    // Entries follow the order of the changes, not of the records: the edit of 2, the append as 4,
    // the edit of 1 posted by Next, the deletion of 3. The three cancelled edits and inserts leave
    // nothing.
    EXPECT_EQ(Kinds(), (K{{lkModificado, 2}, {lkInsertado, 4}, {lkModificado, 1}, {lkBorrado, 3}}));
    EXPECT_TRUE(Log->Entries().front().Posted());
    EXPECT_FALSE(Log->Entries().back().Posted());
    EXPECT_GE(Log->Entries().front().Hora, start);
    // The dataset did exactly what it would have done alone.
    EXPECT_EQ(Events,
              (QStringList{QStringLiteral("AfterPost"), QStringLiteral("AfterPost"), QStringLiteral("AfterPost"),
                           QStringLiteral("BeforeDelete")}));
    // Three records, plus one appended, less one deleted.
    EXPECT_EQ(Ds->RecordCount(), 3);
    EXPECT_TRUE(Ds->AfterPost && Ds->BeforeDelete);
}

TEST_F(KDatasetLogTest, ARefusedPostIsNotLoggedEvenWhenCancelledLater)
{
    // Throwing here stops the post before it happens, so the record stays in edit and each attempt
    // needs its own Cancel.
    Ds->BeforePost = [](TDataSet*) { throw EDatabaseError(QStringLiteral("rechazado")); };
    Ds->Edit();
    Nom()->SetAsString(QStringLiteral("x"));
    EXPECT_THROW(Ds->Post(), EDatabaseError);
    Ds->Cancel();
    Ds->Insert();
    Ds->FieldByName(QStringLiteral("COD"))->SetAsInteger(99);
    EXPECT_THROW(Ds->Post(), EDatabaseError);
    Ds->Cancel();
    EXPECT_EQ(Log->Count(), 0);
    EXPECT_EQ(Ds->RecordCount(), 3);
}

TEST_F(KDatasetLogTest, FollowsTheDataSetItIsGivenAndForgetsOneThatGoes)
{
    auto* other = new TClientDataSet(&Owner);
    other->AddFieldDef(QStringLiteral("COD"), ftInteger);
    other->CreateDataSet();
    other->Append();
    other->FieldByName(QStringLiteral("COD"))->SetAsInteger(1);
    other->Post();
    Log->SetDataSet(other);
    // The log now follows the other dataset, so a deletion in the first must add no entry.
    Ds->Delete();
    EXPECT_EQ(Log->Count(), 0);
    other->Delete();
    EXPECT_EQ(Kinds(), (K{{lkBorrado, 1}}));
    // The log outlives this dataset and must drop its pointer; Clear and Count have to work with
    // none attached.
    delete other;
    EXPECT_EQ(Log->DataSet(), nullptr);
    Log->Clear();
    EXPECT_EQ(Log->Count(), 0);
}
