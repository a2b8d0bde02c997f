// Splits the host's filter-parameter text into the suite's parameter list and its AND condition.
#include "module/SepararParametros.h"
#include "suite/Globals.h"
#include "platform/sysutils/SysUtils.h"

namespace {

bool StartsWithAnd(const QString& s)
{
    return s.size() >= 3 && s.left(3).compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0;
}

}  // namespace

TParametros DividirParametros(const QString& text)
{
    // Positions and counts are 16-bit in the suite; a longer text would be cut in the middle of a
    // condition, so it is refused whole.
    if (text.size() > kMaxParametros)
        throw Exception(QStringLiteral("El texto de parámetros tiene %1 caracteres; el máximo es %2")
                            .arg(text.size())
                            .arg(kMaxParametros));
    TParametros r;
    QStringList& list = r.Lista;
    QString rest = Trim(text);
    while (!rest.isEmpty()) {
        if (rest.at(0) == u'"') {
            rest.remove(0, 1);
            const qsizetype close = rest.indexOf(u'"');
            if (close < 0) {
                // An unclosed quote counts as closed right where it opened.
                list << QString();
                rest = Trim(rest);
                continue;
            }
            list << Trim(rest.left(close));
            rest = Trim(rest.mid(close + 1));
            continue;
        }
        qsizetype end = 0;
        while (end < rest.size() && rest.at(end) != u' ' && rest.at(end) != u'"')
            ++end;
        list << Trim(rest.left(end));
        // A quote right after a word opens the next parameter, as a quote closing one may be
        // followed directly by a word.
        rest = end < rest.size() && rest.at(end) == u'"' ? rest.mid(end) : Trim(rest.mid(end));
    }
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (StartsWithAnd(list.at(i))) {
            r.CondicionAnd = list.at(i);
            list.removeAt(i);
        }
    }
    return r;
}

void SepararParametros(QString& text)
{
    TParametros p = DividirParametros(text);
    TStringList* list = NewParamList();
    gSlParams = list;
    list->SetStrings(p.Lista);
    text = p.CondicionAnd;
}

void SepararVersion(const QString& versionText, QString& version, QString& date)
{
    const QStringList parts = versionText.split(u';');
    version = parts.value(0);
    date = parts.size() > 1 ? parts.at(1) : QString();
}
