// Tests of variants, variant arrays and late-bound dispatch.
#include "fixtures/QtPrinters.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/variants/Variant.h"
#include <gtest/gtest.h>

// Googletest finds this by argument-dependent lookup, so it stands in the global namespace with
// Variant and not in the unnamed one below.
void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "Variant(type " << v.Type() << ")";
    // Null raises a cast error from AsString, which would turn the printing of a failed check into
    // an exception. Arrays and objects are likewise shown by type code alone.
    if (!v.IsArray() && !v.IsNull() && v.Type() != varDispatch)
        *os << " " << v.AsString().toStdString();
}

namespace {

// Fixes the process-wide format settings for one test, so that literals such as "1.5" and
// "04/07/2013" mean the same on every machine, and puts the earlier ones back afterwards.
// Googletest runs TearDown after a failed check too, so a test may change the settings freely.
class ProcessSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSaved = FormatSettings();
        FormatSettings().DecimalSeparator = u'.';
        FormatSettings().ThousandSeparator = u',';
        FormatSettings().DateSeparator = u'/';
        FormatSettings().ShortDateFormat = QStringLiteral("dd/MM/yyyy");
        FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
    }
    void TearDown() override { FormatSettings() = FSaved; }
    // A copy, not a reference: SetUp overwrites the live settings straight after taking it.
    TFormatSettings FSaved;
};

using VariantCast = ProcessSettings;

}  // namespace

TEST(Variant, TypeCodesOfTheConstructors)
{
    EXPECT_EQ(VarType(Variant()), varEmpty);
    EXPECT_EQ(VarType(Variant::Null()), varNull);
    EXPECT_EQ(VarType(Variant(int16_t(1))), varSmallint);
    EXPECT_EQ(VarType(Variant(int32_t(1))), varInteger);
    // int64_t and qint64 can be different C++ types of the same width (long and long long on
    // 64-bit Linux), so each is constructed once to show that both arrive at varInt64.
    EXPECT_EQ(VarType(Variant(int64_t(1))), varInt64);
    EXPECT_EQ(VarType(Variant(qint64(1))), varInt64);
    EXPECT_EQ(VarType(Variant(1.5)), varDouble);
    EXPECT_EQ(VarType(Variant(true)), varBoolean);
    EXPECT_EQ(VarType(Variant(EncodeDate(2013, 7, 4))), varDate);
    EXPECT_EQ(VarType(Variant(u"x")), varUString);
    EXPECT_EQ(VarType(Variant::OleStr(QStringLiteral("x"))), varOleStr);
    // An array's type code is the varArray flag joined with the code of its elements.
    EXPECT_EQ(VarType(Variant(QByteArray("ab"))), varArray | varByte);
    EXPECT_TRUE(VarIsNull(Variant::Null()));
    EXPECT_TRUE(VarIsEmpty(Variant()));
    EXPECT_FALSE(VarIsEmpty(Variant::Null()));
    // The checks go by type code and not by content: an empty text still counts as a string, and
    // the text "3" below is not numeric.
    EXPECT_TRUE(VarIsStr(Variant::OleStr(QString())));
    EXPECT_TRUE(VarIsNumeric(Variant(int16_t(3))));
    EXPECT_FALSE(VarIsNumeric(Variant(u"3")));
}

TEST_F(VariantCast, TextsThatDoNotConvertRaiseCastErrors)
{
    // "1,5" fails because the fixture makes the point the decimal separator, and "31/02/2013" has
    // the right shape but names no real day.
    const struct {
        const char16_t* text;
        TVarType to;
    } cases[] = {
        {u"12a", varInteger}, {u"12a", varSmallint}, {u"abc", varDouble},      {u"", varInteger},
        {u"1,5", varDouble},  {u"x", varBoolean},    {u"31/02/2013", varDate}, {u"12a", varInt64},
    };
    for (const auto& c : cases) {
        // A known value to start from, so that a cast which wrote something before raising would
        // be noticed.
        Variant dest(int32_t(77));
        EXPECT_THROW(VarCast(dest, Variant(QString::fromUtf16(c.text)), c.to), EVariantTypeCastError)
            << QString::fromUtf16(c.text).toStdString() << " -> " << c.to;
        EXPECT_EQ(dest, Variant(int32_t(77)));  // a failed cast leaves the destination alone
    }
    try {
        VarAsType(Variant(u"12a"), varInteger);
        ADD_FAILURE();
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No se puede convertir el texto \"12a\" en el tipo (Integer)"));
    }
    // Too large for the target counts as a value that does not convert.
    EXPECT_THROW(VarAsType(Variant(u"70000"), varSmallint), EVariantTypeCastError);
    // Above the Integer limit of 2147483647 the same kind of text raises the overflow error,
    // unlike "70000" to Smallint just before. Callers that tell the two errors apart depend on
    // this difference.
    EXPECT_THROW(VarAsType(Variant(u"99999999999"), varInteger), EVariantOverflowError);
    EXPECT_THROW(VarAsType(Variant(int32_t(256)), varByte), EVariantOverflowError);
    // Null converts to nothing, not even to text, whereas an Empty variant casts to 0 or to an
    // empty string in the next test.
    EXPECT_THROW(VarAsType(Variant::Null(), varInteger), EVariantTypeCastError);
    EXPECT_THROW(VarAsType(Variant::Null(), varUString), EVariantTypeCastError);
    EXPECT_THROW(Variant::Null().AsString(), EVariantTypeCastError);
    EXPECT_THROW(VarAsType(VarArrayOf({Variant(1)}), varInteger), EVariantTypeCastError);
}

TEST_F(VariantCast, SuccessfulCastsKeepTheTargetTypeCode)
{
    // Blanks around a number are ignored, so " -12 " gives -12, and True becomes -1 as an integer,
    // not 1.
    const struct {
        Variant from;
        TVarType to;
        Variant expected;
    } cases[] = {
        {Variant(u"12"), varInteger, Variant(int32_t(12))},
        {Variant(u" -12 "), varSmallint, Variant(int16_t(-12))},
        {Variant(u"1.5"), varDouble, Variant(1.5)},
        {Variant(u"2.5"), varInteger, Variant(int32_t(2))},  // halves round to even
        {Variant(u"3.5"), varInteger, Variant(int32_t(4))},
        {Variant(u"true"), varBoolean, Variant(true)},
        {Variant(u"04/07/2013"), varDate, Variant(EncodeDate(2013, 7, 4))},
        {Variant(int32_t(12)), varUString, Variant(u"12")},
        {Variant(1.5), varUString, Variant(u"1.5")},
        {Variant(true), varUString, Variant(u"True")},
        {Variant(true), varInteger, Variant(int32_t(-1))},
        {Variant(EncodeDate(2013, 7, 4)), varUString, Variant(u"04/07/2013")},
        {Variant(), varInteger, Variant(int32_t(0))},
        {Variant(), varUString, Variant(QString())},
        {Variant(int16_t(5)), varDouble, Variant(5.0)},
        {Variant(u"abc"), varUString, Variant(u"abc")},
        {Variant(u"abc"), varOleStr, Variant::OleStr(QStringLiteral("abc"))},
    };
    for (const auto& c : cases) {
        Variant dest;
        VarCast(dest, c.from, c.to);
        // The type code needs its own check because equality crosses numeric widths: an Integer 12
        // would also equal a Smallint 12.
        EXPECT_EQ(VarType(dest), c.to) << c.from.AsString().toStdString();
        EXPECT_EQ(dest, c.expected) << c.from.AsString().toStdString();
    }
    EXPECT_EQ(VarAsType(Variant(u"7"), varSmallint).AsInteger(), 7);
    // VarToStr is the lenient way to text: it gives an empty string for the Null that VarAsType
    // refuses.
    EXPECT_EQ(VarToStr(Variant::Null()), QString());

    // The separator is looked up at each conversion, so changing it mid-test swaps which of "1,5"
    // and "1.5" is a number. The fixture's TearDown undoes the change.
    FormatSettings().DecimalSeparator = u',';
    EXPECT_EQ(VarAsType(Variant(u"1,5"), varDouble), Variant(1.5));
    EXPECT_EQ(Variant(1.5).AsString(), QStringLiteral("1,5"));
    EXPECT_THROW(VarAsType(Variant(u"1.5"), varDouble), EVariantTypeCastError);
}

// Integers of any tested width and doubles compare by value, and so do the two string types.
// Nothing is converted across families: 5 is not "5", and True is not -1 although it casts to -1.
TEST(Variant, EqualityComparesWithinTypeFamilies)
{
    EXPECT_EQ(Variant(int16_t(5)), Variant(int32_t(5)));
    EXPECT_EQ(Variant(int32_t(5)), Variant(5.0));
    EXPECT_EQ(Variant(u"a"), Variant::OleStr(QStringLiteral("a")));
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_FALSE(Variant(int32_t(5)) == Variant(u"5"));
    EXPECT_FALSE(Variant() == Variant::Null());
    EXPECT_FALSE(Variant(u"a") == Variant(u"A"));
    EXPECT_FALSE(Variant(true) == Variant(int32_t(-1)));
}

TEST(VariantArray, BoundsElementsAndCopyOnWrite)
{
    // Both bounds are inclusive and indexes are used as given, so the elements are 1, 2 and 3,
    // each starting at 0, while 0 and 4 raise.
    Variant a = VarArrayCreate(1, 3, varInteger);
    EXPECT_EQ(VarType(a), varArray | varInteger);
    EXPECT_EQ(VarArrayLowBound(a), 1);
    EXPECT_EQ(VarArrayHighBound(a), 3);
    EXPECT_EQ(VarType(a[2]), varInteger);
    EXPECT_EQ(a[2].AsInteger(), 0);
    EXPECT_THROW(a[0], EVariantError);
    EXPECT_THROW(a[4], EVariantError);

    a[3] = Variant(int32_t(30));
    // The copy may share its elements with a until one side is written to. The write to b must
    // then leave a's 30 as it is.
    Variant b = a;
    b[3] = Variant(int32_t(99));
    EXPECT_EQ(a[3].AsInteger(), 30);
    EXPECT_EQ(b[3].AsInteger(), 99);

    // A high bound one below the low one is the valid way to write an empty array. One step
    // further, 0 to -2, is refused.
    const Variant empty = VarArrayCreate(0, -1, varVariant);
    EXPECT_TRUE(VarIsArray(empty));
    EXPECT_EQ(VarArrayHighBound(empty), -1);
    EXPECT_THROW(empty[0], EVariantError);
    EXPECT_THROW(VarArrayCreate(0, -2), EVariantError);

    const Variant of = VarArrayOf({Variant(u"uno"), Variant(int32_t(2)), Variant::Null()});
    EXPECT_EQ(VarType(of), varArray | varVariant);
    EXPECT_EQ(VarArrayLowBound(of), 0);
    EXPECT_EQ(VarArrayHighBound(of), 2);
    EXPECT_EQ(of[0].AsString(), QStringLiteral("uno"));
    EXPECT_TRUE(VarIsNull(of[2]));
    EXPECT_THROW(Variant(int32_t(1)).ArrayLowBound(), EVariantError);
    EXPECT_THROW(Variant(int32_t(1))[0], EVariantError);
}

TEST(VariantArray, ByteArraysAreCompactAndReadByElement)
{
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    const QByteArray bytes("\x00\x7f\xff", 3);
    const Variant v(bytes);
    EXPECT_EQ(v.ArrayLowBound(), 0);
    EXPECT_EQ(v.ArrayHighBound(), 2);
    EXPECT_EQ(VarType(v[2]), varByte);
    EXPECT_EQ(v[2].AsInteger(), 255);
    EXPECT_EQ(v[0].AsInteger(), 0);
    const Variant other(QByteArray("\x7f"));
    // The value 0x7f sits in two separate arrays at different indexes, yet both return the same
    // object. A reference to an element therefore does not point into a temporary made for that
    // one read.
    EXPECT_EQ(&v[1], &other[0]);  // shared elements: references stay valid
    EXPECT_THROW(v[3], EVariantError);
    EXPECT_EQ(v.AsBytes(), bytes);
    // Empty and Null both read as no bytes instead of raising, unlike the text at the end of this
    // test.
    EXPECT_EQ(Variant().AsBytes(), QByteArray());
    EXPECT_EQ(Variant::Null().AsBytes(), QByteArray());
    EXPECT_EQ(Variant(QByteArray()).ArrayHighBound(), -1);

    Variant w = v;
    // 65 is 0x41, the middle byte expected below. Writing an element of the byte type keeps the
    // array's own type code, and v, from which w was copied, keeps its bytes.
    w[1] = VarAsType(Variant(int32_t(65)), varByte);
    EXPECT_EQ(VarType(w), varArray | varByte);
    EXPECT_EQ(w.AsBytes(), QByteArray("\x00\x41\xff", 3));
    EXPECT_EQ(v.AsBytes(), bytes);
    EXPECT_EQ(w, Variant(QByteArray("\x00\x41\xff", 3)));
    // The write itself accepts 300. The overflow is raised only when AsBytes has to fit the
    // element into one byte, whose limit is 255.
    w[0] = Variant(int32_t(300));
    EXPECT_THROW(w.AsBytes(), EVariantOverflowError);
    EXPECT_THROW(Variant(u"x").AsBytes(), EVariantTypeCastError);
}

namespace {

// A server object whose method writes into its by-reference arguments.
std::shared_ptr<TDispatchObject> MakeServer(QStringList* calls)
{
    // The method keeps the bare pointer to the caller's list, so that list must outlive the
    // server. The tests declare it first, which makes it the last to be destroyed.
    auto server = std::make_shared<TDispatchObject>();
    server->RegisterMethod(QStringLiteral("BuscarPath"), [calls](std::vector<TDispArg>& args) {
        // The count is checked before any argument is touched, so a call with too few raises
        // instead of reading past the end of the vector.
        if (args.size() != 3)
            throw EOleError(QStringLiteral("Número de parámetros no válido"));
        calls->append(args[0].Get().AsString());
        args[1].Set(Variant::OleStr(args[1].Get().AsString() + QStringLiteral("!")));
        args[2].Set(VarArrayOf({Variant(u"a,b")}));
        // Written on purpose to an argument the test passes by value, to show that the caller's
        // variant does not change.
        args[0].Set(Variant(u"ignorado"));
        return Variant(int32_t(1));
    });
    return server;
}

}  // namespace

TEST(Dispatch, ByReferenceArgumentsAreWrittenBackByValueOnesAreNot)
{
    QStringList calls;
    const Variant server(std::shared_ptr<IDispatch>(MakeServer(&calls)));
    Variant byVal(u"usuario clave"), user(u"juan"), reply;
    std::vector<TDispArg> args{TDispArg::ByVal(byVal), TDispArg::ByRef(user), TDispArg::ByRef(reply)};
    // The name is given in lower case although it was registered as BuscarPath, so method lookup
    // must ignore case.
    const Variant result = DispatchInvoke(server, QStringLiteral("buscarpath"), args);
    EXPECT_EQ(result.AsInteger(), 1);
    EXPECT_EQ(calls, QStringList{QStringLiteral("usuario clave")});
    EXPECT_EQ(byVal.AsString(), QStringLiteral("usuario clave"));
    // The write replaces the type as well as the value: user went in as a varUString and comes
    // back as the OleStr the method set.
    EXPECT_EQ(VarType(user), varOleStr);
    EXPECT_EQ(user.AsString(), QStringLiteral("juan!"));
    ASSERT_TRUE(VarIsArray(reply));
    EXPECT_EQ(reply[0].AsString(), QStringLiteral("a,b"));
}

TEST(Dispatch, UnknownMethodsAndNonObjectsRaiseOleErrors)
{
    QStringList calls;
    const Variant server(std::shared_ptr<IDispatch>(MakeServer(&calls)));
    std::vector<TDispArg> none;
    try {
        DispatchInvoke(server, QStringLiteral("NoExiste"), none);
        ADD_FAILURE();
    } catch (const EOleError& e) {
        // The message repeats the name in the caller's own spelling.
        EXPECT_EQ(e.Message(), QStringLiteral("Nombre desconocido: NoExiste"));
    }
    // Here the name is found and the error comes from the method's own argument count check,
    // passing through DispatchInvoke. The three calls after it fail for want of an object: Empty,
    // a null pointer and a text.
    EXPECT_THROW(DispatchInvoke(server, QStringLiteral("BuscarPath"), none), EOleError);
    EXPECT_THROW(DispatchInvoke(Variant(), QStringLiteral("BuscarPath"), none), EOleError);
    EXPECT_THROW(DispatchInvoke(Variant(std::shared_ptr<IDispatch>()), QStringLiteral("BuscarPath"), none), EOleError);
    EXPECT_THROW(DispatchInvoke(Variant(u"x"), QStringLiteral("BuscarPath"), none), EOleError);
    // The method logs only after its count check, so an empty list shows that none of these calls
    // got any further.
    EXPECT_TRUE(calls.isEmpty());
}
