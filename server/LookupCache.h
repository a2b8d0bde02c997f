// The lookup cache of one connection, emptied on the engine's change signal.
#pragma once
#include "brevalo_server_export.h"
#include "server/SqlText.h"
#include "platform/db/DataPacket.h"
#include <QHash>
#include <QSet>
#include <QVariant>
#include <functional>
#include <vector>

namespace Brevalo {

// Answers of the lookup providers' point queries on one connection, by provider, statement and
// parameter values (so companies never mix). Whoever keeps it empties it whenever the engine's
// change signal says a lookup table may have changed; it holds only answers that a guarded read
// returned.
class TLookupCache {
public:
    // The providers whose answers may be kept: the names behind the codes.
    static bool IsLookupProvider(const QString& provider);
    // "SELECT columns FROM table [WHERE column = value AND ...]" over one lookup table, with
    // nothing else in it (no functions, no other tables, no words of the engine's own): its answer
    // depends on that table's rows and the values alone. columnsOf gives a table's columns, upper case.
    static BREVALO_SERVER_EXPORT bool
    IsPointQuery(const TParsedStatement& parsed, const std::function<const QSet<QString>&(const QString&)>& columnsOf);
    // A prefix for one prepared statement's keys, standing for its provider and text: a few
    // characters to hash on every lookup instead of the whole statement, and never given to
    // another statement of the process (a statement prepared again after a lost session gets a
    // new one, so the answers kept for the old one are never read).
    static BREVALO_SERVER_EXPORT QString StatementPrefix();
    // A statement's prefix and the parameter values, each with its type.
    static BREVALO_SERVER_EXPORT QString Key(const QString& prefix, const std::vector<QVariant>& values);

    const TDataPacket* Find(const QString& key) const;
    void Store(const QString& key, const TDataPacket& packet);
    void Clear() { FAnswers.clear(); }
    int Count() const { return int(FAnswers.size()); }

private:
    QHash<QString, TDataPacket> FAnswers;
};

}  // namespace Brevalo
