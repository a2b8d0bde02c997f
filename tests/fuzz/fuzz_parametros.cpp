// The host's filter-parameter text: every parameter is a trimmed piece of the input, the AND
// condition is one of them, and a text over the limit is refused whole.
#include "FuzzCheck.h"
#include "module/SepararParametros.h"
#include "platform/sysutils/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    TParametros p;
    try {
        p = DividirParametros(text);
    } catch (const Exception&) {
        FUZZ_CHECK(text.size() > kMaxParametros, text);
        return 0;
    }
    FUZZ_CHECK(text.size() <= kMaxParametros, text);
    FUZZ_CHECK(p.Lista.size() <= text.size(), text);
    for (const QString& s : p.Lista) {
        FUZZ_CHECK(text.contains(s), s);
        FUZZ_CHECK(Trim(s) == s, s);
        FUZZ_CHECK(!s.startsWith(QLatin1String("AND"), Qt::CaseInsensitive), s);
        FUZZ_CHECK(!s.contains(u'"'), s);
    }
    if (!p.CondicionAnd.isEmpty()) {
        FUZZ_CHECK(p.CondicionAnd.startsWith(QLatin1String("AND"), Qt::CaseInsensitive), p.CondicionAnd);
        FUZZ_CHECK(text.contains(p.CondicionAnd), p.CondicionAnd);
    }
    // Parameters written back blank-separated, each in quotes, split into the same list.
    QString again;
    for (const QString& s : p.Lista)
        again += u'"' + s + QStringLiteral("\" ");
    if (!p.CondicionAnd.isEmpty())
        again += u'"' + p.CondicionAnd + u'"';
    const TParametros q = DividirParametros(again);
    FUZZ_CHECK(q.Lista == p.Lista, again);
    FUZZ_CHECK(q.CondicionAnd == p.CondicionAnd, again);
    return 0;
}
