// The registry of application-server classes by name and class id, and their factories.
#include "platform/db/ServerRegistry.h"
#include <QMutex>
#include <QMutexLocker>
#include <vector>

namespace {

// Both names are kept as registered, merely trimmed; case and braces are evened out at each
// comparison. Starter may be empty, Factory may not.
struct TServerClass {
    QString ProgId;
    QString ClassId;
    TServerFactory Factory;
    TServerStarter Starter;
};

// Class ids compare as the registry does: case-insensitive, braces optional.
QString NormalClassId(const QString& id)
{
    // " {ab-1} " becomes "AB-1". Braces go as a pair or not at all, and "{}" comes out empty,
    // which Register then refuses.
    QString s = id.trimmed().toUpper();
    if (s.startsWith(u'{') && s.endsWith(u'}'))
        s = s.mid(1, s.size() - 2);
    return s;
}

struct TRegistryData {
    // Guards Classes; each function below takes it before touching the list.
    QMutex Lock;
    std::vector<TServerClass> Classes;
};

// Built on first use, so servers that register during static initialisation of their own
// library find it ready whatever the load order.
TRegistryData& Data()
{
    static TRegistryData data;
    return data;
}

bool SameProgId(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

}  // namespace

TServerOpening::~TServerOpening() = default;

void TServerRegistry::Register(const QString& progId, const QString& classId, TServerFactory factory,
                               TServerStarter starter)
{
    // Checked before the lock is taken. Because an empty factory never gets in, Create can read an
    // empty factory as "no match".
    if (progId.trimmed().isEmpty() || NormalClassId(classId).isEmpty() || !factory)
        throw EComponentError(
            QStringLiteral("No se puede registrar un servidor sin nombre, sin identificador de clase o sin fábrica"));
    auto& d = Data();
    QMutexLocker lock(&d.Lock);
    // Registering a known pair again replaces its factory and its starter in place, and a call
    // without a starter clears the old one. This keeps at most one entry per pair, while the same
    // name under another class id gets an entry of its own.
    for (auto& c : d.Classes) {
        if (SameProgId(c.ProgId, progId) && NormalClassId(c.ClassId) == NormalClassId(classId)) {
            c.Factory = std::move(factory);
            c.Starter = std::move(starter);
            return;
        }
    }
    d.Classes.push_back(TServerClass{progId.trimmed(), classId.trimmed(), std::move(factory), std::move(starter)});
}

void TServerRegistry::Unregister(const QString& progId, const QString& classId)
{
    auto& d = Data();
    QMutexLocker lock(&d.Lock);
    // An unknown pair is no error. A Create that has already copied the factory still runs to its
    // end.
    std::erase_if(d.Classes, [&](const TServerClass& c) {
        return SameProgId(c.ProgId, progId) && NormalClassId(c.ClassId) == NormalClassId(classId);
    });
}

bool TServerRegistry::IsRegistered(const QString& progId, const QString& classId)
{
    auto& d = Data();
    QMutexLocker lock(&d.Lock);
    for (const auto& c : d.Classes)
        if (SameProgId(c.ProgId, progId) && NormalClassId(c.ClassId) == NormalClassId(classId))
            return true;
    return false;
}

std::shared_ptr<IApplicationServer> TServerRegistry::Create(const QString& progId, const QString& classId,
                                                            const TServerLogin& login)
{
    // A copy, so it stays callable after the lock is released even if the class is unregistered or
    // replaced meanwhile.
    TServerFactory factory;
    bool nameKnown = false;
    {
        auto& d = Data();
        QMutexLocker lock(&d.Lock);
        for (const auto& c : d.Classes) {
            if (!SameProgId(c.ProgId, progId))
                continue;
            // Remembers that the name matched even when the class id did not, which decides
            // between the two errors below.
            nameKnown = true;
            if (NormalClassId(c.ClassId) == NormalClassId(classId)) {
                factory = c.Factory;
                break;
            }
        }
    }
    if (!factory) {
        if (nameKnown)
            throw EOleError(
                QStringLiteral("El identificador de clase %1 no corresponde al servidor de aplicaciones «%2»")
                    .arg(classId, progId));
        throw EOleError(
            QStringLiteral("El servidor de aplicaciones «%1» (%2) no está registrado").arg(progId, classId));
    }
    // The factory runs outside the lock: opening a server connects to its database.
    auto server = factory(login);
    if (!server)
        throw EOleError(QStringLiteral("El servidor de aplicaciones «%1» no se pudo crear").arg(progId));
    return server;
}

namespace {

// An opening with nothing begun: Finish opens the server whole.
class TWholeOpening : public TServerOpening {
public:
    // Keeps its own copies: the caller's strings and login may be gone by the time Finish runs.
    TWholeOpening(QString progId, QString classId, TServerLogin login)
        : FProgId(std::move(progId)), FClassId(std::move(classId)), FLogin(std::move(login))
    {}
    std::shared_ptr<IApplicationServer> Finish() override { return TServerRegistry::Create(FProgId, FClassId, FLogin); }

private:
    QString FProgId, FClassId;
    TServerLogin FLogin;
};

// What the beginning met, told when the server is asked for.
class TFailedOpening : public TServerOpening {
public:
    explicit TFailedOpening(std::exception_ptr e) : FError(std::move(e)) {}
    std::shared_ptr<IApplicationServer> Finish() override { std::rethrow_exception(FError); }

private:
    std::exception_ptr FError;
};

}  // namespace

std::unique_ptr<TServerOpening> TServerRegistry::Begin(const QString& progId, const QString& classId,
                                                       const TServerLogin& login)
{
    // Copied under the lock and called outside it, as Create does with the factory. An unknown
    // pair leaves it empty and ends in TWholeOpening, whose Finish raises Create's error.
    TServerStarter starter;
    {
        auto& d = Data();
        QMutexLocker lock(&d.Lock);
        for (const auto& c : d.Classes)
            if (SameProgId(c.ProgId, progId) && NormalClassId(c.ClassId) == NormalClassId(classId))
                starter = c.Starter;
    }
    if (starter) {
        try {
            // A null opening is no failure: control falls through to TWholeOpening at the end.
            if (auto opening = starter(login))
                return opening;
        } catch (...) {
            // current_exception keeps the original exception with its type, so a handler for
            // ELoginRefused around Finish still matches.
            return std::make_unique<TFailedOpening>(std::current_exception());
        }
    }
    return std::make_unique<TWholeOpening>(progId, classId, login);
}
