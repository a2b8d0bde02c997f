// The typed fields: conversions to and from text, display and edit formats, validation.
#include "platform/db/DB.h"
#include <cmath>
#include <limits>

namespace {
// One shared null that lives until the program ends, so RawValue can return a reference even when
// there is no record to refer to.
const Variant& NullValue()
{
    static const Variant null = Variant::Null();
    return null;
}
}  // namespace

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField()
{
    // Takes the field off the dataset's list, which would otherwise keep a pointer to a destroyed
    // object.
    if (FDataSet)
        FDataSet->RemoveField(this);
}

void TField::SetDataSet(TDataSet* ds)
{
    if (ds == FDataSet)
        return;
    if (FDataSet)
        FDataSet->RemoveField(this);
    // The field belongs to no dataset while AddField runs, so if that call throws, the field is
    // not left tied to a dataset that did not take it.
    FDataSet = nullptr;
    if (ds)
        ds->AddField(this);
    FDataSet = ds;
}

void TField::SetLookupDataSet(TDataSet* ds) { FLookupDataSet = ds; }

int TField::Index() const
{
    // The position is searched for on each call rather than stored, so it follows any reordering
    // of the list. A field without a dataset gives -1.
    if (!FDataSet)
        return -1;
    const auto& f = FDataSet->Fields();
    for (size_t i = 0; i < f.size(); ++i)
        if (f[i] == this)
            return int(i);
    return -1;
}

int TField::DisplayWidth() const
{
    // A width set by hand wins; otherwise the type decides. A string takes its size but at least
    // 1, and types not listed, such as blobs and memos, take 10.
    if (FDisplayWidth > 0)
        return FDisplayWidth;
    switch (FDataType) {
    case ftString: return std::max(FSize, 1);
    case ftSmallint: return 6;
    case ftInteger: return 11;
    case ftLargeint: return 15;
    case ftBoolean: return 5;
    case ftFloat: return 12;
    case ftDateTime: return 18;
    default: return 10;
    }
}

// Only fkData fields can be changed by the user; fields of other kinds are refused even in a
// writable dataset.
bool TField::CanModify() const { return !FReadOnly && FFieldKind == fkData && FDataSet && FDataSet->CanModify(); }

// Finds the value in the record that ReadBuffer selects: fkData fields use FColumn in Data, other
// kinds use FCalcIndex in Calc. No dataset, no record or an index out of range reads as null. The
// reference may point into the record buffer, so it should not be kept across a write or a move to
// another record.
const Variant& TField::RawValue() const
{
    if (!FDataSet)
        return NullValue();
    const TRecordBuffer* buf = FDataSet->ReadBuffer();
    if (!buf)
        return NullValue();
    if (FFieldKind == fkData) {
        if (FColumn < 0 || size_t(FColumn) >= buf->Data.size())
            return NullValue();
        return buf->Data[size_t(FColumn)];
    }
    if (FCalcIndex < 0 || size_t(FCalcIndex) >= buf->Calc.size())
        return NullValue();
    return buf->Calc[size_t(FCalcIndex)];
}

bool TField::IsNull() const
{
    const Variant& v = RawValue();
    // An empty variant, one never assigned, counts as null just like an explicit Null.
    return v.IsNull() || v.IsEmpty();
}

Variant TField::Value() const
{
    const Variant& v = RawValue();
    // Callers get a copy and see Null for both cases, so they need not test for empty as well.
    return v.IsEmpty() ? Variant::Null() : v;
}

Variant TField::OldValue() const { return Value(); }

void TField::SetValue(const Variant& v)
{
    // A field without a dataset reads as null but cannot be written, since there is no record to
    // hold the value.
    if (!FDataSet)
        throw EDatabaseError(QStringLiteral("El campo «%1» no pertenece a ningún conjunto de datos").arg(FFieldName));
    FDataSet->SetFieldValue(this, v);
}

void TField::Clear() { SetValue(Variant::Null()); }

QString TField::AsString() const
{
    // The plain conversion, without display format or OnGetText; null gives an empty string.
    const Variant& v = RawValue();
    if (v.IsNull() || v.IsEmpty())
        return QString();
    return GetAsString(v);
}

void TField::SetAsString(const QString& v) { SetFromString(v); }

int TField::AsInteger() const
{
    const Variant& v = RawValue();
    // Null reads as 0, so a caller that must tell the two apart has to ask IsNull first. AsFloat,
    // AsDateTime and AsBoolean likewise return a default value.
    if (v.IsNull() || v.IsEmpty())
        return 0;
    try {
        return v.AsInteger();
    } catch (const EVariantError&) {
        // Turns the variant's error into one that names the field. No return follows because
        // ConvertError always throws.
        ConvertError(v.AsString(), QStringLiteral("entero"));
    }
}

void TField::SetAsInteger(int v) { SetValue(Variant(int32_t(v))); }

double TField::AsFloat() const
{
    const Variant& v = RawValue();
    if (v.IsNull() || v.IsEmpty())
        return 0.0;
    try {
        return v.AsFloat();
    } catch (const EVariantError&) {
        ConvertError(v.AsString(), QStringLiteral("numérico"));
    }
}

void TField::SetAsFloat(double v) { SetValue(Variant(v)); }

TDateTime TField::AsDateTime() const
{
    const Variant& v = RawValue();
    if (v.IsNull() || v.IsEmpty())
        return TDateTime();
    try {
        return v.AsDateTime();
    } catch (const EVariantError&) {
        ConvertError(v.AsString(), QStringLiteral("de fecha"));
    }
}

void TField::SetAsDateTime(TDateTime v) { SetValue(Variant(v)); }

bool TField::AsBoolean() const
{
    const Variant& v = RawValue();
    if (v.IsNull() || v.IsEmpty())
        return false;
    return v.AsBoolean();
}

void TField::SetAsBoolean(bool v) { SetValue(Variant(v)); }

QString TField::Text() const
{
    QString t;
    // The handler replaces the whole conversion and is called for null values too. The last
    // argument, false, asks for the text to edit; DisplayText passes true. The cast is needed
    // because the handler takes a non-const field.
    if (OnGetText) {
        OnGetText(const_cast<TField*>(this), t, false);
        return t;
    }
    const Variant& v = RawValue();
    return (v.IsNull() || v.IsEmpty()) ? QString() : GetText(v, false);
}

void TField::SetText(const QString& t)
{
    // With a handler set nothing else is stored here: OnSetText has to assign the value itself.
    if (OnSetText)
        OnSetText(this, t);
    else
        SetFromText(t);
}

QString TField::DisplayText() const
{
    QString t;
    if (OnGetText) {
        OnGetText(const_cast<TField*>(this), t, true);
        return t;
    }
    const Variant& v = RawValue();
    return (v.IsNull() || v.IsEmpty()) ? QString() : GetText(v, true);
}

// The base field works on the variant as it comes; the typed fields below override these steps
// with their own conversions.
Variant TField::Convert(const Variant& v) const { return v; }
QString TField::GetAsString(const Variant& v) const { return v.AsString(); }
QString TField::GetText(const Variant& v, bool) const { return GetAsString(v); }
void TField::SetFromString(const QString& s) { SetValue(Variant(s)); }

void TField::ConvertError(const QString& text, const QString& what) const
{
    // Must throw on every path, as callers place it where they would otherwise have to return a
    // value.
    throw EConvertError(
        QStringLiteral("%1 no es un valor %2 válido para el campo «%3»").arg(QuotedInput(text), what, DisplayName()));
}

// ---- text -----------------------------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(ftString);
    SetSize(20);
}

// A text longer than the field is cut to its size, as a fixed-width field stores it.
Variant TStringField::Convert(const Variant& v) const
{
    QString s = v.AsString();
    // Empty text becomes Null, so a text field does not hold both forms of "nothing".
    if (s.isEmpty())
        return Variant::Null();
    // A size of 0 or less means no limit. With size 5, "ABCDEFG" is stored as "ABCDE".
    if (Size() > 0 && s.size() > Size())
        s.truncate(Size());
    return Variant(s);
}

QString TStringField::GetAsString(const Variant& v) const
{
    QString s = v.AsString();
    // Drops the padding of fixed-width columns on reading only: "AB  " gives "AB", while leading
    // spaces stay and the stored value is not changed.
    if (FFixedChar) {
        qsizetype n = s.size();
        while (n > 0 && s.at(n - 1) == u' ')
            --n;
        s.truncate(n);
    }
    return s;
}

// ---- numbers --------------------------------------------------------------------------------

void TNumericField::SetDisplayFormat(const QString& f)
{
    FDisplayFormat = f;
    // Tells the links to redraw with the new format. The info argument carries this field, which
    // TFieldDataLink::PropertyChanged compares with its own; a closed dataset has nothing to
    // redraw.
    if (DataSet() && DataSet()->Active())
        DataSet()->DataEvent(dePropertyChange, reinterpret_cast<intptr_t>(this));
}

void TNumericField::SetEditFormat(const QString& f) { FEditFormat = f; }

void TNumericField::SetFromString(const QString& s)
{
    const QString t = Trim(s);
    // Blank text means no value, not zero.
    if (t.isEmpty()) {
        Clear();
        return;
    }
    double d;
    if (!TryStrToFloat(t, d))
        ConvertError(t, QStringLiteral("numérico"));
    SetValue(Variant(d));
}

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner)
{
    SetDataType(ftInteger);
    FMin = std::numeric_limits<int32_t>::min();
    FMax = std::numeric_limits<int32_t>::max();
}

Variant TIntegerField::Convert(const Variant& v) const
{
    double d;
    qint64 i;
    try {
        // Text has to be a whole number, while a numeric value is rounded with halves away from
        // zero: 2.5 becomes 3 and -2.5 becomes -3.
        if (VarIsStr(v)) {
            int n;
            if (!TryStrToInt(Trim(v.AsString()), n))
                ConvertError(v.AsString(), QStringLiteral("entero"));
            i = n;
            d = double(n);
        } else {
            d = v.AsFloat();
            i = qint64(std::llround(d));
        }
    } catch (const EVariantError&) {
        ConvertError(v.AsString(), QStringLiteral("entero"));
    }
    // Both forms are checked. The double catches values too large for llround, whose result would
    // then mean nothing, and also 32767.4 in a small integer field although it rounds to 32767.
    // The integer catches what the double cannot tell apart: the upper limit 2^62-1 of a large
    // field turns into 2^62 as a double, so 2^62 itself passes the first tests and fails only on
    // i.
    if (d < double(FMin) || d > double(FMax) || i < FMin || i > FMax)
        throw EDatabaseError(
            QStringLiteral("%1 no es un valor válido para el campo «%2». El rango permitido es de %3 a %4")
                .arg(VarIsStr(v) ? CutInput(Trim(v.AsString())) : FloatToStr(d), DisplayName())
                .arg(FMin)
                .arg(FMax));
    // The variant gets the width of the field's declared type. The range check above makes the
    // narrowing lossless, which holds as long as the range set fits the type.
    if (DataType() == ftSmallint)
        return Variant(int16_t(i));
    if (DataType() == ftLargeint)
        return Variant(int64_t(i));
    return Variant(int32_t(i));
}

QString TIntegerField::GetText(const Variant& v, bool displayText) const
{
    const QString& fmt = displayText ? DisplayFormat() : EditFormat();
    // Without a format the digits come straight from the 64-bit integer; with one they pass
    // through a double, which is exact up to 2^53.
    if (fmt.isEmpty())
        return IntToStr(v.AsInt64());
    return FormatFloat(fmt, double(v.AsInt64()));
}

void TIntegerField::SetFromString(const QString& s)
{
    const QString t = Trim(s);
    if (t.isEmpty()) {
        Clear();
        return;
    }
    // Passed on as text on purpose: Convert accepts only whole numbers in text, whereas the double
    // 2.5 from the inherited version would be rounded to 3.
    SetValue(Variant(t));
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner)
{
    SetDataType(ftSmallint);
    // The derived integer types reuse Convert and differ only in type and range, so the two must
    // be set together.
    SetRange(-32768, 32767);
}

TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner)
{
    SetDataType(ftLargeint);
    // The limits are -2^62 and 2^62-1, half of what 64 bits hold, so a value somewhat beyond them
    // still fits in qint64 and Convert can compare it.
    SetRange(std::numeric_limits<qint64>::min() / 2, std::numeric_limits<qint64>::max() / 2);
}

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftFloat); }

Variant TFloatField::Convert(const Variant& v) const
{
    if (VarIsStr(v)) {
        double d;
        if (!TryStrToFloat(Trim(v.AsString()), d))
            ConvertError(v.AsString(), QStringLiteral("numérico"));
        return Variant(d);
    }
    try {
        const double d = v.AsFloat();
        // Infinity and NaN are refused, as they have no usable amount to show or add up.
        if (!std::isfinite(d))
            ConvertError(v.AsString(), QStringLiteral("numérico"));
        return Variant(d);
    } catch (const EVariantError&) {
        ConvertError(v.AsString(), QStringLiteral("numérico"));
    }
}

// Typed amounts follow the region's separators; a text that could mean another amount is refused
// with the form it should take, so a misread amount is never stored.
void TFloatField::SetFromText(const QString& s)
{
    const QString t = Trim(s);
    if (t.isEmpty()) {
        Clear();
        return;
    }
    double d = 0;
    // Only Ok reaches SetValue. The other two results throw before anything is stored, so the
    // field keeps its earlier value, and they differ just in the message.
    switch (ReadTypedNumber(t, d)) {
    case TTypedNumber::Ok: SetValue(Variant(d)); return;
    case TTypedNumber::Ambiguous:
        throw EConvertError(QStringLiteral("%1 se puede leer de dos maneras en el campo «%2». Escriba el valor como %3")
                                .arg(QuotedInput(t), DisplayName(), TypedNumberExample()));
    case TTypedNumber::Invalid: break;
    }
    throw EConvertError(QStringLiteral("%1 no es un valor numérico válido para el campo «%2». Escriba el valor como %3")
                            .arg(QuotedInput(t), DisplayName(), TypedNumberExample()));
}

QString TFloatField::GetText(const Variant& v, bool displayText) const
{
    const QString& fmt = displayText ? DisplayFormat() : EditFormat();
    // Display and edit text each have their own format, and an empty one falls back to the plain
    // number.
    if (fmt.isEmpty())
        return FloatToStr(v.AsFloat());
    return FormatFloat(fmt, v.AsFloat());
}

// ---- Boolean --------------------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

Variant TBooleanField::Convert(const Variant& v) const
{
    if (VarIsStr(v)) {
        // Case and outer spaces do not matter: " sí " becomes "SÍ" and is true. Any other text is
        // refused rather than taken as false, and so is blank text, which SetFromString turns into
        // Null beforehand.
        const QString s = Trim(v.AsString()).toUpper();
        if (s == u"S" || s == u"SI" || s == u"SÍ" || s == u"TRUE" || s == u"T" || s == u"1")
            return Variant(true);
        if (s == u"N" || s == u"NO" || s == u"FALSE" || s == u"F" || s == u"0")
            return Variant(false);
        ConvertError(v.AsString(), QStringLiteral("lógico"));
    }
    return Variant(v.AsBoolean());
}

QString TBooleanField::GetAsString(const Variant& v) const
{
    // Both words are among those Convert accepts, so the text of the field can be assigned back to
    // it.
    return v.AsBoolean() ? QStringLiteral("Sí") : QStringLiteral("No");
}

void TBooleanField::SetFromString(const QString& s)
{
    if (Trim(s).isEmpty())
        Clear();
    else
        SetValue(Variant(s));
}

// ---- dates ----------------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }

void TDateTimeField::SetDisplayFormat(const QString& f)
{
    FDisplayFormat = f;
    if (DataSet() && DataSet()->Active())
        DataSet()->DataEvent(dePropertyChange, reinterpret_cast<intptr_t>(this));
}

Variant TDateTimeField::Convert(const Variant& v) const
{
    if (VarIsStr(v)) {
        TDateTime dt;
        // Text gets its own message with the expected form of a date, since this is the path that
        // typed input takes; values of other types report the general error below.
        if (!TryStrToDateTime(Trim(v.AsString()), dt))
            throw EConvertError(
                QStringLiteral("%1 no es un valor de fecha válido para el campo «%2». Escriba la fecha como %3")
                    .arg(QuotedInput(v.AsString()), DisplayName(), DateFormatHint()));
        return Variant(dt);
    }
    try {
        return Variant(v.AsDateTime());
    } catch (const EVariantError&) {
        ConvertError(v.AsString(), QStringLiteral("de fecha"));
    }
}

QString TDateTimeField::GetAsString(const Variant& v) const { return DateTimeToStr(v.AsDateTime()); }

QString TDateTimeField::GetText(const Variant& v, bool displayText) const
{
    // The display format applies only to shown text. Edit text keeps the standard form, as a
    // format that leaves out the year or the time would lose that part when the text is read back.
    if (displayText && !FDisplayFormat.isEmpty())
        return FormatDateTime(FDisplayFormat, v.AsDateTime());
    return DateTimeToStr(v.AsDateTime());
}

void TDateTimeField::SetFromString(const QString& s)
{
    if (Trim(s).isEmpty())
        Clear();
    else
        SetValue(Variant(s));
}

// ---- blobs ----------------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(ftBlob);
    SetSize(0);
}

QByteArray TBlobField::AsBytes() const
{
    const Variant v = Value();
    if (v.IsNull())
        return QByteArray();
    // Byte arrays are returned as they are. Values held as text, as TMemoField stores them, are
    // encoded as UTF-8.
    return v.Type() == (varArray | varByte) ? v.AsBytes() : v.AsString().toUtf8();
}

// An empty array is stored as Null; AsBytes gives an empty array for Null, so reading back yields
// the same bytes.
void TBlobField::SetAsBytes(const QByteArray& b) { SetValue(b.isEmpty() ? Variant::Null() : Variant(b)); }

Variant TBlobField::Convert(const Variant& v) const
{
    // A blob value ends up as a byte array in either case, which GetAsString relies on when it
    // decodes the bytes as UTF-8.
    if (v.Type() == (varArray | varByte))
        return v;
    return Variant(v.AsString().toUtf8());
}

QString TBlobField::GetAsString(const Variant& v) const { return QString::fromUtf8(v.AsBytes()); }
// Grids and edit controls get a fixed marker in place of the content, which may be binary.
QString TBlobField::GetText(const Variant&, bool) const { return QStringLiteral("(BLOB)"); }

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }

Variant TMemoField::Convert(const Variant& v) const
{
    // The reverse of the blob rule: a memo is held as text, so bytes are decoded here and the two
    // methods below can read the string directly.
    if (v.Type() == (varArray | varByte))
        return Variant(QString::fromUtf8(v.AsBytes()));
    return Variant(v.AsString());
}

QString TMemoField::GetAsString(const Variant& v) const { return v.AsString(); }
QString TMemoField::GetText(const Variant& v, bool) const { return v.AsString(); }

// Builds the field class that matches a column type and gives it to the owner. The size counts
// only for strings, and a value outside the enum returns nullptr.
TField* CreateFieldForType(TFieldType type, int size, TComponent* owner)
{
    TField* f = nullptr;
    switch (type) {
    case ftString:
        f = new TStringField(owner);
        // Replaces the constructor's default of 20, so a column of unknown length is cut at 255
        // characters instead.
        f->SetSize(size > 0 ? size : 255);
        break;
    case ftSmallint: f = new TSmallintField(owner); break;
    case ftInteger: f = new TIntegerField(owner); break;
    case ftLargeint: f = new TLargeintField(owner); break;
    case ftBoolean: f = new TBooleanField(owner); break;
    case ftFloat: f = new TFloatField(owner); break;
    case ftDateTime: f = new TDateTimeField(owner); break;
    case ftGraphic: f = new TGraphicField(owner); break;
    case ftMemo: f = new TMemoField(owner); break;
    case ftBlob:
    // A column of unknown type is kept as raw bytes.
    case ftUnknown: f = new TBlobField(owner); break;
    }
    return f;
}
