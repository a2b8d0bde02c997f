// Variants: typed values with null, conversions, variant arrays and late-bound dispatch.
#include "platform/variants/Variant.h"
#include "platform/sysutils/SysUtils.h"
#include <array>
#include <cmath>
#include <limits>

namespace {

// Names a type code for the error texts. The element type is looked up without its flags and
// "Array " goes in front when varArray is set, so varArray | varByte reads "Array Byte". A code
// without a name is shown as four hex digits, for instance $0123.
QString TypeName(TVarType t)
{
    QString base;
    switch (t & varTypeMask) {
    case varEmpty: base = QStringLiteral("Empty"); break;
    case varNull: base = QStringLiteral("Null"); break;
    case varSmallint: base = QStringLiteral("Smallint"); break;
    case varInteger: base = QStringLiteral("Integer"); break;
    case varDouble: base = QStringLiteral("Double"); break;
    case varDate: base = QStringLiteral("Date"); break;
    case varOleStr: base = QStringLiteral("OleStr"); break;
    case varDispatch: base = QStringLiteral("Dispatch"); break;
    case varBoolean: base = QStringLiteral("Boolean"); break;
    case varVariant: base = QStringLiteral("Variant"); break;
    case varByte: base = QStringLiteral("Byte"); break;
    case varInt64: base = QStringLiteral("Int64"); break;
    case varUString: base = QStringLiteral("UnicodeString"); break;
    default: base = QStringLiteral("$%1").arg(t & varTypeMask, 4, 16, QLatin1Char('0')); break;
    }
    return (t & varArray) ? QStringLiteral("Array ") + base : base;
}

// The error helpers are [[noreturn]], which is why a function returning a value may end in a call
// to one without a return after it.
[[noreturn]] void CastError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError(QStringLiteral("No se puede convertir una variante del tipo (%1) en el tipo (%2)")
                                    .arg(TypeName(from), TypeName(to)));
}

[[noreturn]] void TextCastError(const QString& text, TVarType to)
{
    throw EVariantTypeCastError(
        QStringLiteral("No se puede convertir el texto \"%1\" en el tipo (%2)").arg(text, TypeName(to)));
}

[[noreturn]] void Overflow(TVarType to)
{
    throw EVariantOverflowError(QStringLiteral("El valor no cabe en el tipo (%1)").arg(TypeName(to)));
}

[[noreturn]] void NotAnArray() { throw EVariantError(QStringLiteral("La variante no es una matriz")); }

[[noreturn]] void OutOfBounds(int index)
{
    throw EVariantError(QStringLiteral("Índice de matriz fuera de los límites (%1)").arg(index));
}

// Boolean is left out on purpose of the integer family: operator== relies on this to keep True
// different from -1, though conversions turn True into -1.
bool IsIntegerType(TVarType t) { return t == varSmallint || t == varInteger || t == varInt64 || t == varByte; }

bool IsStringType(TVarType t) { return t == varOleStr || t == varUString; }

// The element types VarArrayCreate accepts. Each must also be one DefaultElement can build a
// starting value for, so a type added here needs a look there too.
bool IsSupportedElement(TVarType t)
{
    switch (t) {
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varDouble:
    case varDate:
    case varOleStr:
    case varUString:
    case varBoolean:
    case varDispatch:
    case varVariant: return true;
    default: return false;
    }
}

// Doubles round to the nearest integer, halves to even, as the classic variant does.
int64_t RoundToInt64(double v, TVarType to)
{
    const double r = std::nearbyint(v);
    // The upper test is >= because 2^63 is exactly representable as a double but is one more than
    // the largest int64_t, while -2^63 still fits. NaN and the infinities are caught first;
    // converting any of these to int64_t would be undefined behaviour.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        Overflow(to);
    return int64_t(r);
}

bool TextToBoolean(const QString& t, bool& value)
{
    if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    return false;
}

// Accepts an optional sign followed by decimal digits alone; blanks fail, so callers trim first.
// It returns false for an empty text, a lone sign or a number too large, and sets value only on
// success.
bool TextToInt64(const QString& t, int64_t& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    if (i >= t.size())
        return false;
    uint64_t acc = 0;
    // Works on the magnitude without sign, since the negative side reaches one further: 2^63
    // against 2^63 - 1.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const uint64_t digit = c - u'0';
        // Tests before multiplying, so acc never passes limit. With acc 922337203685477580 and a
        // positive limit, digit 7 gives (limit - 7) / 10 = 922337203685477580 and passes; digit 8
        // gives 922337203685477579 and is refused.
        if (acc > (limit - digit) / 10)
            return false;
        acc = acc * 10 + digit;
    }
    // Negating while still unsigned lets the magnitude 2^63 become the smallest int64_t; negating
    // it as a signed value would overflow.
    value = negative ? int64_t(0 - acc) : int64_t(acc);
    return true;
}

// Tries whole number, then floating point, then True or False (-1 or 0). The error quotes the text
// as it was given, before trimming.
int64_t TextAsInt64(const QString& text, TVarType to)
{
    const QString t = Trim(text);
    int64_t i = 0;
    // Must come before the floating-point try: a double holds whole numbers exactly only up to
    // 2^53, so 9007199254740993 would come back as 9007199254740992.
    if (TextToInt64(t, i))
        return i;
    double d = 0;
    // Also reached by digits too large for TextToInt64; when they parse as a double, RoundToInt64
    // reports an overflow instead of a text that cannot be converted.
    if (TryStrToFloat(t, d))
        return RoundToInt64(d, to);
    bool b = false;
    if (TextToBoolean(t, b))
        return b ? -1 : 0;
    TextCastError(text, to);
}

double TextAsFloat(const QString& text, TVarType to)
{
    const QString t = Trim(text);
    double d = 0;
    if (TryStrToFloat(t, d))
        return d;
    bool b = false;
    if (TextToBoolean(t, b))
        return b ? -1.0 : 0.0;
    TextCastError(text, to);
}

// Both ends are included. The callers pass int64_t and narrow only after this check, so no value
// is cut silently.
int64_t CheckedRange(int64_t v, int64_t lo, int64_t hi, TVarType to)
{
    if (v < lo || v > hi)
        Overflow(to);
    return v;
}

// The integer behind a value, with errors that name the type asked for.
int64_t IntegerOf(const Variant& v, TVarType to)
{
    // Whole numbers and booleans can use AsInt64 because it cannot fail for them. Doubles, dates
    // and texts are converted here instead, as AsInt64 would name Int64 in its errors rather than
    // the type in to. Null, dispatch and arrays reach the default and raise.
    switch (v.Type()) {
    case varEmpty: return 0;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varBoolean: return v.AsInt64();
    case varDouble:
    case varDate: return RoundToInt64(v.AsFloat(), to);
    case varOleStr:
    case varUString: return TextAsInt64(v.AsString(), to);
    default: CastError(v.Type(), to);
    }
}

// One shared element per byte value, so that element access on a compact byte array can hand
// out stable references.
const Variant& ByteElement(uint8_t b)
{
    // Built once, on first use, and never changed afterwards. The references stay valid however
    // the byte array they were read from changes, but they are shared, so they are handed out as
    // const only.
    static const std::array<Variant, 256> table = [] {
        std::array<Variant, 256> t;
        // Goes through VarAsType because no constructor yields a varByte; an int32_t alone would
        // make a varInteger.
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = VarAsType(Variant(int32_t(i)), varByte);
        return t;
    }();
    return table[b];
}

// The value a new array's elements start with. Types listed by name are those for which converting
// the integer 0 would not do: a text would start as "0", a varVariant element as the integer 0
// instead of empty, and a dispatch would raise. The rest start as 0, 0.0 or False.
Variant DefaultElement(TVarType t)
{
    switch (t) {
    case varVariant: return Variant();
    case varDispatch: return Variant(std::shared_ptr<IDispatch>());
    case varOleStr: return Variant::OleStr(QString());
    case varUString: return Variant(QString());
    default: return VarAsType(Variant(int32_t(0)), t);
    }
}

}  // namespace

// FType says which alternative FData holds, and the accessors' std::get calls depend on the two
// agreeing. All integer widths are stored as int64_t, so only FType tells a Smallint from an
// Int64.
Variant::Variant(int16_t v) : FType(varSmallint), FData(int64_t(v)) {}
Variant::Variant(int32_t v) : FType(varInteger), FData(int64_t(v)) {}
Variant::Variant(int64_t v) : FType(varInt64), FData(v) {}
Variant::Variant(double v) : FType(varDouble), FData(v) {}
Variant::Variant(bool v) : FType(varBoolean), FData(v) {}
Variant::Variant(TDateTime v) : FType(varDate), FData(v.Value) {}
Variant::Variant(const QString& v) : FType(varUString), FData(v) {}
// A null pointer gives an empty text of type varUString, not an empty variant.
Variant::Variant(const char16_t* v) : FType(varUString), FData(v ? QString::fromUtf16(v) : QString()) {}
// A null pointer still makes a varDispatch, so the type alone does not prove there is an object to
// call.
Variant::Variant(std::shared_ptr<IDispatch> v) : FType(varDispatch), FData(std::move(v)) {}
// The bytes stay in one QByteArray instead of one Variant each. Array code therefore meets two
// forms under the same varArray flag and has to ask for this one before it reads a TVarArray.
Variant::Variant(const QByteArray& bytes) : FType(varArray | varByte), FData(bytes) {}

// Null and empty both leave FData without a value; FType is all that separates them.
Variant Variant::Null()
{
    Variant v;
    v.FType = varNull;
    return v;
}

Variant Variant::OleStr(const QString& s)
{
    Variant v(s);
    v.FType = varOleStr;
    return v;
}

QString Variant::AsString() const
{
    switch (FType) {
    case varEmpty: return QString();
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte: return QString::number(std::get<int64_t>(FData));
    case varDouble: return FloatToStr(std::get<double>(FData));
    case varDate: return DateTimeToStr(TDateTime(std::get<double>(FData)));
    case varBoolean: return std::get<bool>(FData) ? QStringLiteral("True") : QStringLiteral("False");
    case varOleStr:
    case varUString: return std::get<QString>(FData);
    // Null, dispatch and arrays end here. VarToStr is the variant that accepts null.
    default: CastError(FType, varUString);
    }
}

int64_t Variant::AsInt64() const
{
    switch (FType) {
    case varEmpty: return 0;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte: return std::get<int64_t>(FData);
    case varDouble:
    case varDate: return RoundToInt64(std::get<double>(FData), varInt64);
    // True counts as -1 in every numeric conversion here, the automation convention, and not as
    // C++'s 1.
    case varBoolean: return std::get<bool>(FData) ? -1 : 0;
    case varOleStr:
    case varUString: return TextAsInt64(std::get<QString>(FData), varInt64);
    default: CastError(FType, varInt64);
    }
}

int32_t Variant::AsInteger() const
{
    return int32_t(CheckedRange(IntegerOf(*this, varInteger), std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max(), varInteger));
}

double Variant::AsFloat() const
{
    switch (FType) {
    case varEmpty: return 0.0;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte: return double(std::get<int64_t>(FData));
    case varDouble:
    case varDate: return std::get<double>(FData);
    case varBoolean: return std::get<bool>(FData) ? -1.0 : 0.0;
    case varOleStr:
    case varUString: return TextAsFloat(std::get<QString>(FData), varDouble);
    default: CastError(FType, varDouble);
    }
}

bool Variant::AsBoolean() const
{
    switch (FType) {
    case varEmpty: return false;
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte: return std::get<int64_t>(FData) != 0;
    case varDouble:
    case varDate: return std::get<double>(FData) != 0.0;
    case varBoolean: return std::get<bool>(FData);
    case varOleStr:
    case varUString: {
        // Text is tried as True or False in any letter case, then as a number where anything but
        // zero is true: "0" gives false and "2" gives true. Other text raises.
        const QString t = Trim(std::get<QString>(FData));
        bool b = false;
        if (TextToBoolean(t, b))
            return b;
        double d = 0;
        if (TryStrToFloat(t, d))
            return d != 0.0;
        TextCastError(std::get<QString>(FData), varBoolean);
    }
    default: CastError(FType, varBoolean);
    }
}

TDateTime Variant::AsDateTime() const
{
    switch (FType) {
    case varEmpty: return TDateTime();
    case varSmallint:
    case varInteger:
    case varInt64:
    // A number is taken as the date value itself, unscaled, the reverse of what AsFloat does with
    // a date.
    case varByte: return TDateTime(double(std::get<int64_t>(FData)));
    case varDouble:
    case varDate: return TDateTime(std::get<double>(FData));
    case varBoolean: return TDateTime(std::get<bool>(FData) ? -1.0 : 0.0);
    case varOleStr:
    case varUString: {
        TDateTime dt;
        // Text is read as a date only; there is no second try as a number, unlike in the numeric
        // conversions.
        if (!TryStrToDateTime(Trim(std::get<QString>(FData)), dt))
            TextCastError(std::get<QString>(FData), varDate);
        return dt;
    }
    default: CastError(FType, varDate);
    }
}

// The result can be null in two cases, an empty variant and a varDispatch holding a null pointer,
// so callers test the pointer before use.
std::shared_ptr<IDispatch> Variant::AsDispatch() const
{
    if (FType == varDispatch)
        return std::get<std::shared_ptr<IDispatch>>(FData);
    if (FType == varEmpty)
        return nullptr;
    CastError(FType, varDispatch);
}

QByteArray Variant::AsBytes() const
{
    if (FType == varEmpty || FType == varNull)
        return QByteArray();
    // Has to precede the IsArray test: a compact byte array is an array too, but holds no
    // TVarArray, and std::get would throw std::bad_variant_access.
    if (std::holds_alternative<QByteArray>(FData))
        return std::get<QByteArray>(FData);
    if (IsArray()) {
        const TVarArray& a = *std::get<std::shared_ptr<TVarArray>>(FData);
        QByteArray out;
        out.reserve(qsizetype(a.Items.size()));
        // Works for an array of any element type as long as each element converts to 0..255: the
        // text "65" gives byte 65, the integer 300 raises an overflow and a null element a cast
        // error.
        for (const Variant& e : a.Items)
            out.append(char(uint8_t(CheckedRange(e.AsInt64(), 0, 255, varByte))));
        return out;
    }
    CastError(FType, varArray | varByte);
}

int Variant::ArrayLowBound() const
{
    if (std::holds_alternative<QByteArray>(FData))
        return 0;
    if (!IsArray())
        NotAnArray();
    return std::get<std::shared_ptr<TVarArray>>(FData)->LowBound;
}

// An empty array gives one less than its low bound (-1 for a compact byte array), so a loop from
// low to high bound does not run.
int Variant::ArrayHighBound() const
{
    if (std::holds_alternative<QByteArray>(FData))
        return int(std::get<QByteArray>(FData).size()) - 1;
    if (!IsArray())
        NotAnArray();
    const TVarArray& a = *std::get<std::shared_ptr<TVarArray>>(FData);
    return a.LowBound + int(a.Items.size()) - 1;
}

const Variant& Variant::operator[](int index) const
{
    if (std::holds_alternative<QByteArray>(FData)) {
        const QByteArray& b = std::get<QByteArray>(FData);
        if (index < 0 || index >= b.size())
            OutOfBounds(index);
        return ByteElement(uint8_t(b[index]));
    }
    if (!IsArray())
        NotAnArray();
    const TVarArray& a = *std::get<std::shared_ptr<TVarArray>>(FData);
    // Subtracts in 64 bits, since the bounds may be negative and index - LowBound could overflow
    // an int. In an array 1..3, index 3 becomes position 2 and index 0 becomes -1, which is
    // refused.
    const int64_t i = int64_t(index) - a.LowBound;
    if (i < 0 || i >= int64_t(a.Items.size()))
        OutOfBounds(index);
    return a.Items[size_t(i)];
}

// Write access, also picked for reads on a variant that is not const. Use the reference at once:
// if the variant is copied while it is held, both share the array again and a write through it
// reaches the copy too.
Variant& Variant::operator[](int index)
{
    // A compact byte has no Variant to refer to, so each byte gets its own element. LowBound stays
    // 0 and FType stays varArray | varByte; callers see the same array.
    if (std::holds_alternative<QByteArray>(FData)) {
        const QByteArray bytes = std::get<QByteArray>(FData);
        auto a = std::make_shared<TVarArray>();
        a->ElementType = varByte;
        a->Items.reserve(size_t(bytes.size()));
        for (char c : bytes)
            a->Items.push_back(ByteElement(uint8_t(c)));
        FData = std::move(a);
    }
    if (!IsArray())
        NotAnArray();
    auto& a = std::get<std::shared_ptr<TVarArray>>(FData);
    const int64_t i = int64_t(index) - a->LowBound;
    if (i < 0 || i >= int64_t(a->Items.size()))
        OutOfBounds(index);
    // Another variant shares this array, so take a private copy before giving out a writable
    // reference. The bounds were checked first, so a bad index does not cost a copy. Nested arrays
    // remain shared and separate in the same way when written.
    if (a.use_count() > 1)
        a = std::make_shared<TVarArray>(*a);
    return a->Items[size_t(i)];
}

// Also accepts a byte array once the writable operator[] has changed its form, so whether it
// raises depends on the form held and not on the type code.
const TVarArray& Variant::Array() const
{
    if (!std::holds_alternative<std::shared_ptr<TVarArray>>(FData))
        NotAnArray();
    return *std::get<std::shared_ptr<TVarArray>>(FData);
}

bool operator==(const Variant& a, const Variant& b)
{
    const TVarType ta = a.Type(), tb = b.Type();
    // Null equals null and empty equals empty, but they do not equal each other. Settling this
    // first keeps null away from the conversions below, which would raise.
    if (ta == varEmpty || tb == varEmpty || ta == varNull || tb == varNull)
        return ta == tb;
    if (a.IsArray() || b.IsArray()) {
        if (!a.IsArray() || !b.IsArray())
            return false;
        const bool bytesA = (ta & varTypeMask) == varByte, bytesB = (tb & varTypeMask) == varByte;
        // Either side may be compact or held element by element, so both are brought to plain
        // bytes. The low bounds do not count here, unlike for other arrays.
        if (bytesA && bytesB)
            return a.AsBytes() == b.AsBytes();
        if (a.ArrayLowBound() != b.ArrayLowBound() || a.ArrayHighBound() != b.ArrayHighBound())
            return false;
        // Elements are compared by these same rules, so an Integer array and a Double array with
        // equal bounds and values are equal.
        for (int i = a.ArrayLowBound(); i <= a.ArrayHighBound(); ++i)
            if (!(a[i] == b[i]))
                return false;
        return true;
    }
    // Dates count as numbers here and booleans do not: a date whose value is 2.0 equals the
    // integer 2, while True does not equal -1. A number never equals a text, so 1 and "1" differ.
    const bool numA = IsIntegerType(ta) || ta == varDouble || ta == varDate;
    const bool numB = IsIntegerType(tb) || tb == varDouble || tb == varDate;
    if (numA || numB) {
        if (!numA || !numB)
            return false;
        // Two integers are compared as int64_t because as doubles 9007199254740992 and
        // 9007199254740993 would look equal.
        if (IsIntegerType(ta) && IsIntegerType(tb))
            return a.AsInt64() == b.AsInt64();
        return a.AsFloat() == b.AsFloat();
    }
    // The two text types compare by characters, case included, whichever type each side has.
    if (IsStringType(ta) || IsStringType(tb))
        return IsStringType(ta) && IsStringType(tb) && a.AsString() == b.AsString();
    if (ta == varBoolean || tb == varBoolean)
        return ta == tb && a.AsBoolean() == b.AsBoolean();
    // Equal means the same object, or two null pointers; the contents of the objects are not
    // looked at.
    if (ta == varDispatch && tb == varDispatch)
        return a.AsDispatch() == b.AsDispatch();
    return false;
}

TVarType VarType(const Variant& v) { return v.Type(); }

bool VarIsNull(const Variant& v) { return v.IsNull(); }

bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }

bool VarIsArray(const Variant& v) { return v.IsArray(); }

bool VarIsStr(const Variant& v) { return IsStringType(v.Type()); }

bool VarIsNumeric(const Variant& v)
{
    const TVarType t = v.Type();
    // Includes booleans and leaves out dates, the other way round from the numbers of operator==.
    return IsIntegerType(t) || t == varDouble || t == varBoolean;
}

Variant VarAsType(const Variant& v, TVarType type)
{
    // Handles a null asked for as null, and arrays and dispatch objects asked for as the type they
    // have, so the refusals below concern real conversions only.
    if (type == v.Type() || type == varVariant)
        return v;
    // Arrays and dispatch objects convert to nothing but empty, and no scalar becomes an array.
    if ((type & varArray) || v.IsArray() || v.Type() == varDispatch) {
        if (type == varEmpty)
            return Variant();
        if (type == varDispatch && v.Type() == varDispatch)
            return v;
        CastError(v.Type(), type);
    }
    Variant r;
    switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint:
        // "40000" becomes 40000 in IntegerOf and then fails against 32767 with an overflow naming
        // Smallint. The integer cases need no null test of their own because IntegerOf raises for
        // null.
        return Variant(int16_t(CheckedRange(IntegerOf(v, type), std::numeric_limits<int16_t>::min(),
                                            std::numeric_limits<int16_t>::max(), type)));
    case varInteger:
        return Variant(int32_t(CheckedRange(IntegerOf(v, type), std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max(), type)));
    case varInt64: return Variant(IntegerOf(v, type));
    case varByte:
        // Sets the fields directly, as a friend, for want of a byte constructor. FData has to
        // receive an int64_t, the alternative that the accessors read for varByte.
        r.FType = varByte;
        r.FData = CheckedRange(IntegerOf(v, type), 0, 255, type);
        return r;
    case varDouble:
        if (v.IsNull())
            CastError(v.Type(), type);
        return Variant(v.AsFloat());
    case varDate:
        if (v.IsNull())
            CastError(v.Type(), type);
        return Variant(v.AsDateTime());
    case varBoolean:
        if (v.IsNull())
            CastError(v.Type(), type);
        return Variant(v.AsBoolean());
    case varOleStr:
        // Without this test AsString would raise as well, but its message would name UnicodeString
        // instead of the OleStr asked for.
        if (v.IsNull())
            CastError(v.Type(), type);
        return Variant::OleStr(v.AsString());
    case varUString:
        if (v.IsNull())
            CastError(v.Type(), type);
        return Variant(v.AsString());
    case varDispatch:
        if (v.IsEmpty())
            return Variant(std::shared_ptr<IDispatch>());
        CastError(v.Type(), type);
    default: throw EVariantError(QStringLiteral("Tipo de variante no válido (%1)").arg(TypeName(type)));
    }
}

// The conversion is finished before dest is assigned, so dest may be the same variant as source,
// and it keeps its value when the conversion raises.
void VarCast(Variant& dest, const Variant& source, TVarType type) { dest = VarAsType(source, type); }

Variant VarArrayCreate(int lowBound, int highBound, TVarType elementType)
{
    // A high bound one below the low bound is allowed and makes an empty array. The 64-bit
    // arithmetic keeps lowBound - 1 from overflowing at the smallest int.
    if (int64_t(highBound) < int64_t(lowBound) - 1)
        throw EVariantError(QStringLiteral("Límites de matriz no válidos (%1..%2)").arg(lowBound).arg(highBound));
    if (!IsSupportedElement(elementType))
        throw EVariantError(QStringLiteral("Tipo de elemento de matriz no válido (%1)").arg(TypeName(elementType)));
    auto a = std::make_shared<TVarArray>();
    a->LowBound = lowBound;
    a->ElementType = elementType;
    // Bounds 1..3 give 3 - 1 + 1 = 3 elements. Even varByte gets one Variant per element here;
    // only the QByteArray constructor makes the compact form.
    a->Items.assign(size_t(int64_t(highBound) - lowBound + 1), DefaultElement(elementType));
    Variant v;
    v.FType = varArray | elementType;
    v.FData = std::move(a);
    return v;
}

Variant VarArrayOf(const std::vector<Variant>& values)
{
    // An empty list asks for bounds 0..-1, which VarArrayCreate accepts as an empty array. The
    // elements are varVariant, so each value keeps its own type.
    Variant v = VarArrayCreate(0, int(values.size()) - 1, varVariant);
    for (size_t i = 0; i < values.size(); ++i)
        v[int(i)] = values[i];
    return v;
}

int VarArrayLowBound(const Variant& v, int dim)
{
    // Dimensions count from 1, and as arrays here have just one, any other number raises.
    if (dim != 1)
        throw EVariantError(QStringLiteral("La matriz tiene una sola dimensión"));
    return v.ArrayLowBound();
}

int VarArrayHighBound(const Variant& v, int dim)
{
    if (dim != 1)
        throw EVariantError(QStringLiteral("La matriz tiene una sola dimensión"));
    return v.ArrayHighBound();
}

QString VarToStr(const Variant& v) { return v.IsNull() ? QString() : v.AsString(); }

// Registering a name again, in any letter case, replaces its method and keeps the first spelling.
// Names thus stay unique, so Invoke can stop at the first match.
void TDispatchObject::RegisterMethod(const QString& name, TMethod method)
{
    for (auto& m : FMethods)
        if (m.first.compare(name, Qt::CaseInsensitive) == 0) {
            m.second = std::move(method);
            return;
        }
    FMethods.emplace_back(name, std::move(method));
}

Variant TDispatchObject::Invoke(const QString& method, std::vector<TDispArg>& args)
{
    for (auto& m : FMethods)
        if (m.first.compare(method, Qt::CaseInsensitive) == 0)
            return m.second(args);
    throw EOleError(QStringLiteral("Nombre desconocido: %1").arg(method));
}

Variant DispatchInvoke(const Variant& object, const QString& method, std::vector<TDispArg>& args)
{
    // The type is tested first because AsDispatch would raise a cast error for other types, where
    // callers are promised EOleError. The second test catches a varDispatch with a null pointer.
    if (object.Type() != varDispatch || !object.AsDispatch())
        throw EOleError(QStringLiteral("La variante no hace referencia a un objeto de automatización"));
    // The shared_ptr returned by AsDispatch lives until the call ends, so the object survives even
    // if the method overwrites the variant that held it.
    return object.AsDispatch()->Invoke(method, args);
}
