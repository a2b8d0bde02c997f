// The description pass as the benchmarks drive it: its steps (a lookup dataset, its parameters in
// the order the pass sets them, the name read), the module's way of running them, and what the
// raw engine APIs need to run the same statements (bindings by name, numbered parameters, a libpq
// connection from a login).
#pragma once
#include "platform/db/DB.h"
#include "platform/db/Params.h"
#include "platform/db/ServerRegistry.h"
#include "suite/SClientDataSet.h"
#include <QByteArray>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <utility>
#include <vector>

struct TParamValue {
    QString Name;
    bool IsText = false;
    int Int = 0;
    QString Text;
};

struct TStep {
    SClientDataSet* Ds;
    std::vector<TParamValue> Params;
    TField* Name;
};

inline TParamValue Int(const char* name, int v) { return {QString::fromLatin1(name), false, v, {}}; }
inline TParamValue Text(const char* name, const QString& v) { return {QString::fromLatin1(name), true, 0, v}; }

// What the calculation pass does for each step: close, set the parameters in order, open, read.
inline QStringList ModulePass(const std::vector<TStep>& steps)
{
    QStringList names;
    for (const TStep& s : steps) {
        s.Ds->Close();
        for (const TParamValue& p : s.Params) {
            TParam& param = s.Ds->Params().ParamByName(p.Name);
            if (p.IsText)
                param.SetAsString(p.Text);
            else
                param.SetAsInteger(p.Int);
        }
        s.Ds->Open();
        names << s.Name->AsString();
    }
    return names;
}

// The step's parameters bound by name to a prepared SQLite statement.
inline void BindByName(sqlite3_stmt* st, const TStep& step)
{
    for (const TParamValue& p : step.Params) {
        const int at = sqlite3_bind_parameter_index(st, (u':' + p.Name).toUtf8().constData());
        if (p.IsText) {
            const QByteArray t = p.Text.toUtf8();
            sqlite3_bind_text(st, at, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int(st, at, p.Int);
        }
    }
}

// The dataset's statement with its named parameters in order, numbered for libpq.
inline std::pair<QByteArray, QStringList> Numbered(const QString& sql)
{
    QString s = sql;
    QStringList names;
    for (qsizetype i = s.indexOf(u':'); i >= 0; i = s.indexOf(u':', i)) {
        qsizetype j = i + 1;
        while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == u'_'))
            ++j;
        names << s.mid(i + 1, j - i - 1);
        const QString mark = QStringLiteral("$%1").arg(names.size());
        s.replace(i, j - i, mark);
        i += mark.size();
    }
    return {s.toUtf8(), names};
}

// A parameter's value as libpq's text format sends it; a step without it ends the benchmark.
inline QByteArray ValueText(const TStep& step, const QString& name)
{
    for (const auto& p : step.Params)
        if (p.Name == name)
            return p.IsText ? p.Text.toUtf8() : QByteArray::number(p.Int);
    std::fprintf(stderr, "falta el parámetro %s\n", qPrintable(name));
    std::exit(1);
}

// The name the raw passes prepare their i-th statement under. Built as a QByteArray: gcc 12 at -O3
// warns falsely (-Wrestrict) on a literal added to a std::to_string.
inline QByteArray PqStatementName(size_t i) { return "s" + QByteArray::number(qulonglong(i)); }

// A libpq connection to the database a login names.
inline PGconn* PqConnect(const TServerLogin& l)
{
    const QString host = l.Server.section(u':', 0, 0), port = l.Server.section(u':', 1);
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const QByteArray h = host.toUtf8(), p = port.toUtf8(), d = l.Alias.toUtf8(), u = l.User.toUtf8(),
                     w = l.Password.toUtf8();
    const char* vals[] = {h.constData(), p.constData(), d.constData(), u.constData(), w.constData(), nullptr};
    return PQconnectdbParams(keys, vals, 0);
}
