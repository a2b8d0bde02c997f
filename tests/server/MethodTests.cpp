// Tests of the server's late-bound methods on both engines.
#include "fixtures/ServerFixture.h"
#include "platform/sysutils/Classes.h"

// Calls the server by method name with variant arguments, as an OLE client would, and checks the
// reply, the by-reference arguments written back and the errors raised for a bad call.
class MethodTest : public TServerTest {};
NMPASAL_BOTH_ENGINES(MethodTest);

// The call exactly as the form makes it on a change of company.
TEST_P(MethodTest, BuscarPathProgramaArregloAnswersOnePathPerProgramInOrder)
{
    SeedLookups();
    auto server = Open();
    const Variant object{std::shared_ptr<IDispatch>(server)};
    Variant request = VarArrayCreate(0, 0, varVariant);
    // All four programs travel in element 0 as one quoted, comma-separated string, not one element
    // each; the reply packs its paths the same way.
    request[0] = Variant::OleStr(u"\"Dastemi\", \"Folmaru\", \"Gavrinto\", \"Hulpera\""_qs);
    Variant tipo = Variant::OleStr(u"Z"_qs);
    Variant usuario = Variant::OleStr(u"otro"_qs);
    Variant reply;
    // Only the key goes by value; the other four are references, so the server's writes to them
    // can be checked below.
    std::vector<TDispArg> args = {TDispArg::ByRef(request), TDispArg::ByVal(Variant::OleStr(u"PRUEBA clave 1Z"_qs)),
                                  TDispArg::ByRef(tipo), TDispArg::ByRef(usuario), TDispArg::ByRef(reply)};
    DispatchInvoke(object, u"BuscarPathProgramaArreglo"_qs, args);

    ASSERT_TRUE(reply.IsArray());
    EXPECT_EQ(reply.ArrayLowBound(), 0);
    TStringList paths;
    paths.SetCommaText(VarToStr(reply[0]));
    ASSERT_EQ(paths.Count(), 4) << VarToStr(reply[0]).toStdString();
    EXPECT_EQ(paths[0], u"nomina/Dastemi"_qs);
    EXPECT_EQ(paths[1], u"C:\\Programas Teruvo\\Folmaru, v2.exe"_qs);  // blanks and a comma kept
    // The empty entry holds its place, so the path at index 3 still belongs to the fourth program.
    EXPECT_EQ(paths[2], QString());                                    // unknown program
    EXPECT_EQ(paths[3], u"nomina/\"Hulpera\""_qs);
    // The "Z" and "otro" sent in are replaced by the session's own values.
    EXPECT_EQ(VarToStr(tipo), server->Session().UserType);
    EXPECT_EQ(VarToStr(usuario), server->Session().UserCode);
    EXPECT_EQ(VarType(usuario), varOleStr);
}

TEST_P(MethodTest, UnknownMethodAndWrongArgumentsAreOleErrors)
{
    auto server = Open();
    std::vector<TDispArg> none;
    // This name lacks the "Arreglo" ending, so it matches no method; the next call has the right
    // name but no arguments.
    EXPECT_THROW(server->Invoke(u"BuscarPathPrograma"_qs, none), EOleError);
    EXPECT_THROW(server->Invoke(u"BuscarPathProgramaArreglo"_qs, none), EOleError);
}
