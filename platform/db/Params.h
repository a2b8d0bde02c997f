// Statement parameters: typed values by name, bound to a provider's statement.
#pragma once
#include "platform_export.h"
#include "platform/db/FieldTypes.h"
#include "platform/variants/Variant.h"
#include <QString>
#include <vector>

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A statement parameter. Its value travels to the provider, which binds it; it is never spliced
// into the statement text.
class PLATFORM_EXPORT TParam {
public:
    // A default-built parameter starts as ptUnknown; the constructor below assumes ptInput when no
    // direction is given.
    TParam() = default;
    TParam(const QString& name, TFieldType dataType, TParamType paramType = ptInput)
        : FName(name), FDataType(dataType), FParamType(paramType)
    {}

    const QString& Name() const { return FName; }
    void SetName(const QString& n) { FName = n; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType t) { FDataType = t; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType t) { FParamType = t; }

    void SetAsInteger(int v);
    void SetAsSmallint(int v);
    void SetAsString(const QString& v);
    void SetAsFloat(double v);
    void SetAsDateTime(TDateTime v);
    void SetAsVariant(const Variant& v) { FValue = v; }
    // Only the value goes: name, data type and direction stay, so the parameter can be filled
    // again.
    void Clear() { FValue = Variant::Null(); }
    int AsInteger() const { return FValue.AsInteger(); }
    QString AsString() const { return VarToStr(FValue); }
    const Variant& AsVariant() const { return FValue; }
    const Variant& Value() const { return FValue; }
    // An Empty variant counts as null too, so SetAsVariant(Variant()) and Clear() look the same to
    // a caller of IsNull.
    bool IsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }

private:
    QString FName;
    TFieldType FDataType = ftUnknown;
    TParamType FParamType = ptUnknown;
    Variant FValue = Variant::Null();
};

class PLATFORM_EXPORT TParams {
public:
    TParam& CreateParam(TFieldType dataType, const QString& name, TParamType paramType);
    int Count() const { return int(FItems.size()); }
    // at() checks the range: an index equal to Count() raises std::out_of_range, and so does -1,
    // which turns into a huge size_t.
    TParam& operator[](int i) { return FItems.at(size_t(i)); }
    const TParam& operator[](int i) const { return FItems.at(size_t(i)); }
    TParam* FindParam(const QString& name);  // case-insensitive
    const TParam* FindParam(const QString& name) const;
    TParam& ParamByName(const QString& name);  // missing name: EDatabaseError naming it
    const TParam& ParamByName(const QString& name) const;
    void Clear() { FItems.clear(); }
    // Both iterators are const, so a range loop over the list reads the parameters but cannot
    // change them; operator[] can.
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    // Parameters are stored by value: growth may reallocate the vector and Clear() empties it, so
    // a reference taken from operator[] must not be kept across either.
    std::vector<TParam> FItems;
};
