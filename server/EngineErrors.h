// Engine errors turned into the clerk's words, the engine's text kept for the detail line.
#pragma once
#include "server/SqlText.h"
#include "brevalo_server_export.h"
#include <QString>

namespace Brevalo {

// An error as the engine reported it: SQLite's extended result code or PostgreSQL's SQLSTATE,
// and the engine's own text (English, for the detail line only).
struct TEngineError {
    const TSqlDialect* Dialect = nullptr;  // never null
    QString Code;
    QString Text;
};

// What the server knows of where it happened, for the Spanish sentence.
struct TErrorPlace {
    QString Where;     // "la base de datos «x»"
    QString File;      // SQLite: the database file
    int WaitedMs = 0;  // SQLite: how long the engine waited for a lock
};

// The clerk's sentence for an engine error, in Spanish, with the engine's text as a last
// "Detalle:" line. context, when given, goes first ("No se pudo grabar el registro (…)").
BREVALO_SERVER_EXPORT QString EngineErrorMessage(const TEngineError& e, const TErrorPlace& place,
                                                 const QString& context = QString());

// Only the Spanish sentence, without context or detail.
QString EngineErrorSentence(const TEngineError& e, const TErrorPlace& place);

QString DetailLine(const QString& engineText);

// Each engine's wording, for its dialect: SQLite's extended result code, PostgreSQL's SQLSTATE.
QString SqliteSentence(int code, const QString& text, const TErrorPlace& p);
QString PgSentence(const QString& state, const QString& text, const TErrorPlace& p);
// A broken value rule in the clerk's words; empty for any other error.
QString ValueRuleSentence(const QString& state, const QString& text);

// The text of a file that holds no database of the suite.
QString NotTeruvoMessage(const QString& file);

// A provider read that would write, read the credentials or run more than one statement.
QString ReadOnlyRefusedMessage(const QString& provider);

// Connection failures of libpq (they carry no SQLSTATE).
QString PgConnectMessage(const QString& libpqText, const QString& where, const QString& host, int port);

}  // namespace Brevalo
