// Users and password hashes.
#pragma once
#include "brevalo_server_export.h"
#include "platform/db/ServerRegistry.h"
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <future>

namespace Brevalo {

// Slow salted hashes (PBKDF2-HMAC-SHA256); the stored text names its own iteration count.
inline constexpr int kPasswordIterations = 210000;
QString HashPassword(const QString& password, int iterations = kPasswordIterations);
bool VerifyPassword(const QString& password, const QString& stored);

// A password check under way: the derivation runs on a thread of its own while the caller goes
// on with what does not need the answer. Matches() waits for it.
class TPasswordCheck {
public:
    TPasswordCheck() = default;
    TPasswordCheck(const QString& password, const QString& stored);
    bool Matches();

private:
    std::future<QByteArray> FDerived;
    QByteArray FStoredHash;
};

struct TUserRecord {
    QString UserCode;  // at most 8 characters: it goes into the audit stamp
    QString Name;
    int CompanyCode = 0;
    QString UserType;
};

// Adds or replaces a user of an embedded database; the password is kept only as its hash.
BREVALO_SERVER_EXPORT void AddUser(QSqlDatabase db, const TUserRecord& user, const QString& password,
                                   int iterations = kPasswordIterations);

// Embedded databases: checks the user against the users table. The message is the same for an
// unknown user and a wrong password.
TServerSession CheckSqliteLogin(QSqlDatabase db, const QString& user, const QString& password);
// The same check in two steps: the user is read and the derivation started, then its answer
// is taken (or the refusal raised).
struct TSqliteLogin {
    TServerSession Session;
    bool Known = false;
    TPasswordCheck Check;
};
TSqliteLogin BeginSqliteLogin(QSqlDatabase db, const QString& user, const QString& password);
TServerSession FinishSqliteLogin(TSqliteLogin& login);
// PostgreSQL has already checked the login; the users table only adds company and type.
TServerSession SessionForUser(QSqlDatabase db, const QString& user);

BREVALO_SERVER_EXPORT QString WrongLoginMessage();

}  // namespace Brevalo
