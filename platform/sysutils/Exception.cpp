// Raising the common errors: an abort and a database error.
#include "platform/sysutils/Exception.h"

void Abort() { throw EAbort(QStringLiteral("Operación cancelada")); }

void DatabaseError(const QString& message) { throw EDatabaseError(message); }
