// Users of an embedded database and their salted password hashes.
#include "server/Users.h"
#include "server/EngineErrors.h"
#include "platform/sysutils/Exception.h"
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <future>

namespace Brevalo {

namespace {

// The size of one SHA-256 digest. PBKDF2 repeats all its iterations for each further block, so a
// longer output would cost a multiple of the time.
constexpr int kHashBytes = 32;

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations)
{
    // Hashes the UTF-8 bytes, so the result does not depend on the machine's own encoding.
    const QByteArray key = password.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    // OpenSSL returns 1 for success. out starts uninitialized, so any other answer has to raise
    // before those bytes can be taken for a digest.
    if (PKCS5_PBKDF2_HMAC(key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        throw EDatabaseError(QStringLiteral("No se pudo calcular el resumen de la contraseña"));
    return out;
}

bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    // Constant time: how much of a guess matched must not show in the answer's delay.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// What an unknown user's password is checked against: a stored text of the same iteration count,
// so that the answer costs the one derivation a known user's does. Its digest is no password's
// that anyone knows, and the login is refused anyway.
const QString& UnknownUserHash()
{
    // Built once, on the first call. It has the same shape and lengths as a text from
    // HashPassword, so TPasswordCheck accepts it and really starts a derivation instead of
    // returning early.
    static const QString hash = QStringLiteral("pbkdf2-sha256$%1$%2$%3")
                                    .arg(kPasswordIterations)
                                    .arg(QString::fromLatin1(QByteArray(16, '\x5a').toBase64()),
                                         QString::fromLatin1(QByteArray(kHashBytes, '\0').toBase64()));
    return hash;
}

QString ErrorText(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    // Prefers the engine's own text and falls back on Qt's when the driver gave none.
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

}  // namespace

QString WrongLoginMessage() { return QStringLiteral("Usuario o contraseña incorrectos"); }

QString HashPassword(const QString& password, int iterations)
{
    // TPasswordCheck rejects a count below 1, so a text stored with one could never be matched
    // again.
    if (iterations < 1)
        iterations = 1;
    QByteArray salt(16, Qt::Uninitialized);
    // generate() fills whole 32-bit words: 16 bytes are 4 of them, so the salt's length has to
    // stay a multiple of 4.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(salt.data()),
                                         reinterpret_cast<quint32*>(salt.data() + salt.size()));
    const QByteArray hash = Derive(password, salt, iterations);
    // Base64 never contains $, so splitting on it gives back exactly four parts: name, iterations,
    // salt and digest. The count travels with the text, so hashes made with an earlier count still
    // verify after the default changes.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

TPasswordCheck::TPasswordCheck(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(u'$');
    // On any malformed text the constructor just returns: no derivation starts, FDerived stays
    // without a result, and Matches() answers false.
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    FStoredHash = QByteArray::fromBase64(parts[3].toLatin1());
    // std::async copies its arguments, so the thread does not depend on password or salt outliving
    // this constructor. An exception in Derive is kept in the future and comes out of Matches().
    // Destroying the object early waits for the thread to end.
    FDerived = std::async(std::launch::async, Derive, password, salt, iterations);
}

bool TPasswordCheck::Matches()
{
    // get() empties the future, so only the first call can answer true; later ones land here.
    if (!FDerived.valid())
        return false;
    return SameBytes(FDerived.get(), FStoredHash);
}

bool VerifyPassword(const QString& password, const QString& stored)
{
    return TPasswordCheck(password, stored).Matches();
}

void AddUser(QSqlDatabase db, const TUserRecord& user, const QString& password, int iterations)
{
    // FindUser trims and uppercases the same way, so a user added as « ana » is stored and found
    // as ANA. The limit of 8 applies after trimming.
    const QString code = user.UserCode.trimmed().toUpper();
    if (code.isEmpty() || code.size() > 8)
        throw EDatabaseError(
            QStringLiteral("El código de usuario «%1» debe tener entre 1 y 8 caracteres").arg(user.UserCode));
    if (password.isEmpty())
        throw EDatabaseError(QStringLiteral("La contraseña del usuario «%1» no puede quedar vacía").arg(code));
    // Deleting first makes one call serve to add and to replace; for a new user it removes no row,
    // which is no error.
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM GN_USUAR WHERE COD_USUA = ?"));
    del.addBindValue(code);
    if (!del.exec())
        throw EDatabaseError(QStringLiteral("No se pudo grabar el usuario «%1»: %2").arg(code, ErrorText(del)));
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, COD_EMPR, TIP_USUA, CLA_USUA) VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(code);
    q.addBindValue(user.Name);
    q.addBindValue(user.CompanyCode);
    q.addBindValue(user.UserType);
    q.addBindValue(HashPassword(password, iterations));
    if (!q.exec())
        throw EDatabaseError(QStringLiteral("No se pudo grabar el usuario «%1»: %2").arg(code, ErrorText(q)));
}

namespace {

// withHash: embedded databases keep the password hash; PostgreSQL checks its own logins and its
// clerks may not read that column at all.
bool FindUser(QSqlDatabase& db, const QString& user, TServerSession& s, QString& hash, bool withHash)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(withHash
                  ? QStringLiteral("SELECT COD_USUA, COD_EMPR, TIP_USUA, CLA_USUA FROM GN_USUAR WHERE COD_USUA = ?")
                  : QStringLiteral("SELECT COD_USUA, COD_EMPR, TIP_USUA FROM GN_USUAR WHERE COD_USUA = ?"));
    q.addBindValue(user.trimmed().toUpper());
    // A query that cannot run raises instead of returning false, so a broken or locked database is
    // not reported as a wrong login.
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        const TSqlDialect& dialect = DialectOf(db);
        throw EDatabaseError(
            EngineErrorMessage({&dialect, e.nativeErrorCode(), ErrorText(q)},
                               TErrorPlace{QStringLiteral("la base de datos «%1»").arg(db.databaseName()),
                                           dialect.ErrorFile(db.databaseName()), 5000},
                               QStringLiteral("No se pudo revisar el usuario")));
    }
    // On false, s and hash are left as the caller passed them.
    if (!q.next())
        return false;
    s.UserCode = q.value(0).toString();
    // toInt() would turn a NULL company into 0; the empty text keeps a user without a company
    // apart from one of company 0.
    s.CompanyCode = q.isNull(1) ? QString() : QString::number(q.value(1).toInt());
    s.UserType = q.value(2).toString();
    hash = withHash ? q.value(3).toString() : QString();
    return true;
}

}  // namespace

TSqliteLogin BeginSqliteLogin(QSqlDatabase db, const QString& user, const QString& password)
{
    TSqliteLogin login;
    QString hash;
    // A user stored without a hash is treated as unknown. The session is already filled at this
    // point, before the password is checked, so take it only through FinishSqliteLogin.
    login.Known = FindUser(db, user, login.Session, hash, true) && !hash.isEmpty();
    // An unknown user costs as much as a wrong password, so the delay tells nothing.
    login.Check = TPasswordCheck(password, login.Known ? hash : UnknownUserHash());
    return login;
}

TServerSession FinishSqliteLogin(TSqliteLogin& login)
{
    // Waits for the derivation before looking at Known. Testing Known first would answer an
    // unknown user without the wait and undo the equal cost set up in BeginSqliteLogin.
    const bool ok = login.Check.Matches();
    if (!login.Known || !ok)
        throw ELoginRefused(WrongLoginMessage());
    return login.Session;
}

TServerSession CheckSqliteLogin(QSqlDatabase db, const QString& user, const QString& password)
{
    TSqliteLogin login = BeginSqliteLogin(db, user, password);
    return FinishSqliteLogin(login);
}

TServerSession SessionForUser(QSqlDatabase db, const QString& user)
{
    TServerSession s;
    QString hash;
    if (!FindUser(db, user, s, hash, false)) {
        // Not being in the table is no refusal here, since the engine has already let the user in:
        // the session carries only the code, cut to the 8 characters the audit stamp takes, with
        // no company or type.
        s = TServerSession();
        s.UserCode = user.trimmed().toUpper().left(8);
    }
    return s;
}

}  // namespace Brevalo
