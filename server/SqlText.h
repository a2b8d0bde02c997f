// A client statement as the server runs it, and the engine it is written for.
#pragma once
#include "brevalo_server_export.h"
#include "server/SqlDialect.h"
#include "platform/sysutils/DateUtils.h"
#include <QString>
#include <QStringList>
#include <vector>

namespace Brevalo {

// A client statement as the providers run it: named parameters (":P_COD_GRUN") turned into
// positional ones, comments dropped, one trailing semicolon and the line breaks at the end allowed.
struct TParsedStatement {
    QString Text;                           // with '?' placeholders, ready for the driver
    QStringList ParamNames;                 // one per placeholder, in order; a name may repeat
    std::vector<qsizetype> Markers;         // where Text holds each of those placeholders
    std::vector<qsizetype> UnnamedMarkers;  // where it holds a '?' of the server's own statements
    QString FirstKeyword;                   // upper case; "(" before it skipped
    bool SingleStatement = true;
    bool HasUnnamedPlaceholder = false;
};

BREVALO_SERVER_EXPORT TParsedStatement ParseStatement(const QString& sql, const TSqlDialect& dialect);
// The text for libpq, whose placeholders are numbered ($1, $2, ...), in UTF-8: the named ones, or
// the unnamed ones of a statement of the server's own.
BREVALO_SERVER_EXPORT QByteArray NumberedPlaceholderText(const TParsedStatement& parsed, bool unnamed = false);

// Timestamps travel as "yyyy-MM-dd HH:mm:ss.zzz" so that both engines keep milliseconds.
BREVALO_SERVER_EXPORT QString DateTimeToSqlText(TDateTime dt);
BREVALO_SERVER_EXPORT bool SqlTextToDateTime(const QString& text, TDateTime& dt);
// The stored form only ("yyyy-MM-dd[ HH:mm:ss[.z...]]", ASCII), without building dates; false for
// anything else, which SqlTextToDateTime then reads.
BREVALO_SERVER_EXPORT bool StoredTextToDateTime(const char* text, qsizetype size, TDateTime& dt);
BREVALO_SERVER_EXPORT TDateTime DateAndTimeToDateTime(const QDate& d, const QTime& t);
// A day counted from 1899-12-30 and the milliseconds into it (0 to a day), as the classic
// encoding holds them: the fraction is the time of day on either side of the epoch.
TDateTime DayAndMsToDateTime(qint64 day, qint64 msOfDay);

}  // namespace Brevalo
