// The host's filter condition checked and turned into bound parameters.
#include "KFiltroHost.h"
#include "sysutils/SysUtils.h"
#include <QDateTime>
#include <limits>

namespace {

// Turns a filter text from the host into a list of typed conditions, and those into SQL lines with
// bound parameters. TLexer cuts the text into tokens; CompilarFiltroHost reads them in groups of
// AND, field, operator and value, resolving the field against the dataset and converting the value
// to its type. AplicarFiltroHost then writes the conditions, so values never enter the statement
// as text. Compile needs a dataset whose fields or field definitions are known, and it either
// accepts the whole text or raises an error.
struct TToken {
    enum TKind { Word, Operator, Number, Text, End } Kind = End;
    QString Value;
};

// Carries only the reason, from any depth of the parser; CompilarFiltroHost catches it and adds
// the full filter text for the user.
class TFiltroError {
public:
    explicit TFiltroError(QString reason) : Reason(std::move(reason)) {}
    QString Reason;
};

class TLexer {
public:
    explicit TLexer(const QString& s) : FText(s) {}

    // Returns one token per call and, once the text is used up, End on each further call.
    // Whitespace and control characters between tokens are skipped.
    TToken Next()
    {
        while (FPos < FText.size() && FText[FPos].unicode() <= 32)
            ++FPos;
        TToken t;
        if (FPos >= FText.size())
            return t;
        const QChar c = FText[FPos];
        if (c.isLetter() || c == u'_') {
            const qsizetype start = FPos;
            while (FPos < FText.size() && (FText[FPos].isLetterOrNumber() || FText[FPos] == u'_'))
                ++FPos;
            t.Kind = TToken::Word;
            t.Value = FText.mid(start, FPos - start);
            return t;
        }
        // A sign belongs to the number only when a digit follows directly: "-5" is one token,
        // while "- 5" is refused at the sign. Several points are let through here, so "1.2.3"
        // fails later, at the conversion in Valor.
        if (c.isDigit() || ((c == u'-' || c == u'+') && FPos + 1 < FText.size() && FText[FPos + 1].isDigit())) {
            const qsizetype start = FPos++;
            while (FPos < FText.size() && (FText[FPos].isDigit() || FText[FPos] == u'.'))
                ++FPos;
            t.Kind = TToken::Number;
            t.Value = FText.mid(start, FPos - start);
            return t;
        }
        if (c == u'\'') {
            ++FPos;
            QString value;
            for (;;) {
                if (FPos >= FText.size())
                    throw TFiltroError(QStringLiteral("falta la comilla que cierra el texto «'%1»").arg(value));
                if (FText[FPos] == u'\'') {
                    // Two quotes in a row stand for one inside the text: 'D''or' gives D'or. A
                    // single quote ends it.
                    if (FPos + 1 < FText.size() && FText[FPos + 1] == u'\'') {
                        value += u'\'';
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                value += FText[FPos++];
            }
            t.Kind = TToken::Text;
            t.Value = value;
            return t;
        }
        // The two-character operators come first; otherwise "<=" would be read as "<" followed by
        // "=".
        for (const char* op : {"<=", ">=", "<>", "=", "<", ">"}) {
            const QLatin1String o(op);
            if (QStringView(FText).mid(FPos).startsWith(o)) {
                FPos += o.size();
                t.Kind = TToken::Operator;
                t.Value = o;
                return t;
            }
        }
        // Parentheses, commas, semicolons and the like end here, since no token begins with them.
        throw TFiltroError(QStringLiteral("el carácter «%1» no está permitido").arg(c));
    }

private:
    QString FText;
    qsizetype FPos = 0;
};

bool IsWord(const TToken& t, const char* word)
{
    return t.Kind == TToken::Word && t.Value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The field the condition names, with its type: a data field of the dataset (persistent fields
// first, else the field definitions of the last opening).
TFieldType TipoDeCampo(const TDataSet& ds, const QString& name, QString& canonical)
{
    if (TField* f = ds.FindField(name)) {
        if (f->FieldKind() != fkData)
            throw TFiltroError(QStringLiteral("«%1» es un campo calculado, no un dato que se pueda filtrar").arg(name));
        // The dataset's own spelling of the name goes into the SQL, not the one the host typed.
        canonical = f->FieldName();
        return f->DataType();
    }
    // The definitions count only when the dataset has no fields at all; with fields present, a
    // name not found among them is refused.
    if (ds.Fields().empty())
        for (const TFieldDef& d : ds.FieldDefs())
            if (d.Name.compare(name, Qt::CaseInsensitive) == 0) {
                canonical = d.Name;
                return d.DataType;
            }
    throw TFiltroError(QStringLiteral("«%1» no es un campo de los datos").arg(name));
}

Variant Valor(const TToken& t, TFieldType tipo, const QString& campo, const QString& op)
{
    switch (tipo) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: {
        bool ok = false;
        // A number with decimals, such as 12.5, doesn't convert to an integer and is refused
        // rather than rounded.
        const qlonglong v = t.Kind == TToken::Number ? t.Value.toLongLong(&ok) : 0;
        if (!ok)
            throw TFiltroError(QStringLiteral("el valor de %1 debe ser un número entero").arg(campo));
        // The 32-bit range holds for ftLargeint as well, because the value is passed on as
        // int32_t: 3000000000 is refused.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            throw TFiltroError(QStringLiteral("el valor %1 de %2 está fuera de rango").arg(t.Value, campo));
        return Variant(int32_t(v));
    }
    case ftFloat: {
        bool ok = false;
        const double v = t.Kind == TToken::Number ? t.Value.toDouble(&ok) : 0;
        if (!ok)
            throw TFiltroError(QStringLiteral("el valor de %1 debe ser un número").arg(campo));
        return Variant(v);
    }
    case ftString:
    case ftMemo:
        if (t.Kind != TToken::Text)
            throw TFiltroError(QStringLiteral("el valor de %1 debe ser un texto entre comillas simples").arg(campo));
        return Variant(t.Value);
    case ftDateTime: {
        QDateTime dt;
        if (t.Kind == TToken::Text) {
            dt = QDateTime::fromString(t.Value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // A date alone counts as midnight: '2021-01-28' becomes 2021-01-28 00:00:00. A
            // malformed date stays invalid here and is refused below.
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(t.Value, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        }
        if (!dt.isValid())
            throw TFiltroError(
                QStringLiteral("el valor de %1 debe ser una fecha entre comillas simples, como '2021-01-28'")
                    .arg(campo));
        return Variant(QDateTimeToDateTime(dt));
    }
    default: throw TFiltroError(QStringLiteral("el campo %1 no se puede filtrar con %2").arg(campo, op));
    }
}

}  // namespace

// A blank text gives an empty list, meaning no restriction. Otherwise each turn of the loop
// consumes four tokens: "AND A >= 10 AND B LIKE 'X%'" gives two conditions. OR and grouping aren't
// part of the grammar.
std::vector<TFiltroCondicion> CompilarFiltroHost(const QString& texto, const TDataSet& ds)
{
    std::vector<TFiltroCondicion> result;
    if (Trim(texto).isEmpty())
        return result;
    try {
        TLexer lex(texto);
        TToken t = lex.Next();
        while (t.Kind != TToken::End) {
            if (!IsWord(t, "AND"))
                throw TFiltroError(QStringLiteral("cada condición debe empezar con AND"));
            const TToken campo = lex.Next();
            if (campo.Kind != TToken::Word)
                throw TFiltroError(QStringLiteral("falta el nombre del campo después de AND"));
            TFiltroCondicion c;
            c.Tipo = TipoDeCampo(ds, campo.Value, c.Campo);
            const TToken op = lex.Next();
            if (op.Kind == TToken::Operator)
                c.Operador = op.Value;
            else if (IsWord(op, "LIKE"))
                c.Operador = QStringLiteral("LIKE");
            else
                throw TFiltroError(QStringLiteral("después de %1 se esperaba =, <>, <, <=, >, >= o LIKE").arg(c.Campo));
            // Checked before the value is read, so the message speaks of the operator and not of a
            // wrong value.
            if (c.Operador == u"LIKE" && c.Tipo != ftString && c.Tipo != ftMemo)
                throw TFiltroError(QStringLiteral("LIKE solo sirve para campos de texto, y %1 no lo es").arg(c.Campo));
            const TToken valor = lex.Next();
            if (valor.Kind == TToken::End)
                throw TFiltroError(QStringLiteral("falta el valor de %1").arg(c.Campo));
            c.Valor = Valor(valor, c.Tipo, c.Campo, c.Operador);
            result.push_back(c);
            t = lex.Next();
        }
    } catch (const TFiltroError& e) {
        // Both texts go in one arg call, so a "%1" inside the host's filter isn't taken for a
        // placeholder.
        throw EDatabaseError(
            QStringLiteral("El filtro «%1» no se puede aplicar: %2. Se admiten condiciones de la forma "
                           "AND CAMPO = valor, con =, <>, <, <=, >, >= o LIKE.")
                .arg(Trim(texto), e.Reason));
    }
    return result;
}

// Appends one line per condition to the statement. Without a WHERE the first line opens it and the
// rest use AND: two conditions give "WHERE A >= :P_FILTRO_1" and "AND B LIKE :P_FILTRO_2". The
// lines must land where a WHERE clause may stand or continue.
void AplicarFiltroHost(const std::vector<TFiltroCondicion>& condiciones, QStringList& lines, bool hasWhere,
                       TParams& params)
{
    int n = 0;
    for (const TFiltroCondicion& c : condiciones) {
        const QString name = QStringLiteral("P_FILTRO_%1").arg(++n);
        lines << QStringLiteral("%1 %2 %3 :%4")
                     .arg(hasWhere ? QStringLiteral("AND") : QStringLiteral("WHERE"), c.Campo, c.Operador, name);
        hasWhere = true;
        // An existing parameter of that name is reused, so applying a filter again to the same
        // list adds no duplicate.
        TParam* p = params.FindParam(name);
        if (!p)
            p = &params.CreateParam(c.Tipo == ftSmallint ? ftInteger : c.Tipo, name, ptInput);
        // Also sets the type on a reused parameter, which may come from another field. A smallint
        // is declared as integer because Valor produces int32_t for it.
        p->SetDataType(c.Tipo == ftSmallint ? ftInteger : c.Tipo);
        p->SetAsVariant(c.Valor);
    }
}
