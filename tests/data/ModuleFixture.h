// The data module with its maintenance form, created as the module creates them, over the real
// server on both engines; every fetch the server answers is written down.
#pragma once
#include "ServerFixture.h"
#include "fixtures/HostValues.h"
#include "data/DNmPasal.h"
#include "form/UNmPasal.h"
#include "suite/Globals.h"
#include "ui/Dialogs.h"
#include <gtest/gtest.h>

// The real server, with the provider and the parameters of every fetch kept in order.
class TCountingServer : public IApplicationServer {
public:
    struct TFetch {
        QString Provider;
        TParams Params;
    };
    static inline std::vector<TFetch> Fetches;

    explicit TCountingServer(const TServerLogin& login) : FReal(CreateBrevaloServer(login)) {}
    const TServerSession& Session() const override { return FReal->Session(); }
    QStringList AS_GetProviderNames() override { return FReal->AS_GetProviderNames(); }
    TDataPacket AS_GetRecords(const QString& p, const QString& c, const TParams& prm) override
    {
        Fetches.push_back({p, prm});
        return FReal->AS_GetRecords(p, c, prm);
    }
    TApplyResult AS_ApplyUpdates(const QString& p, const TDelta& d) override { return FReal->AS_ApplyUpdates(p, d); }
    Variant Invoke(const QString& method, std::vector<TDispArg>& args) override { return FReal->Invoke(method, args); }

    // Fetches of the seven lookup providers, the parameter dataset's own left out.
    static std::vector<TFetch> Lookups()
    {
        std::vector<TFetch> r;
        for (const TFetch& f : Fetches)
            if (f.Provider != u"DtsPNmPasal" && f.Provider != u"DtsPGnEmpre")
                r.push_back(f);
        return r;
    }
    static QStringList LookupProviders()
    {
        QStringList r;
        for (const TFetch& f : Lookups())
            r << f.Provider;
        return r;
    }

private:
    std::shared_ptr<IApplicationServer> FReal;
};

class TModuleTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        SeedLookups();
        Exec(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR) VALUES "
                            "(1, 'ADV', 'Alimentos del Valle S.A.', '890.123.456-7', 169), "
                            "(2, 'TAN', 'Textiles Andinos Ltda.', '900.555.111-2', 169)"));
        TCountingServer::Fetches.clear();
        const QString name = QString::fromUtf16(kBrevaloServerName), guid = QString::fromUtf16(kBrevaloServerGUID);
        TServerRegistry::Unregister(name, guid);
        TServerRegistry::Register(name, guid, [](const TServerLogin& l) { return std::make_shared<TCountingServer>(l); });
        SetHostValues(Login(), QStringLiteral("1"));
        FOldPresenter = SetMessagePresenter(&FMessages);
    }

    void TearDown() override
    {
        delete FrmNmPasal;
        delete DtmNmPasal;
        DtmNmPasal = nullptr;
        SetMessagePresenter(FOldPresenter);
        const QString name = QString::fromUtf16(kBrevaloServerName), guid = QString::fromUtf16(kBrevaloServerGUID);
        TServerRegistry::Unregister(name, guid);
        RegisterBrevaloServer();
        TServerTest::TearDown();
    }

    // Data module first, then the form, whose creation connects and opens the company's records.
    void Create()
    {
        Application->CreateForm(DtmNmPasal);
        Application->CreateForm(FrmNmPasal);
        ASSERT_TRUE(DtmNmPasal->QryNmPasal->Active());
    }

    // One parameter row of company 1 with both residence checks off, so that it posts as it is.
    int InsertPlain(const QString& extraColumns = QString(), const QString& extraValues = QString())
    {
        Exec(QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, VAL_SREM, VAL_SRFA, VAL_NOVE%1)"
                            " VALUES ('ANA', '2021-01-28 10:11:12.345', 'A', 1, 'A', 'A', 'N'%2)")
                 .arg(extraColumns.isEmpty() ? QString() : QStringLiteral(", ") + extraColumns,
                      extraValues.isEmpty() ? QString() : QStringLiteral(", ") + extraValues));
        return Scalar(QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")).toInt();
    }

    TDtmNmPasal& D() { return *DtmNmPasal; }
    TFrmNmPasal& F() { return *FrmNmPasal; }

    TMessageRecorder FMessages;
    IMessagePresenter* FOldPresenter = nullptr;
};
