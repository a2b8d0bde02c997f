// The host's filter condition: what a usable condition puts in the statement is only our own
// tokens (the dataset's field names, keywords, operators, punctuation) and one marker per bound
// value, numbered in order; its form written again reads back to the same statement and values.
// An unusable one adds nothing but the constant false condition and says why.
#include "FuzzCheck.h"
#include "platform/db/ClientDataSet.h"
#include "suite/KFiltroHost.h"
#include <QSet>

namespace {

// Compiles each input as a filter condition against a small dataset, applies the result to a
// one-line statement and a parameter list, and checks both. The fixture holds the dataset and the
// names of its columns, Campos, which Marcadores takes as the allowed identifiers while it cuts
// the SQL into tokens. The outcomes are told apart in order, empty, unusable, usable, since an
// empty condition also counts as usable. Only a usable one goes on to the token and value checks;
// it is then compiled again from its Forma and compared through MismoValor.
struct TFixture {
    TClientDataSet Data{nullptr};
    QSet<QString> Campos;

    TFixture()
    {
        const std::vector<TColumnDef> cols = {
            {QStringLiteral("COD_EMPR"), ftSmallint, 0}, {QStringLiteral("COD_GRUN"), ftSmallint, 0},
            {QStringLiteral("COD_SEDE"), ftSmallint, 0}, {QStringLiteral("COD_MODD"), ftString, 6},
            {QStringLiteral("VAL_SUBS"), ftFloat, 0},    {QStringLiteral("FEC_NOVE"), ftDateTime, 0},
            {QStringLiteral("IDE_PASA"), ftInteger, 0},  {QStringLiteral("RMT_LARGO"), ftLargeint, 0},
            {QStringLiteral("ACT_USUA"), ftString, 8},   {QStringLiteral("BMP_REPO"), ftBlob, 0}};
        for (const TColumnDef& c : cols)
            Campos.insert(c.Name);
        Data.LoadFromPacket(TDataPacket(cols));
    }
};

// Matched with case: a lower-case "and" in the SQL is not in the set and aborts.
const QSet<QString> kPalabras = {QStringLiteral("AND"),   QStringLiteral("OR"),   QStringLiteral("NOT"),
                                 QStringLiteral("IN"),    QStringLiteral("LIKE"), QStringLiteral("BETWEEN"),
                                 QStringLiteral("IS"),    QStringLiteral("NULL"), QStringLiteral("UPPER"),
                                 QStringLiteral("ESCAPE")};

// ASCII only, unlike QChar::isLetter: an accented letter that got from the input into the SQL is
// no token at all and aborts.
bool Letra(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool Cifra(QChar c) { return c >= u'0' && c <= u'9'; }

// The markers of the statement, in order; aborts on any token that is not ours.
std::vector<int> Marcadores(const QString& sql, const QSet<QString>& campos)
{
    std::vector<int> r;
    // The last word, kept across blanks and cleared by every other token, so a quote passes only
    // right after ESCAPE.
    QString anterior;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (c == u' ') {
            ++i;
            continue;
        }
        if (Letra(c)) {
            qsizetype j = i;
            while (j < sql.size() && (Letra(sql[j]) || Cifra(sql[j])))
                ++j;
            const QString w = sql.mid(i, j - i);
            FUZZ_CHECK(kPalabras.contains(w) || campos.contains(w), sql);
            anterior = w;
            i = j;
            continue;
        }
        if (c == u':') {
            const QString prefijo = QStringLiteral(":P_FILTRO_");
            FUZZ_CHECK(sql.mid(i, prefijo.size()) == prefijo, sql);
            qsizetype j = i + prefijo.size();
            while (j < sql.size() && Cifra(sql[j]))
                ++j;
            FUZZ_CHECK(j > i + prefijo.size(), sql);
            // ":P_FILTRO_12" gives 12. Digits too many for an int give 0, which the caller's count
            // from 1 rejects.
            r.push_back(sql.mid(i + prefijo.size(), j - i - prefijo.size()).toInt());
            anterior.clear();
            i = j;
            continue;
        }
        if (c == u'\'') {
            // The one literal we write: LIKE's escape character.
            FUZZ_CHECK(anterior == u"ESCAPE" && sql.mid(i, 3) == u"'!'", sql);
            anterior.clear();
            i += 3;
            continue;
        }
        bool ok = false;
        for (const char16_t* t : {u"<=", u">=", u"<>", u"=", u"<", u">", u"(", u")", u","}) {
            const QStringView v(t);
            if (QStringView(sql).mid(i).startsWith(v)) {
                i += v.size();
                ok = true;
                break;
            }
        }
        // When nothing matched, i has not moved, so this has to abort or the loop would never end.
        FUZZ_CHECK(ok, sql);
        anterior.clear();
    }
    return r;
}

bool MismoValor(const TFiltroValor& a, const TFiltroValor& b)
{
    // Types are compared beside the values, so an integer 1 read back as a double 1 counts as a
    // change even where the two compare equal.
    return a.Nombre == b.Nombre && a.Tipo == b.Tipo && a.Valor.Type() == b.Valor.Type() && a.Valor == b.Valor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFixture f;
    const QString text = FuzzText(data, size);
    const TFiltroHost r = CompilarFiltroHost(text, f.Data);

    QStringList lines{QStringLiteral("SELECT * FROM NM_PASAL")};
    TParams params;
    params.CreateParam(ftInteger, QStringLiteral("P_FILTRO_9"), ptInput);  // from an earlier condition
    params.CreateParam(ftInteger, QStringLiteral("P_LLAVE_EMPRESA"), ptInput);
    AplicarFiltroHost(r, lines, true, params);

    if (r.Vacio()) {
        FUZZ_CHECK(r.Usable() && r.Sql.isEmpty() && r.Valores.empty() && lines.size() == 1, text);
        // One of the two parameters is left: even an empty condition clears the marker of the one
        // before it.
        FUZZ_CHECK(params.Count() == 1, text);
        return 0;
    }
    if (!r.Usable()) {
        FUZZ_CHECK(r.Sql.isEmpty() && r.Forma.isEmpty() && r.Valores.empty(), text);
        FUZZ_CHECK(r.Aviso().contains(r.Motivo), text);
        // A refused condition must select no rows. Were the statement left alone, it would show
        // the data unfiltered.
        FUZZ_CHECK(lines.size() == 2 && lines[1] == u"AND 1 = 0", text);
        FUZZ_CHECK(params.Count() == 1, text);
        return 0;
    }

    const std::vector<int> marcas = Marcadores(r.Sql, f.Campos);
    // Equal counts also keep r.Valores[k] in range in the loop below.
    FUZZ_CHECK(marcas.size() == r.Valores.size(), text);
    FUZZ_CHECK(r.Valores.size() <= size_t(2 * kFiltroMaxValores), text);
    for (size_t k = 0; k < marcas.size(); ++k) {
        FUZZ_CHECK(marcas[k] == int(k + 1), r.Sql);
        const TFiltroValor& v = r.Valores[k];
        FUZZ_CHECK(v.Nombre == QStringLiteral("P_FILTRO_%1").arg(k + 1), v.Nombre);
        const int vt = v.Valor.Type() & varTypeMask;
        // The list has no ftSmallint: a value compared with COD_EMPR, a smallint column, still has
        // to be bound as one of these five types, with the variant type that belongs to it.
        const bool tipo = (v.Tipo == ftInteger && vt == varInteger) || (v.Tipo == ftLargeint && vt == varInt64)
            || (v.Tipo == ftFloat && vt == varDouble) || (v.Tipo == ftString && vt == varUString)
            || (v.Tipo == ftDateTime && vt == varDate);
        FUZZ_CHECK(tipo, text);
    }
    // The brackets hold an OR inside the condition: without them "AND a = 1 OR b = 2" would let in
    // rows that fail what stands before the AND.
    FUZZ_CHECK(lines.size() == 2 && lines[1] == QStringLiteral("AND (") + r.Sql + u')', text);
    // With two values three parameters remain, the two markers and P_LLAVE_EMPRESA.
    FUZZ_CHECK(params.Count() == int(r.Valores.size()) + 1, text);

    // The form written again is read the same.
    const TFiltroHost again = CompilarFiltroHost(r.Forma, f.Data);
    FUZZ_CHECK(again.Usable(), r.Forma + QStringLiteral(" -> ") + again.Motivo);
    FUZZ_CHECK(again.Sql == r.Sql, r.Forma);
    // Forma must already be in its final shape: compiling it may not rewrite it a second time.
    FUZZ_CHECK(again.Forma == r.Forma, r.Forma + QStringLiteral(" -> ") + again.Forma);
    FUZZ_CHECK(again.Valores.size() == r.Valores.size(), r.Forma);
    for (size_t k = 0; k < r.Valores.size(); ++k)
        FUZZ_CHECK(MismoValor(again.Valores[k], r.Valores[k]), r.Forma);
    return 0;
}
