// Variants, variant arrays and late-bound automation objects.
#pragma once
#include "platform_export.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/Exception.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <memory>
#include <variant>
#include <vector>

// Type codes as the automation variant numbers them.
enum : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varDouble = 0x0005,
    varDate = 0x0007,
    varOleStr = 0x0008,  // automation text (BSTR); same characters as varUString
    varDispatch = 0x0009,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varByte = 0x0011,
    varInt64 = 0x0014,
    varUString = 0x0102,  // the runtime's own UTF-16 text
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};
using TVarType = uint16_t;

class Variant;
class IDispatch;

// One-dimensional variant array with bounds; copies share until one is written (copy on write).
struct TVarArray {
    int LowBound = 0;
    TVarType ElementType = varVariant;
    std::vector<Variant> Items;
};

class PLATFORM_EXPORT Variant {
public:
    Variant() = default;  // empty
    Variant(int16_t v);
    Variant(int32_t v);
    Variant(int64_t v);
    // qint64 is long long where int64_t is long: without this it would be ambiguous.
    template <typename T>
    requires(std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>) Variant(T v) : Variant(int64_t(v)) {}
    Variant(double v);
    Variant(bool v);
    Variant(TDateTime v);
    Variant(const QString& v);  // varUString
    Variant(const char16_t* v);
    Variant(const char* v) = delete;  // texts are UTF-16: say QString or u"..."
    Variant(std::shared_ptr<IDispatch> v);
    Variant(const QByteArray& bytes);  // byte array: VarType varArray | varByte, kept compact

    static Variant Null();
    static Variant OleStr(const QString& v);  // varOleStr

    TVarType Type() const { return FType; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    bool IsArray() const { return (FType & varArray) != 0; }

    // Conversions by the variant rules; a value that does not convert raises EVariantTypeCastError.
    QString AsString() const;  // empty gives "", null raises
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    std::shared_ptr<IDispatch> AsDispatch() const;
    QByteArray AsBytes() const;  // a byte array variant; empty and null give an empty array

    // Arrays.
    int ArrayLowBound() const;
    int ArrayHighBound() const;
    const Variant& operator[](int index) const;  // index within the bounds, else EVariantError
    Variant& operator[](int index);              // detaches a shared array first; a byte array
                                                 // turns into a variant array of bytes
    const TVarArray& Array() const;              // variant arrays only; byte arrays raise

    friend bool operator==(const Variant& a, const Variant& b);  // same type family and value

private:
    friend Variant VarArrayCreate(int lowBound, int highBound, TVarType elementType);
    friend Variant VarAsType(const Variant& v, TVarType type);
    TVarType FType = varEmpty;
    std::variant<std::monostate, int64_t, double, bool, QString, std::shared_ptr<TVarArray>, std::shared_ptr<IDispatch>,
                 QByteArray>
        FData;
};

PLATFORM_EXPORT bool operator==(const Variant& a, const Variant& b);
PLATFORM_EXPORT TVarType VarType(const Variant& v);
PLATFORM_EXPORT bool VarIsNull(const Variant& v);
PLATFORM_EXPORT bool VarIsEmpty(const Variant& v);
PLATFORM_EXPORT bool VarIsArray(const Variant& v);
PLATFORM_EXPORT bool VarIsStr(const Variant& v);
PLATFORM_EXPORT bool VarIsNumeric(const Variant& v);
// Converts to the given type code; "12a" to an integer raises EVariantTypeCastError.
PLATFORM_EXPORT Variant VarAsType(const Variant& v, TVarType type);
PLATFORM_EXPORT void VarCast(Variant& dest, const Variant& source, TVarType type);
PLATFORM_EXPORT Variant VarArrayCreate(int lowBound, int highBound, TVarType elementType = varVariant);
PLATFORM_EXPORT Variant VarArrayOf(const std::vector<Variant>& values);
PLATFORM_EXPORT int VarArrayLowBound(const Variant& v, int dim = 1);
PLATFORM_EXPORT int VarArrayHighBound(const Variant& v, int dim = 1);
PLATFORM_EXPORT QString VarToStr(const Variant& v);  // null and empty give ""

// Late-bound dispatch: a call by method name with by-value and by-reference arguments.
struct TDispArg {
    Variant Value;           // by value
    Variant* Ref = nullptr;  // by reference: the callee reads and writes through it
    static TDispArg ByVal(const Variant& v) { return TDispArg{v, nullptr}; }
    static TDispArg ByRef(Variant& v) { return TDispArg{Variant(), &v}; }
    const Variant& Get() const { return Ref ? *Ref : Value; }
    void Set(const Variant& v)
    {
        if (Ref)
            *Ref = v;
        else
            Value = v;
    }
};

class PLATFORM_EXPORT IDispatch {
public:
    virtual ~IDispatch() = default;
    // Runs the named method with positional arguments; an unknown name raises EOleError.
    virtual Variant Invoke(const QString& method, std::vector<TDispArg>& args) = 0;
};

// A dispatch object whose methods are registered by name. Names match case-insensitively, as
// automation names do; an unknown name raises EOleError.
class PLATFORM_EXPORT TDispatchObject : public IDispatch {
public:
    using TMethod = std::function<Variant(std::vector<TDispArg>& args)>;
    void RegisterMethod(const QString& name, TMethod method);
    Variant Invoke(const QString& method, std::vector<TDispArg>& args) override;

private:
    std::vector<std::pair<QString, TMethod>> FMethods;
};

// Calls a method on the dispatch object a variant holds; raises EOleError when it holds none.
PLATFORM_EXPORT Variant DispatchInvoke(const Variant& object, const QString& method, std::vector<TDispArg>& args);
