// The data module with its maintenance form, created as the module creates them, over the real
// server on both engines; every fetch the server answers is written down.
#pragma once
#include "fixtures/ServerFixture.h"
#include "fixtures/HostValues.h"
#include "data/DNmPasal.h"
#include "form/UNmPasal.h"
#include "suite/Globals.h"
#include "sysutils/DateUtils.h"
#include "ui/Dialogs.h"
#include <QDate>
#include <gtest/gtest.h>

class TModuleTest : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        SeedCompanies(TCompanies::Both);
        TRecordingServer::Register();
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
    // Group, site and novelty date, which every record needs, get defaults unless given (a new
    // date each time, as the unique key wants); the codes it names are made when missing.
    int InsertPlain(const QString& extraColumns = QString(), const QString& extraValues = QString())
    {
        QStringList cols = extraColumns.isEmpty() ? QStringList() : extraColumns.split(u',');
        QStringList vals = SplitValues(extraValues);
        for (QString& c : cols)
            c = c.trimmed().toUpper();
        const int n = Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt();
        const std::pair<QString, QString> defaults[] = {
            {QStringLiteral("COD_GRUN"), QStringLiteral("2")}, {QStringLiteral("COD_SEDE"), QStringLiteral("3")},
            {QStringLiteral("FEC_NOVE"), QStringLiteral("'%1'").arg(QDate(2020, 1, 1).addDays(n).toString(u"yyyy-MM-dd 00:00:00.000"))}};
        for (const auto& [c, v] : defaults)
            if (!cols.contains(c)) {
                cols << c;
                vals << v;
            }
        const auto valueOf = [&](const char* c) { return vals.value(cols.indexOf(QString::fromLatin1(c))); };
        EnsureCodes(1, valueOf("COD_GRUN").toInt(), valueOf("COD_SEDE").toInt(), QStringLiteral("NOCTUR"), 110);
        if (cols.contains(u"COD_MODD"_qs) && valueOf("COD_MODD") != u"NULL")
            Exec(QStringLiteral("INSERT INTO NM_MODDI (COD_EMPR, COD_MODD) SELECT 1, %1 WHERE NOT EXISTS "
                                "(SELECT 1 FROM NM_MODDI WHERE COD_EMPR = 1 AND COD_MODD = %1)").arg(valueOf("COD_MODD")));
        if (cols.contains(u"COD_CONC"_qs) && valueOf("COD_CONC") != u"NULL")
            EnsureCodes(1, valueOf("COD_GRUN").toInt(), valueOf("COD_SEDE").toInt(), QStringLiteral("NOCTUR"), valueOf("COD_CONC").toInt());
        Exec(QStringLiteral("INSERT INTO NM_PASAL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, VAL_SREM, VAL_SRFA, VAL_NOVE, %1)"
                            " VALUES ('ANA', '2021-01-28 10:11:12.345', 'A', 1, 'A', 'A', 'N', %2)")
                 .arg(cols.join(u", "), vals.join(u", ")));
        return Scalar(QStringLiteral("SELECT MAX(IDE_PASA) FROM NM_PASAL")).toInt();
    }

    // Values of a VALUES list, split at the commas outside quotes.
    static QStringList SplitValues(const QString& values)
    {
        QStringList out;
        QString cur;
        bool quoted = false;
        for (QChar ch : values) {
            if (ch == u'\'')
                quoted = !quoted;
            if (ch == u',' && !quoted) {
                out << cur.trimmed();
                cur.clear();
            } else {
                cur += ch;
            }
        }
        if (!cur.trimmed().isEmpty())
            out << cur.trimmed();
        return out;
    }

    // The group, site and novelty date every stored record needs (n tells the dates apart).
    void GiveKey(int n = 0)
    {
        DtmNmPasal->QryNmPasalCOD_GRUN->SetAsInteger(2);
        DtmNmPasal->QryNmPasalCOD_SEDE->SetAsInteger(3);
        DtmNmPasal->QryNmPasalFEC_NOVE->SetAsDateTime(EncodeDate(2024, 1 + n / 28, 1 + n % 28));
    }

    TDtmNmPasal& D() { return *DtmNmPasal; }
    TFrmNmPasal& F() { return *FrmNmPasal; }

    TMessageRecorder FMessages;
    IMessagePresenter* FOldPresenter = nullptr;
};
