// The server's reading of client statements and of stored dates: every placeholder the parser
// reports is a '?' it put where a named parameter stood, the numbered text has exactly those, and
// a stored date reads the same by the fast reader, the general one and after writing it back.
#include "FuzzCheck.h"
#include "server/SqlText.h"
#include <cmath>

using namespace Brevalo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const TSqlEngine engine = in.Byte() & 1 ? TSqlEngine::PostgreSQL : TSqlEngine::SQLite;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString sql = in.Rest();

    const TParsedStatement p = ParseStatement(sql, SqlDialect(engine));
    FUZZ_CHECK(p.ParamNames.size() == qsizetype(p.Markers.size()), sql);
    FUZZ_CHECK(p.Text.size() <= sql.size(), sql);
    qsizetype last = -1;
    for (size_t k = 0; k < p.Markers.size(); ++k) {
        const qsizetype at = p.Markers[k];
        FUZZ_CHECK(at > last && at < p.Text.size() && p.Text.at(at) == u'?', sql);
        last = at;
        const QString& name = p.ParamNames.at(qsizetype(k));
        FUZZ_CHECK(!name.isEmpty() && sql.contains(u':' + name, Qt::CaseInsensitive), name);
    }
    const QString numbered = QString::fromUtf8(NumberedPlaceholderText(p));
    for (size_t k = 0; k < p.Markers.size(); ++k)
        FUZZ_CHECK(numbered.contains(u'$' + QString::number(k + 1)), sql);
    FUZZ_CHECK(numbered.count(u'?') == p.Text.count(u'?') - qsizetype(p.Markers.size()), sql);

    // Stored dates: the whole input as the bytes a column holds.
    TDateTime fast, general;
    if (StoredTextToDateTime(bytes.constData(), bytes.size(), fast)) {
        FUZZ_CHECK(SqlTextToDateTime(QString::fromLatin1(bytes), general), QString::fromLatin1(bytes));
        FUZZ_CHECK(fast.Value == general.Value, QString::fromLatin1(bytes));
    }
    if (SqlTextToDateTime(QString::fromLatin1(bytes), general) && general.Value >= -693593 && general.Value < 2958466) {
        const QString written = DateTimeToSqlText(general);
        TDateTime back;
        FUZZ_CHECK(SqlTextToDateTime(written, back), written);
        FUZZ_CHECK(std::fabs(back.Value - general.Value) * 86400000.0 <= 0.5 + 1e-6 * std::fabs(general.Value),
                   written);
        FUZZ_CHECK(StoredTextToDateTime(written.toLatin1().constData(), written.size(), fast)
                       && fast.Value == back.Value,
                   written);
    }
    return 0;
}
