#pragma once
#include "sysutils/DateUtils.h"
#include <QString>
#include <QStringList>

namespace Brevalo {

enum class TSqlEngine { SQLite, PostgreSQL };

// A client statement as the providers run it: named parameters (":P_COD_GRUN") turned into
// positional ones, comments dropped, one trailing semicolon and the line breaks at the end allowed.
struct TParsedStatement {
    QString Text;              // with '?' placeholders, ready for the driver
    QStringList ParamNames;    // one per placeholder, in order; a name may repeat
    QString FirstKeyword;      // upper case; "(" before it skipped
    bool SingleStatement = true;
    bool HasUnnamedPlaceholder = false;
};

TParsedStatement ParseStatement(const QString& sql, TSqlEngine engine);

// Timestamps travel as "yyyy-MM-dd HH:mm:ss.zzz" so that both engines keep milliseconds.
QString DateTimeToSqlText(TDateTime dt);
bool SqlTextToDateTime(const QString& text, TDateTime& dt);
TDateTime DateAndTimeToDateTime(const QDate& d, const QTime& t);

} // namespace Brevalo
