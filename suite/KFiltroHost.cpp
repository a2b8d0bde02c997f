// The host's filter condition read into a tree, then written as our own SQL with bound values.
#include "suite/KFiltroHost.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/SysUtils.h"
#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Turns a text condition that begins with AND into SQL with bound parameters, checked against the
// fields of a dataset. CompilarFiltroHost drives it: TLexer cuts the text into tokens, TParser
// builds a tree of TNodo from them, TEscritor writes the tree as SQL while gathering the values,
// and Forma writes the same tree back as a readable condition. A breach of the grammar throws
// TFiltroError, which CompilarFiltroHost catches and keeps as a reason in place of the SQL.
// AplicarFiltroHost then adds the result to a statement, and recognises the parameters of an
// earlier call by this prefix.
const QString kPrefijoParam = QStringLiteral("P_FILTRO_");
// The escape character of every LIKE we write; a host's own is translated to it.
constexpr char16_t kEscape = u'!';

// Motivo is a phrase in lower case with no final stop, because Aviso places it after a colon and
// adds the stop itself.
class TFiltroError {
public:
    explicit TFiltroError(QString motivo) : Motivo(std::move(motivo)) {}
    QString Motivo;
};

// Value holds what the token means, not its raw spelling: a Text has lost its outer quotes and its
// doubled ones, and != is stored as <>. Pos is where the token starts in the source, for messages.
// A token is End until Next gives it another kind.
struct TToken {
    enum TKind { Word, Operator, Number, Text, Open, Close, Comma, End } Kind = End;
    QString Value;
    qsizetype Pos = 0;
};

// Plain ASCII ranges plus the underscore, not QChar::isLetter, so an accented letter outside
// quotes is refused as a character instead of becoming part of a word.
bool IsAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

class TLexer {
public:
    explicit TLexer(const QString& s) : FText(s) {}

    const QString& Text() const { return FText; }

    // The text from pos on, short enough for a message.
    QString Near(qsizetype pos) const
    {
        // Trimmed first, so leading blanks do not use up the 30 characters.
        QString s = FText.mid(pos).trimmed();
        if (s.size() > 30)
            s = s.left(30) + u'…';
        return s;
    }

    // Returns the token at FPos and leaves FPos just after it. At the end of the text it returns
    // End, however often it is called. The order of the branches matters: quoted text is consumed
    // before the tests for comments and semicolons, so '--' or ';' inside quotes is ordinary text.
    TToken Next()
    {
        // Every code up to 32 counts as a blank here, line breaks and tabs included. A no-break
        // space (160) does not, and is refused further down.
        while (FPos < FText.size() && FText[FPos].unicode() <= 32)
            ++FPos;
        TToken t;
        t.Pos = FPos;
        if (FPos >= FText.size())
            return t;
        const QChar c = FText[FPos];
        // Past the end this gives a null QChar, which matches none of the tests below, so looking
        // ahead needs no bounds check.
        auto at = [&](qsizetype k) { return FPos + k < FText.size() ? FText[FPos + k] : QChar(); };
        if (IsAsciiLetter(c)) {
            while (FPos < FText.size() && (IsAsciiLetter(FText[FPos]) || IsAsciiDigit(FText[FPos])))
                ++FPos;
            t.Kind = TToken::Word;
            t.Value = FText.mid(t.Pos, FPos - t.Pos);
            return t;
        }
        // A sign belongs to the number when a digit follows at once: -5 is one token, while in - 5
        // the lone sign is refused. There is no arithmetic in the grammar, so 5-3 gives 5 and -3,
        // and the parser stops at the second. A number must start with a digit, so .5 is refused.
        if (IsAsciiDigit(c) || ((c == u'-' || c == u'+') && IsAsciiDigit(at(1)))) {
            ++FPos;
            while (IsAsciiDigit(at(0)))
                ++FPos;
            if (at(0) == u'.') {
                ++FPos;
                while (IsAsciiDigit(at(0)))
                    ++FPos;
            }
            // The e is taken as an exponent if a digit follows it, with or without a sign. In 1e
            // the letter stays unread, and the next test refuses the number.
            if ((at(0) == u'e' || at(0) == u'E')
                && (IsAsciiDigit(at(1)) || ((at(1) == u'-' || at(1) == u'+') && IsAsciiDigit(at(2))))) {
                // Skips the e and the character after it, which is the sign or the first digit;
                // the loop takes the remaining digits.
                FPos += 2;
                while (IsAsciiDigit(at(0)))
                    ++FPos;
            }
            // Without this, 12abc would split into a number and a word, and 1.2.3 would fail later
            // with a less clear message.
            if (IsAsciiLetter(at(0)) || IsAsciiDigit(at(0)) || at(0) == u'.')
                throw TFiltroError(QStringLiteral("«%1» no es un número").arg(Near(t.Pos)));
            t.Kind = TToken::Number;
            t.Value = FText.mid(t.Pos, FPos - t.Pos);
            return t;
        }
        if (c == u'\'') {
            ++FPos;
            QString value;
            for (;;) {
                if (FPos >= FText.size())
                    throw TFiltroError(QStringLiteral("falta la comilla que cierra el texto «%1»").arg(Near(t.Pos)));
                // A doubled quote stands for one quote and does not end the text: 'a''b' gives
                // a'b.
                if (FText[FPos] == u'\'') {
                    if (at(1) == u'\'') {
                        value += u'\'';
                        FPos += 2;
                        continue;
                    }
                    ++FPos;
                    break;
                }
                value += FText[FPos++];
            }
            // A null character inside quotes is not skipped as a blank, and half of a surrogate
            // pair is not a character, so both are refused before they can reach a bound value.
            if (value.contains(QChar(0)) || !value.isValidUtf16())
                throw TFiltroError(QStringLiteral("el texto «%1» tiene caracteres no válidos").arg(Near(t.Pos)));
            t.Kind = TToken::Text;
            t.Value = value;
            return t;
        }
        if ((c == u'-' && at(1) == u'-') || (c == u'/' && at(1) == u'*'))
            throw TFiltroError(QStringLiteral("no se admiten comentarios («%1»)").arg(Near(t.Pos)));
        if (c == u';')
            throw TFiltroError(
                QStringLiteral("no se admite el punto y coma: la condición no puede llevar otra instrucción («%1»)")
                    .arg(Near(t.Pos)));
        if (c == u'(' || c == u')' || c == u',') {
            ++FPos;
            t.Kind = c == u'(' ? TToken::Open : c == u')' ? TToken::Close : TToken::Comma;
            t.Value = c;
            return t;
        }
        // The two-character operators come first; otherwise <= would be read as < followed by =.
        for (const char16_t* op : {u"<=", u">=", u"<>", u"!=", u"=", u"<", u">"}) {
            const QStringView o(op);
            if (QStringView(FText).mid(FPos).startsWith(o)) {
                FPos += o.size();
                t.Kind = TToken::Operator;
                t.Value = o == u"!=" ? QStringLiteral("<>") : o.toString();
                return t;
            }
        }
        throw TFiltroError(QStringLiteral("no se admite el carácter «%1» («%2»)").arg(c).arg(Near(t.Pos)));
    }

private:
    QString FText;
    qsizetype FPos = 0;
};

// Keywords are recognised here, by the parser, in upper or lower case. The quoted text 'AND' has
// kind Text and so does not match.
bool IsWord(const TToken& t, const char* word)
{
    return t.Kind == TToken::Word && t.Value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// One value as the statement binds it. A date or a time stands for the span (Desde, Hasta]: a
// day from the millisecond before it starts to its last one, a time its own millisecond. Written
// with > and <=, that span finds the same rows whatever form the stored text has.
struct TLiteral {
    // For a date this is the moment as written, which Literal prints; the SQL binds Desde and
    // Hasta instead.
    Variant Valor;
    bool EsFecha = false;
    bool DiaEntero = false;
    TDateTime Desde, Hasta;
};

// Y, O and No use Hijos; the other classes use Campo, Tipo and Valores. Comparar and Como hold one
// value, En one or more, Entre two and EsNulo none, and the writers index Valores relying on that.
// Negado is the NOT written inside a predicate, as in A NOT IN (1) or A IS NOT NULL; a NOT in
// front of a condition becomes a No node.
struct TNodo {
    enum TClase { Y, O, No, Comparar, Como, En, Entre, EsNulo } Clase = Comparar;
    std::vector<std::unique_ptr<TNodo>> Hijos;
    QString Campo;
    TFieldType Tipo = ftUnknown;
    QString Operador;
    bool Negado = false;
    std::vector<TLiteral> Valores;
};

bool EsEntero(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftLargeint; }
bool EsTexto(TFieldType t) { return t == ftString || t == ftMemo; }

// Copies the date and time parts as they stand, with no change of time zone.
TDateTime Codificar(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

// A recursive descent parser with one token of lookahead in FTok. Each rule starts with FTok on
// its first token and leaves it on the first token it does not own. OR binds loosest, then AND,
// then NOT. The dataset is held by reference and must outlive the parser.
class TParser {
public:
    // The first token is read here, so a bad first character throws from the constructor; it has
    // to be built inside the same try as the call to Condicion.
    TParser(const QString& texto, const TDataSet& ds) : FLex(texto), FDs(ds) { Advance(); }

    std::unique_ptr<TNodo> Condicion()
    {
        if (!IsWord(FTok, "AND"))
            throw TFiltroError(QStringLiteral("debe empezar con la palabra AND, y empieza con «%1»").arg(FLex.Near(0)));
        Advance();
        if (FTok.Kind == TToken::End)
            throw TFiltroError(QStringLiteral("después de AND no hay ninguna condición"));
        auto n = Expresion();
        // Expresion stops at a token it cannot continue with, so a closing parenthesis left here
        // has no opening one. This is what refuses A = 1) OR (B = 2, which would otherwise break
        // out of the parentheses put around the condition.
        if (FTok.Kind == TToken::Close)
            throw TFiltroError(QStringLiteral("sobra un paréntesis que cierra («%1»)").arg(FLex.Near(FTok.Pos)));
        if (FTok.Kind != TToken::End)
            throw TFiltroError(QStringLiteral("no se entiende lo que sigue desde «%1»").arg(FLex.Near(FTok.Pos)));
        return n;
    }

private:
    void Advance() { FTok = FLex.Next(); }

    // Counts a level while it is in scope, which bounds the recursion of the parser and, through
    // the depth of the tree, that of Sql and Forma. When the constructor throws, its destructor
    // does not run and the count stays raised; that does not matter, because the parse is
    // abandoned.
    struct TProfundidad {
        explicit TProfundidad(int& d) : D(d)
        {
            if (++D > kFiltroMaxAnidamiento)
                throw TFiltroError(
                    QStringLiteral("tiene más de %1 niveles de paréntesis o de NOT").arg(kFiltroMaxAnidamiento));
        }
        ~TProfundidad() { --D; }
        int& D;
    };

    std::unique_ptr<TNodo> Expresion()
    {
        TProfundidad p(FDepth);
        return Lista("OR", TNodo::O, &TParser::Conjuncion);
    }

    // Since each term of an OR is a whole conjunction, A = 1 OR B = 2 AND C = 3 groups as A = 1 OR
    // (B = 2 AND C = 3).
    std::unique_ptr<TNodo> Conjuncion() { return Lista("AND", TNodo::Y, &TParser::Negacion); }

    // One or more terms joined by the word; a single term stands for itself.
    std::unique_ptr<TNodo> Lista(const char* palabra, TNodo::TClase clase, std::unique_ptr<TNodo> (TParser::*termino)())
    {
        auto first = (this->*termino)();
        if (!IsWord(FTok, palabra))
            return first;
        // All the terms of a chain become children of one node, so A AND B AND C adds one level to
        // the tree, not two.
        auto n = std::make_unique<TNodo>();
        n->Clase = clase;
        n->Hijos.push_back(std::move(first));
        while (IsWord(FTok, palabra)) {
            Advance();
            n->Hijos.push_back((this->*termino)());
        }
        return n;
    }

    std::unique_ptr<TNodo> Negacion()
    {
        // NOT takes just the next condition: NOT A = 1 AND B = 2 negates A = 1 alone. Repeated
        // NOTs recurse, each holding its own level in FDepth.
        if (!IsWord(FTok, "NOT"))
            return Primario();
        TProfundidad p(FDepth);
        Advance();
        auto n = std::make_unique<TNodo>();
        n->Clase = TNodo::No;
        n->Hijos.push_back(Negacion());
        return n;
    }

    std::unique_ptr<TNodo> Primario()
    {
        if (FTok.Kind == TToken::Open) {
            const qsizetype open = FTok.Pos;
            Advance();
            // Tested before Expresion so that the message speaks of subqueries; otherwise SELECT
            // would be looked up as a field name.
            if (IsWord(FTok, "SELECT"))
                throw TFiltroError(QStringLiteral("no se admiten subconsultas («%1»)").arg(FLex.Near(FTok.Pos)));
            auto n = Expresion();
            if (FTok.Kind != TToken::Close)
                throw TFiltroError(QStringLiteral("falta el paréntesis que cierra «%1»").arg(FLex.Near(open)));
            Advance();
            return n;
        }
        if (FTok.Kind == TToken::End)
            throw TFiltroError(QStringLiteral("termina donde se esperaba una condición"));
        if (FTok.Kind != TToken::Word)
            throw TFiltroError(QStringLiteral("se esperaba el nombre de un campo en «%1»").arg(FLex.Near(FTok.Pos)));
        return Predicado();
    }

    // The field the condition names, with its type: a data field of the dataset (persistent
    // fields first, else the field definitions of the last opening).
    void Campo(TNodo& n)
    {
        const QString name = FTok.Value;
        static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (TField* f = FDs.FindField(name)) {
            if (f->FieldKind() != fkData)
                throw TFiltroError(
                    QStringLiteral("«%1» es un campo calculado, no un dato que se pueda filtrar").arg(name));
            // The name is taken from the field and not from the typed text, so the SQL carries the
            // dataset's own spelling.
            n.Campo = f->FieldName();
            n.Tipo = f->DataType();
        } else if (FDs.Fields().empty()) {
            for (const TFieldDef& d : FDs.FieldDefs())
                if (d.Name.compare(name, Qt::CaseInsensitive) == 0) {
                    n.Campo = d.Name;
                    n.Tipo = d.DataType;
                }
        }
        if (n.Campo.isEmpty())
            throw TFiltroError(QStringLiteral("«%1» no es un campo de los datos").arg(name));
        // The name goes into the SQL without quotes, unlike the values, which are bound; so it
        // must be a plain identifier even though the dataset supplied it.
        if (!ident.match(n.Campo).hasMatch())
            throw TFiltroError(QStringLiteral("el campo «%1» no se puede filtrar").arg(name));
        if (!EsEntero(n.Tipo) && !EsTexto(n.Tipo) && n.Tipo != ftFloat && n.Tipo != ftDateTime)
            throw TFiltroError(QStringLiteral("el campo %1 no se puede filtrar por su tipo").arg(n.Campo));
        Advance();
    }

    std::unique_ptr<TNodo> Predicado()
    {
        auto n = std::make_unique<TNodo>();
        Campo(*n);
        const QString& f = n->Campo;
        if (FTok.Kind == TToken::Operator) {
            n->Clase = TNodo::Comparar;
            n->Operador = FTok.Value;
            Advance();
            n->Valores.push_back(Valor(*n));
            return n;
        }
        if (IsWord(FTok, "IS")) {
            Advance();
            n->Clase = TNodo::EsNulo;
            if (IsWord(FTok, "NOT")) {
                n->Negado = true;
                Advance();
            }
            if (!IsWord(FTok, "NULL"))
                throw TFiltroError(QStringLiteral("después de %1 IS se esperaba NULL o NOT NULL").arg(f));
            Advance();
            return n;
        }
        // Accepted here before knowing what follows; if it is not LIKE, IN or BETWEEN, the test
        // near the end refuses it, as with A NOT = 1.
        if (IsWord(FTok, "NOT")) {
            n->Negado = true;
            Advance();
        }
        if (IsWord(FTok, "LIKE")) {
            if (!EsTexto(n->Tipo))
                throw TFiltroError(QStringLiteral("LIKE solo sirve para campos de texto, y %1 no lo es").arg(f));
            Advance();
            n->Clase = TNodo::Como;
            if (FTok.Kind != TToken::Text)
                throw TFiltroError(QStringLiteral("después de LIKE se esperaba un texto entre comillas simples"));
            // Copied before Advance replaces FTok.
            const QString patron = FTok.Value;
            Advance();
            // Stays null when there is no ESCAPE clause; Patron then takes every % and _ as a
            // wildcard and a backslash as an ordinary character.
            QChar escape;
            if (IsWord(FTok, "ESCAPE")) {
                Advance();
                // A wildcard as the escape character would leave its own meaning in the pattern
                // unclear. An empty text, or a character that needs two UTF-16 units, fails the
                // size test.
                if (FTok.Kind != TToken::Text || FTok.Value.size() != 1 || FTok.Value == u"%" || FTok.Value == u"_")
                    throw TFiltroError(
                        QStringLiteral("después de ESCAPE se esperaba un carácter entre comillas simples"));
                escape = FTok.Value[0];
                Advance();
            }
            TLiteral l;
            l.Valor = Variant(Patron(patron, escape));
            n->Valores.push_back(l);
            // The pattern does not pass through Valor, which counts the values it reads, so it is
            // counted here.
            Contar(1);
            return n;
        }
        if (IsWord(FTok, "IN")) {
            Advance();
            n->Clase = TNodo::En;
            if (FTok.Kind != TToken::Open)
                throw TFiltroError(QStringLiteral("después de %1 IN se esperaba una lista entre paréntesis").arg(f));
            const qsizetype open = FTok.Pos;
            Advance();
            if (IsWord(FTok, "SELECT"))
                throw TFiltroError(QStringLiteral("no se admiten subconsultas («%1»)").arg(FLex.Near(FTok.Pos)));
            // A value is read before looking for the closing parenthesis, so IN () and a trailing
            // comma are refused by Valor. A finished En node therefore has at least one value, and
            // Sql can look at the first.
            for (;;) {
                n->Valores.push_back(Valor(*n));
                if (FTok.Kind == TToken::Comma) {
                    Advance();
                    continue;
                }
                if (FTok.Kind == TToken::Close)
                    break;
                throw TFiltroError(QStringLiteral("falta el paréntesis que cierra la lista «%1»").arg(FLex.Near(open)));
            }
            Advance();
            return n;
        }
        if (IsWord(FTok, "BETWEEN")) {
            Advance();
            n->Clase = TNodo::Entre;
            n->Valores.push_back(Valor(*n));
            if (!IsWord(FTok, "AND"))
                throw TFiltroError(QStringLiteral("después de %1 BETWEEN y su primer valor se esperaba AND").arg(f));
            // The AND of BETWEEN is consumed here, so Lista does not see it as a conjunction. The
            // bounds keep the order in which they were written.
            Advance();
            n->Valores.push_back(Valor(*n));
            return n;
        }
        if (n->Negado)
            throw TFiltroError(QStringLiteral("después de %1 NOT se esperaba LIKE, IN o BETWEEN").arg(f));
        if (FTok.Kind == TToken::End)
            throw TFiltroError(QStringLiteral("falta la comparación después de %1").arg(f));
        throw TFiltroError(QStringLiteral("después de %1 se esperaba =, <>, <, <=, >, >=, LIKE, IN, BETWEEN o IS, y "
                                          "sigue «%2»")
                               .arg(f, FLex.Near(FTok.Pos)));
    }

    // The total is for the whole condition, not for each list. A date counts once, though
    // comparing it for equality binds two parameters.
    void Contar(int n)
    {
        FValores += n;
        if (FValores > kFiltroMaxValores)
            throw TFiltroError(QStringLiteral("tiene más de %1 valores").arg(kFiltroMaxValores));
    }

    // The host's pattern with our escape character.
    static QString Patron(const QString& p, QChar escape)
    {
        QString r;
        for (qsizetype i = 0; i < p.size(); ++i) {
            QChar c = p[i];
            if (!escape.isNull() && c == escape) {
                if (++i >= p.size())
                    throw TFiltroError(
                        QStringLiteral("el patrón «%1» termina con su carácter de escape").arg(p.left(30)));
                c = p[i];
                if (c == u'%' || c == u'_') {
                    r += kEscape;
                    r += c;
                    continue;
                }
            } else if (c == u'%' || c == u'_') {
                // A bare wildcard keeps its meaning and goes through unescaped.
                r += c;
                continue;
            }
            if (c == kEscape)
                r += kEscape;
            r += c;
        }
        return r;
    }

    // Reads the current token as a value of the field's type and moves past it. Numeric fields
    // take a number with or without quotes; text and date fields require quotes.
    TLiteral Valor(const TNodo& n)
    {
        const QString& campo = n.Campo;
        // A copy, so the value and its position remain at hand for the messages.
        TToken t = FTok;
        if (t.Kind == TToken::End)
            throw TFiltroError(QStringLiteral("falta el valor de %1").arg(campo));
        if (IsWord(t, "NULL"))
            throw TFiltroError(
                QStringLiteral("para comparar %1 con NULL se escribe %1 IS NULL o %1 IS NOT NULL").arg(campo));
        if (IsWord(t, "SELECT"))
            throw TFiltroError(QStringLiteral("no se admiten subconsultas («%1»)").arg(FLex.Near(t.Pos)));
        // The word is accepted for date fields and then ignored. Whether the value covers a whole
        // day depends on its having no time, so TIMESTAMP '2026-07-15' is still the full day.
        const bool conPalabra = n.Tipo == ftDateTime && (IsWord(t, "DATE") || IsWord(t, "TIMESTAMP"));
        if (conPalabra) {
            Advance();
            t = FTok;
        }
        Contar(1);
        TLiteral l;
        if (EsEntero(n.Tipo)) {
            bool ok = false;
            const qlonglong v = t.Kind == TToken::Number || t.Kind == TToken::Text ? t.Value.toLongLong(&ok) : 0;
            // Qt ignores blanks around a number when it converts it, so the comparison with the
            // trimmed text is what refuses ' 5'. Forms such as 5.0 and 1e3, and numbers beyond 64
            // bits, fail the conversion itself.
            if (!ok || (t.Kind == TToken::Text && t.Value != t.Value.trimmed()))
                throw TFiltroError(
                    QStringLiteral("el valor de %1 debe ser un número entero, y es «%2»").arg(campo, FLex.Near(t.Pos)));
            // The starting range is that of ftInteger; the other two integer types replace it.
            qlonglong lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
            if (n.Tipo == ftSmallint)
                lo = -32768, hi = 32767;
            else if (n.Tipo == ftLargeint)
                lo = std::numeric_limits<qlonglong>::min(), hi = std::numeric_limits<qlonglong>::max();
            if (v < lo || v > hi)
                throw TFiltroError(QStringLiteral("el valor %1 está fuera del rango de %2").arg(t.Value, campo));
            l.Valor = n.Tipo == ftLargeint ? Variant(int64_t(v)) : Variant(int32_t(v));
        } else if (n.Tipo == ftFloat) {
            bool ok = false;
            const double v = t.Kind == TToken::Number || t.Kind == TToken::Text ? t.Value.toDouble(&ok) : 0;
            // The conversion accepts words such as 'inf' and 'nan' in quotes, so being finite is
            // tested apart.
            if (!ok || !std::isfinite(v) || (t.Kind == TToken::Text && t.Value != t.Value.trimmed()))
                throw TFiltroError(
                    QStringLiteral("el valor de %1 debe ser un número, y es «%2»").arg(campo, FLex.Near(t.Pos)));
            l.Valor = Variant(v);
        } else if (EsTexto(n.Tipo)) {
            if (t.Kind != TToken::Text)
                throw TFiltroError(QStringLiteral("el valor de %1 debe ser un texto entre comillas simples, y es «%2»")
                                       .arg(campo, FLex.Near(t.Pos)));
            l.Valor = Variant(t.Value);
        } else {
            if (t.Kind != TToken::Text || !Fecha(t.Value.trimmed(), l))
                throw TFiltroError(QStringLiteral("el valor de %1 debe ser una fecha entre comillas simples, como "
                                                  "'2026-07-15' o '15/07/2026', y es «%2»")
                                       .arg(campo, FLex.Near(t.Pos)));
        }
        Advance();
        return l;
    }

    // 'yyyy-mm-dd' or 'dd/mm/yyyy', optionally followed by 'hh:mm[:ss[.zzz]]'.
    static bool Fecha(const QString& s, TLiteral& l)
    {
        // Groups 1 to 3 are year, month and day; 4 to 6 are day, month and year; 7 to 10 are the
        // time. For '15/07/2026' group 1 is empty, so the date is built from groups 6, 5 and 4.
        static const QRegularExpression re(
            QStringLiteral("^(?:([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})|([0-9]{1,2})/([0-9]{1,2})/([0-9]{4}))"
                           "(?: ([0-9]{1,2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]{1,3}))?)?)?$"));
        const QRegularExpressionMatch m = re.match(s);
        if (!m.hasMatch())
            return false;
        const bool iso = m.capturedLength(1) > 0;
        const QDate d(m.captured(iso ? 1 : 6).toInt(), m.captured(iso ? 2 : 5).toInt(),
                      m.captured(iso ? 3 : 4).toInt());
        // The pattern checks just the digits; this refuses days such as 30 February, and years
        // written with leading zeros, such as 0026.
        if (!d.isValid() || d.year() < 1000)
            return false;
        l.EsFecha = true;
        l.DiaEntero = m.capturedLength(7) == 0;
        QTime t(0, 0);
        if (!l.DiaEntero) {
            const QString ms = m.captured(10);
            // Missing seconds convert to 0. The fraction is padded to three digits, so .5 means
            // 500 milliseconds and not 5.
            t = QTime(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(9).toInt(),
                      ms.isEmpty() ? 0 : (ms + QStringLiteral("00")).left(3).toInt());
            if (!t.isValid())
                return false;
        }
        // UTC has no clock changes, so adding a day or taking away a millisecond gives the
        // expected clock time.
        const QDateTime at(d, t, Qt::UTC);
        // For '2026-07-15' the span runs from 2026-07-14 23:59:59.999, excluded, to 2026-07-15
        // 23:59:59.999, included. With 10:30 added, it runs from 10:29:59.999 to 10:30:00.000 on
        // that day.
        l.Desde = Codificar(at.addMSecs(-1));
        l.Hasta = Codificar(l.DiaEntero ? at.addDays(1).addMSecs(-1) : at);
        l.Valor = Variant(Codificar(at));
        return true;
    }

    TLexer FLex;
    const TDataSet& FDs;
    TToken FTok;
    int FDepth = 0;
    int FValores = 0;
};

// ---- writing ----------------------------------------------------------------------------------

QString Literal(const TLiteral& l)
{
    // A whole day is written without a time, so that Fecha reads it back as a whole day and not as
    // midnight.
    if (l.EsFecha) {
        int y, m, d, h, n, s, ms;
        DecodeDate(l.Valor.AsDateTime(), y, m, d);
        DecodeTime(l.Valor.AsDateTime(), h, n, s, ms);
        const QString dia = QDate(y, m, d).toString(QStringLiteral("yyyy-MM-dd"));
        return u'\'' + (l.DiaEntero ? dia : dia + u' ' + QTime(h, n, s, ms).toString(QStringLiteral("HH:mm:ss.zzz")))
            + u'\'';
    }
    switch (l.Valor.Type() & varTypeMask) {
    case varInteger:
    case varInt64: return QString::number(l.Valor.AsInt64());
    // The shortest digits that read back to the same double. They may come with an exponent, as in
    // 1e+06, which the lexer accepts.
    case varDouble: return QString::number(l.Valor.AsFloat(), 'g', QLocale::FloatingPointShortest);
    // Doubles the quotes that the lexer had reduced to one.
    default: return u'\'' + l.Valor.AsString().replace(u'\'', QStringLiteral("''")) + u'\'';
    }
}

// Use one writer for each condition: Sql fills Valores as it goes, and the parameter numbers come
// from its size.
class TEscritor {
public:
    std::vector<TFiltroValor> Valores;

    QString Param(TFieldType tipo, const Variant& v)
    {
        TFiltroValor p;
        p.Nombre = kPrefijoParam + QString::number(Valores.size() + 1);
        // Small integers were stored as 32-bit values by Valor, and memo fields are compared with
        // ordinary strings, so the bound type follows the value and not the field.
        p.Tipo = tipo == ftSmallint ? ftInteger : EsTexto(tipo) ? ftString : tipo;
        p.Valor = v;
        Valores.push_back(p);
        return u':' + p.Nombre;
    }

    // The span of a date: (Desde, Hasta].
    QString Dentro(const TNodo& n, const TLiteral& l)
    {
        // C++ does not fix the order in which the two Param calls run, so the numbers may not
        // follow the order in the text. Each value is tied to its name, so nothing should rely on
        // that order.
        return QStringLiteral("(%1 > %2 AND %1 <= %3)")
            .arg(n.Campo, Param(ftDateTime, Variant(l.Desde)), Param(ftDateTime, Variant(l.Hasta)));
    }

    QString Comparar(const TNodo& n, const TLiteral& l)
    {
        if (!l.EsFecha)
            return QStringLiteral("%1 %2 %3").arg(n.Campo, n.Operador, Param(n.Tipo, l.Valor));
        const QString& op = n.Operador;
        if (op == u"=")
            return Dentro(n, l);
        // On a null field the span gives unknown, and NOT keeps it unknown, so null rows stay out
        // just as with a plain <>.
        if (op == u"<>")
            return QStringLiteral("NOT ") + Dentro(n, l);
        const bool menor = op.startsWith(u'<');
        // < and >= start where the span starts; <= and > where it ends.
        const bool desde = op == u"<" || op == u">=";
        // For the day 2026-07-15, < becomes <= 2026-07-14 23:59:59.999 and >= becomes > that same
        // moment; <= and > use 2026-07-15 23:59:59.999.
        return QStringLiteral("%1 %2 %3")
            .arg(n.Campo, menor ? QStringLiteral("<=") : QStringLiteral(">"),
                 Param(ftDateTime, Variant(desde ? l.Desde : l.Hasta)));
    }

    QString Sql(const TNodo& n)
    {
        const QString no = n.Negado ? QStringLiteral("NOT ") : QString();
        switch (n.Clase) {
        case TNodo::Y:
        case TNodo::O: {
            QStringList parts;
            for (const auto& h : n.Hijos)
                parts << Sql(*h);
            // The parentheses are written even where precedence would not need them, so a group
            // means the same wherever it is placed.
            return u'(' + parts.join(n.Clase == TNodo::Y ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) + u')';
        }
        case TNodo::No: return QStringLiteral("NOT (") + Sql(*n.Hijos.front()) + u')';
        case TNodo::Comparar: return Comparar(n, n.Valores.front());
        case TNodo::EsNulo:
            return QStringLiteral("%1 IS %2NULL").arg(n.Campo, n.Negado ? QStringLiteral("NOT ") : QString());
        case TNodo::Como:
            // Both sides go through UPPER, so LIKE ignores case while = is written without it. The
            // escape character has no upper-case form, so the escapes survive.
            return QStringLiteral("UPPER(%1) %2LIKE UPPER(%3) ESCAPE '!'")
                .arg(n.Campo, no, Param(ftString, n.Valores.front().Valor));
        case TNodo::En: {
            QStringList parts;
            // The values of a list share the field's type, so the first one decides for all. Each
            // date needs its own span, which IN cannot express, and NOT goes before the whole
            // group.
            if (n.Valores.front().EsFecha) {
                for (const TLiteral& l : n.Valores)
                    parts << Dentro(n, l);
                return no + u'(' + parts.join(QStringLiteral(" OR ")) + u')';
            }
            for (const TLiteral& l : n.Valores)
                parts << Param(n.Tipo, l.Valor);
            return QStringLiteral("%1 %2IN (%3)").arg(n.Campo, no, parts.join(QStringLiteral(", ")));
        }
        case TNodo::Entre: {
            const TLiteral& a = n.Valores[0];
            const TLiteral& b = n.Valores[1];
            // Runs from the start of the first date to the end of the second: '2026-07-01' to
            // '2026-07-15' includes the whole of the 15th.
            if (a.EsFecha)
                return no
                    + QStringLiteral("(%1 > %2 AND %1 <= %3)")
                          .arg(n.Campo, Param(ftDateTime, Variant(a.Desde)), Param(ftDateTime, Variant(b.Hasta)));
            return QStringLiteral("%1 %2BETWEEN %3 AND %4")
                .arg(n.Campo, no, Param(n.Tipo, a.Valor), Param(n.Tipo, b.Valor));
        }
        }
        return QString();
    }
};

// Parentheses only where the tree needs them, so that the form reads back to the same tree and
// no deeper than the condition it came from.
enum TContexto { ctRaiz, ctEnO, ctEnY, ctEnNo };

QString Forma(const TNodo& n, TContexto ct = ctRaiz)
{
    const QString no = n.Negado ? QStringLiteral("NOT ") : QString();
    switch (n.Clase) {
    case TNodo::Y:
    case TNodo::O: {
        const bool y = n.Clase == TNodo::Y;
        QStringList parts;
        for (const auto& h : n.Hijos)
            parts << Forma(*h, y ? ctEnY : ctEnO);
        const QString t = parts.join(y ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        // AND inside OR needs none, since it binds tighter. OR inside AND needs them to keep its
        // meaning. A group inside another of its own kind keeps them so that it reads back as a
        // separate node instead of merging into the outer list.
        const bool parentesis = y ? (ct == ctEnY || ct == ctEnNo) : ct != ctRaiz;
        return parentesis ? u'(' + t + u')' : t;
    }
    case TNodo::No: return QStringLiteral("NOT ") + Forma(*n.Hijos.front(), ctEnNo);
    case TNodo::Comparar: return QStringLiteral("%1 %2 %3").arg(n.Campo, n.Operador, Literal(n.Valores.front()));
    case TNodo::EsNulo: return QStringLiteral("%1 IS %2NULL").arg(n.Campo, no);
    // The pieces go in through a single arg call, which replaces the markers once. With chained
    // calls, a pattern containing %1 would itself be taken for a marker.
    case TNodo::Como: return QStringLiteral("%1 %2LIKE %3 ESCAPE '!'").arg(n.Campo, no, Literal(n.Valores.front()));
    case TNodo::En: {
        QStringList parts;
        for (const TLiteral& l : n.Valores)
            parts << Literal(l);
        return QStringLiteral("%1 %2IN (%3)").arg(n.Campo, no, parts.join(QStringLiteral(", ")));
    }
    case TNodo::Entre:
        return QStringLiteral("%1 %2BETWEEN %3 AND %4").arg(n.Campo, no, Literal(n.Valores[0]), Literal(n.Valores[1]));
    }
    return QString();
}

}  // namespace

// Blank text means that there is no filter, which is different from one that could not be used:
// AplicarFiltroHost adds no condition for it.
bool TFiltroHost::Vacio() const { return Trim(Texto).isEmpty(); }

QString TFiltroHost::Aviso() const
{
    if (Usable())
        return QString();
    QString texto = Trim(Texto);
    if (texto.size() > 200)
        texto = texto.left(200) + u'…';
    return QStringLiteral("No se pudo usar la condición de filtro «%1» que envió el programa anfitrión: %2. Para no "
                          "mostrar registros que esa condición quizá excluye, no se muestra ninguno; avise a quien "
                          "configuró el programa anfitrión.")
        .arg(texto, Motivo);
}

TFiltroHost CompilarFiltroHost(const QString& texto, const TDataSet& ds)
{
    TFiltroHost r;
    r.Texto = texto;
    if (r.Vacio())
        return r;
    try {
        // Checked before the parser reads anything, and inside the try so that it is reported like
        // any other reason.
        if (texto.size() > kFiltroMaxLargo)
            throw TFiltroError(QStringLiteral("tiene más de %1 caracteres").arg(kFiltroMaxLargo));
        TParser parser(texto, ds);
        const std::unique_ptr<TNodo> raiz = parser.Condicion();
        TEscritor w;
        // Sql has to run before the values are moved out, because it is what fills them.
        r.Sql = w.Sql(*raiz);
        r.Valores = std::move(w.Valores);
        r.Forma = QStringLiteral("AND ") + Forma(*raiz);
    } catch (const TFiltroError& e) {
        // Other exceptions pass through to the caller; a TFiltroError becomes a result with a
        // reason and no SQL.
        r.Motivo = e.Motivo;
        r.Sql.clear();
        r.Forma.clear();
        r.Valores.clear();
    }
    return r;
}

void AplicarFiltroHost(const TFiltroHost& filtro, QStringList& lines, bool hasWhere, TParams& params)
{
    // Drops the parameters of an earlier call and keeps the rest with their type, kind and value,
    // so applying a filter again does not repeat names. This happens even for a blank filter. The
    // lines are just appended to, so they must arrive without an earlier condition.
    TParams kept;
    for (const TParam& p : params)
        if (!p.Name().startsWith(kPrefijoParam, Qt::CaseInsensitive))
            kept.CreateParam(p.DataType(), p.Name(), p.ParamType()).SetAsVariant(p.Value());
    params = kept;
    if (filtro.Vacio())
        return;
    const QString join = hasWhere ? QStringLiteral("AND ") : QStringLiteral("WHERE ");
    if (!filtro.Usable()) {
        // A condition that matches no row, so a filter that could not be read shows nothing
        // instead of everything.
        lines << join + QStringLiteral("1 = 0");
        return;
    }
    // The outer parentheses keep the condition a single operand of the AND, whatever its top node
    // writes.
    lines << join + u'(' + filtro.Sql + u')';
    for (const TFiltroValor& v : filtro.Valores)
        params.CreateParam(v.Tipo, v.Nombre, ptInput).SetAsVariant(v.Valor);
}
