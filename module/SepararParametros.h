// The host's filter-parameter text split into parameters and the one AND condition.
#pragma once
#include <QString>
#include <QStringList>

// The parameters of a filter-parameter text in order, those that begin with AND set apart: the
// first of them is the condition. Raises on a text longer than kMaxParametros.
struct TParametros {
    QStringList Lista;
    QString CondicionAnd;
};
TParametros DividirParametros(const QString& text);

// Splits the host's filter-parameter text into the suite's parameter list (gSlParams, a new list
// every run) and leaves in the text the one parameter that begins with AND, or nothing.
void SepararParametros(QString& text);

// The longest filter-parameter text the host may hand over.
inline constexpr int kMaxParametros = 32767;

// Splits the host's version text "version;date" into the two suite globals.
void SepararVersion(const QString& versionText, QString& version, QString& date);
