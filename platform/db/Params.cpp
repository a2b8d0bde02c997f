// Statement parameters: typed values by name.
#include "platform/db/Params.h"
#include "platform/sysutils/SysUtils.h"

// Stores parameter values and looks parameters up by name. Each setter replaces the value but
// fills in the data type only while it is ftUnknown, so a type given at creation outlasts later
// assignments: an ftFloat parameter set through SetAsInteger(3) holds an int32 and stays ftFloat.
// Lookups all go through one linear search.
void TParam::SetAsInteger(int v)
{
    FValue = Variant(int32_t(v));
    if (FDataType == ftUnknown)
        FDataType = ftInteger;
}

void TParam::SetAsSmallint(int v)
{
    // v must lie within -32768 to 32767, as the cast keeps just 16 bits.
    FValue = Variant(int16_t(v));
    if (FDataType == ftUnknown)
        FDataType = ftSmallint;
}

void TParam::SetAsString(const QString& v)
{
    FValue = Variant(v);
    if (FDataType == ftUnknown)
        FDataType = ftString;
}

void TParam::SetAsFloat(double v)
{
    FValue = Variant(v);
    if (FDataType == ftUnknown)
        FDataType = ftFloat;
}

void TParam::SetAsDateTime(TDateTime v)
{
    FValue = Variant(v);
    if (FDataType == ftUnknown)
        FDataType = ftDateTime;
}

TParam& TParams::CreateParam(TFieldType dataType, const QString& name, TParamType paramType)
{
    // Names are not checked for duplicates; a repeated one is appended and lookups keep returning
    // the earlier entry.
    FItems.emplace_back(name, dataType, paramType);
    return FItems.back();
}

TParam* TParams::FindParam(const QString& name)
{
    for (auto& p : FItems)
        if (SameText(p.Name(), name))
            return &p;
    return nullptr;
}

const TParam* TParams::FindParam(const QString& name) const { return const_cast<TParams*>(this)->FindParam(name); }

TParam& TParams::ParamByName(const QString& name)
{
    if (TParam* p = FindParam(name))
        return *p;
    // Unlike FindParam, which returns null for an unknown name, this throws, so callers can use
    // the reference unchecked.
    throw EDatabaseError(QStringLiteral("No se encontró el parámetro «%1»").arg(name));
}

const TParam& TParams::ParamByName(const QString& name) const { return const_cast<TParams*>(this)->ParamByName(name); }
