// PostgreSQL: libpq's prepared statements and pipelines, LISTEN/NOTIFY, the server's roles.
#pragma once
#include "server/SqlDialect.h"

namespace Brevalo {

// Gives engine-neutral code its PostgreSQL answers: SQL fragments and yes/no traits, and work on a
// connection passed in as an argument, since the class declares no fields of its own.
// MigrateDatabase shows the order for a schema change: BeginWriteStatement, SchemaLockStatement,
// then each migration's shared statements before its OwnSteps, all of them passed through
// TypeWords.
class TPgDialect final : public TSqlDialect {
public:
    TSqlEngine Engine() const override;
    QString DriverName() const override;
    // Replaces the migrations' type markers such as {TS} and {KEY}. Other braces must survive:
    // version 11's function text contains '{}'.
    QString TypeWords(QString sql) const override;
    const std::vector<const char16_t*>& OwnSteps(const TEngineSteps& steps) const override;
    bool RebuildsForConstraints() const override;
    // PostgreSQL uses an expression index only for a matching expression, and NM_PASAL_DIA is
    // built on CAST(FEC_NOVE AS DATE).
    QString DayOf(const QString& expr) const override;
    bool PgLexer() const override;
    QString ColumnName(const QString& reported) const override;
    QString BeginWriteStatement() const override;
    // Runs inside the write transaction, before the version is read again, so a second migrator
    // skips the steps the first committed. Empty means no lock is taken.
    QString SchemaLockStatement() const override;
    QString InForceStatement() const override;
    // Must define v with an IDE_PASA column, because PasalInForceRowsStatement appends its SELECT
    // to this text.
    QString InForceKeysWith() const override;
    QString InForceListStatement() const override;
    // The history triggers arrive with version 6, so the answer depends on the database's own
    // version.
    bool DatabaseKeepsHistory(int schemaVersion) const override;
    bool DatabaseLinksHistory(int schemaVersion) const override;
    QString KeyValueLockCall(const QString& key) const override;
    QString MatchesOld(const QString& column, bool dateTime) const override;
    QString DiffersFrom(const QString& column) const override;
    QString SameDay(const QString& column) const override;
    bool ForwardOnlyQueries() const override;
    bool DatesAsText() const override;
    bool QtReadsNeedTransaction() const override;
    bool LookupBursts() const override;
    bool ReadsTogether() const override;
    QString ErrorSentence(const TEngineError& e, const TErrorPlace& place) const override;
    bool ShowsDetail(const TEngineError& e) const override;
    QString ErrorFile(const QString& alias) const override;
    QString MissingAliasMessage() const override;
    void CheckLogin(TSqlConnection& conn) const override;
    QString Where(const TSqlConnection& conn) const override;
    void Open(TSqlConnection& conn) const override;
    bool LookupTablesUnchanged(TSqlConnection& conn) const override;
    // PostgreSQL also delivers a listening session's own notifications to it, so its own saves
    // need telling apart from others'.
    bool OthersSavedParameters(TSqlConnection& conn) const override;
    void PrepareRead(TSqlConnection& conn, TSqlStatement& st, const QString& scope) const override;
    void CheckReadOnlyQuery(TSqlConnection& conn, const TParsedStatement& parsed, const QString& scope) const override;
    void NoticeEndedSession(TSqlConnection& conn) const override;
    void Exec(TSqlConnection& conn, const QString& sql) const override;
    void RunBlocking(TSqlConnection& conn, const std::function<void()>& job) const override;
    void BeginTransaction(TSqlConnection& conn, bool write) const override;
    void Commit(TSqlConnection& conn) const override;
    void Rollback(TSqlConnection& conn) const override;
    void PrepareForWriting(TSqlConnection& conn) const override;
    bool SessionCanEnd() const override;
    QString SuiteTablesStatement() const override;
    QString NotSuiteDatabaseMessage(const TSqlConnection& conn) const override;
    void RefineError(const TSqlConnection& conn, TEngineError& e) const override;
    std::function<TServerSession()> BeginLogin(const QSqlDatabase& db, const QString& user,
                                               const QString& password) const override;
    bool LoginDerivesHere() const override;
};

// Unquoted names come back folded to lower case; the suite's names are upper case.
QString PgColumnName(const QString& reported);

}  // namespace Brevalo
