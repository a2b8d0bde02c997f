// Closing the host: the module is asked first and may keep the window open.
#include "FakeModuleRecord.h"
#include "host/HostWindow.h"
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The fixture's record, through our own reference to the library the host loads.
struct TFake {
    explicit TFake(const char* path) : Path(QString::fromUtf8(path))
    {
        Handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (auto proc =
                Handle ? reinterpret_cast<TFakeModuleRecordProc>(dlsym(Handle, FakeModuleRecordName)) : nullptr) {
            Record = proc();
            *Record = TFakeModuleRecord{};
        }
    }
    ~TFake()
    {
        if (Handle)
            dlclose(Handle);
    }
    QString Path;
    void* Handle = nullptr;
    TFakeModuleRecord* Record = nullptr;
};

void Open(THostWindow& w, const QString& path)
{
    ASSERT_TRUE(w.Host().Load(path));
    QString password = QStringLiteral("x");
    THostValues v;
    v.Protocolo = QStringLiteral("sqlite");
    v.Usuario = QStringLiteral("DEMO");
    ASSERT_TRUE(w.Host().Open(v, password)) << w.Host().Errors().join(u'\n').toStdString();
    w.show();
}

}  // namespace

TEST(HostClose, TheModuleIsAskedAndMayKeepTheWindowOpen)
{
    TFake fake(NMPASAL_FAKE_MODULE);
    ASSERT_TRUE(fake.Record);
    THostWindow w;
    Open(w, fake.Path);
    ASSERT_TRUE(w.Host().Library().Exports().KOpCloseQuery);

    // The user stays (Cancelar, or a refused save): nothing is unloaded, by the window or by Salir.
    fake.Record->CloseQueryAnswer = 0;
    EXPECT_FALSE(w.close());
    w.QuitAction()->trigger();
    EXPECT_EQ(fake.Record->CloseQueryCalls, 2);
    EXPECT_EQ(fake.Record->UnloadCalls, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Host().IsOpen());

    fake.Record->CloseQueryAnswer = 1;
    w.QuitAction()->trigger();
    EXPECT_EQ(fake.Record->CloseQueryCalls, 3);
    EXPECT_EQ(fake.Record->UnloadCalls, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Host().IsOpen());
}

TEST(HostClose, AModuleWithoutTheQuestionIsUnloadedAsBefore)
{
    TFake fake(NMPASAL_FAKE_MODULE_BARE);
    ASSERT_TRUE(fake.Record);
    THostWindow w;
    Open(w, fake.Path);
    EXPECT_FALSE(w.Host().Library().Exports().KOpCloseQuery);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(fake.Record->UnloadCalls, 1);
}
