// The registry of application-server classes, the login values and a server session.
#pragma once
#include "platform_export.h"
#include "platform/db/Provider.h"
#include "platform/sysutils/Exception.h"
#include "platform/variants/Variant.h"
#include <functional>
#include <memory>

// What a connection hands to the application server when it opens it.
struct TServerLogin {
    QString Protocol;  // "sqlite" or "postgresql"
    QString Alias;     // database file (sqlite) or database name (postgresql)
    QString Server;    // host[:port] (postgresql)
    QString User;
    QString Password;
};

// The server refused the user or the password (not the database): callers may ask again.
NMPASAL_EXCEPTION(ELoginRefused, EDatabaseError)

// What the server tells of the user once the login is checked.
struct TServerSession {
    QString UserCode;
    QString CompanyCode;
    QString UserType;
};

// An opened application server: providers plus late-bound methods by name.
class PLATFORM_EXPORT IApplicationServer : public IAppServer, public IDispatch {
public:
    virtual const TServerSession& Session() const = 0;
};

using TServerFactory = std::function<std::shared_ptr<IApplicationServer>(const TServerLogin&)>;

// A server whose opening has begun: what needs no waiting is done and the slow rest (a password's
// derivation) runs meanwhile. Finish waits for it and hands over the server, or raises what the
// opening met, as opening it at once would have.
class PLATFORM_EXPORT TServerOpening {
public:
    virtual ~TServerOpening();
    virtual std::shared_ptr<IApplicationServer> Finish() = 0;
};

// Begins an opening; null when the class has nothing to do ahead (Finish then opens it whole).
using TServerStarter = std::function<std::unique_ptr<TServerOpening>(const TServerLogin&)>;

// Application-server classes by programmatic name and class id, as a system registry keeps them.
class PLATFORM_EXPORT TServerRegistry {
public:
    static void Register(const QString& progId, const QString& classId, TServerFactory factory,
                         TServerStarter starter = {});
    static void Unregister(const QString& progId, const QString& classId);
    // Both names must match one registered class; otherwise a clear error names them.
    static std::shared_ptr<IApplicationServer> Create(const QString& progId, const QString& classId,
                                                      const TServerLogin& login);
    // Create in two steps. Begin never raises: whatever it meets, Finish raises where Create would.
    static std::unique_ptr<TServerOpening> Begin(const QString& progId, const QString& classId,
                                                 const TServerLogin& login);
    static bool IsRegistered(const QString& progId, const QString& classId);
};
