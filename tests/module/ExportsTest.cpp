// The module library through dlopen and dlsym, as a host uses it.
#include "fixtures/ServerFixture.h"
#include "module/NmPasalExports.h"
#include "suite/Globals.h"
#include "platform/db/DB.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QMenuBar>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The names are looked up with dlsym exactly as spelled, so an entry point has to be exported
// unmangled to be found. A trailing W marks UTF-16 text arguments; the text entries without it
// take or return BSTR, and CambiarTamano and CambiarAltura take plain integers.
const char* const kExports[] = {"KOpLoadDll",        "KOpLoadDllW",      "KOpUnLoadDll",      "getServerGuidNet",
                                "getServerNameNet",  "getServerPublicT", "getServerGuidNetW", "getServerNameNetW",
                                "getServerPublicTW", "CambiarAltura",    "CambiarTamano",     "CambiarTamanoW"};

using LoadW = uint32_t (*)(int32_t, const TeruvoWideChar*, const TeruvoWideChar*, const TeruvoWideChar*,
                           const TeruvoWideChar*, const TeruvoWideChar*, const TeruvoWideChar*, const TeruvoWideChar*,
                           const TeruvoWideChar*);
using LoadB = uint32_t (*)(int32_t, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR);

// Borrows the string's own zero-terminated buffer, so the pointer is good only while that QString
// lives unchanged. A temporary passed inside a call lasts until the call ends; never keep the
// result of W on a temporary. A null QString still gives a pointer to empty text, not a null
// pointer.
const TeruvoWideChar* W(const QString& s) { return reinterpret_cast<const TeruvoWideChar*>(s.utf16()); }

// The library stays loaded for the whole test program, as a host keeps it while it runs.
struct TModule {
    void* Handle = nullptr;
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the module's symbols out of the global scope, so tests must reach them through Get. A
    // failed load leaves Handle null, which SetUp reports.
    TModule() { Handle = dlopen(NMPASAL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL); }
    // The cast is unchecked: F must match the exported function's signature exactly, and a missing
    // name gives a null pointer that must not be called.
    template <class F> F Get(const char* name) const { return reinterpret_cast<F>(dlsym(Handle, name)); }
    static TModule& Instance()
    {
        // Loaded on the first call, and with no destructor to call dlclose the handle is kept
        // until the process ends.
        static TModule m;
        return m;
    }
};

// Counts the components owned by Application whose names start with the prefix. Leftovers from
// elsewhere count too, so compare with a count taken beforehand rather than with zero.
int CountOwnedBy(const char* prefix)
{
    int n = 0;
    for (int i = 0; i < Application->ComponentCount(); ++i)
        n += Application->Components(i)->Name().startsWith(QString::fromLatin1(prefix));
    return n;
}

// Gives each test the seeded companies, one NM_PASAL row and the loaded module, and unloads
// whatever the test left open. Tests open the form through OpenW unless they need other arguments
// or the BSTR entry.
class ModuleExports : public TServerTest {
protected:
    void SetUp() override
    {
        TServerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before touching the database.
        if (IsSkipped() || HasFailure())
            return;
        SeedCompanies(TCompanies::First);
        // The row the tests count on: COD_GRUN 2, COD_SEDE 3, VAL_SUBS 4500.
        InsertPasal(1, 2, 3, QStringLiteral("2021-02-01 00:00:00"), 4500);
        ASSERT_NE(M().Handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // Runs before the base TearDown, while the fixture's set-up is still in place. Many tests
        // have already unloaded by now, and gtest also calls TearDown after a skipped SetUp, so
        // this entry must accept having nothing to free.
        M().Get<void (*)()>("KOpUnLoadDll")();
        TServerTest::TearDown();
    }
    static TModule& M() { return TModule::Instance(); }

    // Opens the form with the fixture's login and company 1, and returns the handle that
    // TForm::FindByHandle resolves. The filter may hold parameters followed by a quoted condition;
    // the version text is split at semicolons into version and date. A refused open leaves as an
    // exception, not as a zero handle.
    uint32_t OpenW(const QString& filter, const QString& version)
    {
        // Kept in a named local because W points into its strings for the whole call.
        const TServerLogin l = Login();
        return M().Get<LoadW>("KOpLoadDllW")(0, W(l.Protocol), W(l.Alias), W(l.Server), W(l.User), W(l.Password),
                                             W(QStringLiteral("1")), W(filter), W(version));
    }
};

TEST_P(ModuleExports, TheTwelveEntryPointsAndNothingElse)
{
    for (const char* name : kExports)
        EXPECT_NE(dlsym(M().Handle, name), nullptr) << name;
    // dlsym on a handle also searches the libraries the module depends on, so these names must not
    // be exported by those either. The _Z names are C++ mangled functions.
    for (const char* hidden : {"_Z11CrearFormasv", "FormaPrincipal", "_Z17SepararParametrosR7QString", "DtmNmPasal"})
        EXPECT_EQ(dlsym(M().Handle, hidden), nullptr) << hidden;
}

TEST_P(ModuleExports, BothOpenEntriesLeaveTheSameGlobalsAndForm)
{
    // The text splits at the quotes: 01 goes to gSlParams, and the condition, without its quotes,
    // to gStParHpv. From the version text, 5.2 becomes the version and 2021-01-28 the date.
    const uint32_t h = OpenW(QStringLiteral("01 \"AND COD_EMPR = 1\""), QStringLiteral("5.2;2021-01-28;x"));
    ASSERT_NE(h, 0u);
    TForm* f = TForm::FindByHandle(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gSlParams->ToStringList(), QStringList{u"01"_s});
    EXPECT_EQ(gStParHpv, QStringLiteral("AND COD_EMPR = 1"));
    EXPECT_EQ(gStVersionCliente, QStringLiteral("5.2"));
    EXPECT_EQ(gStFechaCliente, QStringLiteral("2021-01-28"));
    EXPECT_EQ(gStServerGUID, QStringLiteral("{6D9A6342-44A7-4C04-A301-9F2088C04C88}"));
    EXPECT_EQ(gStServerName, QStringLiteral("Brevalo.BrevaloDmr"));
    EXPECT_EQ(gStServerGUIDNet, QStringLiteral("{C6238511-9860-49FC-A1A2-60677D2C50BC}"));
    EXPECT_EQ(gStServerNameNet, QStringLiteral("BrevaloBD.Brevalo"));
    EXPECT_EQ(gStPublicKeyToken, QStringLiteral("9c47f0b3a18e62d5"));
    const QString caption = f->Caption();
    auto* ds = dynamic_cast<TDataSource*>(f->FindComponent(QStringLiteral("dtsFrm")));
    ASSERT_NE(ds, nullptr);
    const int rows = ds->DataSet()->RecordCount();
    // Copied now, like the caption and the row count, because the unload destroys the form and the
    // second open writes the same globals again.
    const QStringList globalsW = {gStProtocolo, gStAliasCnx,       gStParSrv,       gStParUsu,   gStParPas,  gStParEmp,
                                  gStParHpv,    gStVersionCliente, gStFechaCliente, gStCodiUsua, gStCodiEmpr};
    M().Get<void (*)()>("KOpUnLoadDll")();
    EXPECT_EQ(TForm::FindByHandle(h), nullptr);

    const TServerLogin l = Login();
    std::vector<BSTR> b;
    // SysAllocStringLen copies the text, so the borrowed pointer only has to last for that call.
    for (const QString& s : {l.Protocol, l.Alias, l.Server, l.User, l.Password, QStringLiteral("1"),
                             QStringLiteral("01 \"AND COD_EMPR = 1\""), QStringLiteral("5.2;2021-01-28;x")})
        b.push_back(SysAllocStringLen(W(s), uint32_t(s.size())));
    const uint32_t h2 = M().Get<LoadB>("KOpLoadDll")(0, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    // The host's strings are its own: still there, unchanged.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(b[6])), QStringLiteral("01 \"AND COD_EMPR = 1\""));
    // Freed before the globals are compared, so the globals must hold copies of their own.
    for (BSTR s : b)
        SysFreeString(s);
    TForm* f2 = TForm::FindByHandle(h2);
    ASSERT_NE(f2, nullptr);
    // Same order as globalsW, since the lists are compared position by position.
    const QStringList globalsB = {gStProtocolo, gStAliasCnx,       gStParSrv,       gStParUsu,   gStParPas,  gStParEmp,
                                  gStParHpv,    gStVersionCliente, gStFechaCliente, gStCodiUsua, gStCodiEmpr};
    EXPECT_EQ(globalsB, globalsW);
    EXPECT_EQ(f2->Caption(), caption);
    EXPECT_EQ(dynamic_cast<TDataSource*>(f2->FindComponent(QStringLiteral("dtsFrm")))->DataSet()->RecordCount(), rows);
}

// A blank filter is stored as it came, spaces and line breaks included, and the parsing that would
// fill gSlParams is skipped.
TEST_P(ModuleExports, BlankFilterTextIsLeftAsHandedIn)
{
    QString seed = QStringLiteral("PREVIO");
    // Compared as a pointer: the list must remain the same object, not an equal one.
    TStringList* before = gSlParams;
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t\r\n ")}) {
        OpenW(blank, QStringLiteral("5.2"));
        EXPECT_EQ(gStParHpv, blank);
        EXPECT_EQ(gSlParams, before) << "the parameter list is not touched";
        EXPECT_EQ(gStFechaCliente, QString()) << "a version text without a date leaves the date empty";
        M().Get<void (*)()>("KOpUnLoadDll")();
    }
}

// Null pointers must act as empty texts and overwrite earlier values. The open then fails after
// the data module exists, so that module waits for the unload while the form is already gone.
TEST_P(ModuleExports, NullTextsAreEmptyAndAFailedFormFreesOnlyTheDataModule)
{
    const int modulesBefore = CountOwnedBy("DtmNmPasal"), formsBefore = CountOwnedBy("FrmNmPasal");
    // Old values that would show if a null argument left its global alone. The date is included
    // because it comes from splitting the version text, not from an argument of its own.
    gStParSrv = QStringLiteral("viejo");
    gStFechaCliente = QStringLiteral("viejo");
    // No protocol: the form cannot connect, and its creation fails.
    EXPECT_THROW(
        M().Get<LoadW>("KOpLoadDllW")(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        Exception);
    for (const QString* g : {&gStProtocolo, &gStAliasCnx, &gStParSrv, &gStParUsu, &gStParPas, &gStParEmp, &gStParHpv,
                             &gStVersionCliente, &gStFechaCliente})
        EXPECT_TRUE(g->isEmpty());
    EXPECT_EQ(CountOwnedBy("DtmNmPasal"), modulesBefore + 1);
    EXPECT_EQ(CountOwnedBy("FrmNmPasal"), formsBefore) << "the failed form is gone";
    M().Get<void (*)()>("KOpUnLoadDll")();
    EXPECT_EQ(CountOwnedBy("DtmNmPasal"), modulesBefore);
    M().Get<void (*)()>("KOpUnLoadDll")();  // a second call finds nothing to free
}

// The W getters hand out a pointer to constant text that the caller must not free. The BSTR
// getters replace the caller's string, and the caller frees the new one.
TEST_P(ModuleExports, IdentityTexts)
{
    const TeruvoWideChar* a = nullptr;
    const TeruvoWideChar* b = nullptr;
    M().Get<void (*)(const TeruvoWideChar**)>("getServerNameNetW")(&a);
    M().Get<void (*)(const TeruvoWideChar**)>("getServerNameNetW")(&b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "the same constant every time";
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(a)), QStringLiteral("BrevaloBD.Brevalo"));
    M().Get<void (*)(const TeruvoWideChar**)>("getServerPublicTW")(&a);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(a)), QStringLiteral("9c47f0b3a18e62d5"));

    struct Case {
        const char* Name;
        QString Text;
    };
    for (const Case& c :
         {Case{"getServerGuidNet", u"{C6238511-9860-49FC-A1A2-60677D2C50BC}"_s},
          Case{"getServerNameNet", u"BrevaloBD.Brevalo"_s}, Case{"getServerPublicT", u"9c47f0b3a18e62d5"_s}}) {
        // Starts with a real BSTR because the entry frees what it finds there; an uninitialised
        // variable would not do.
        BSTR v = SysAllocString(W(QStringLiteral("anterior")));
        M().Get<void (*)(BSTR*)>(c.Name)(&v);  // frees the old text and stores a new copy
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(v), SysStringLen(v)), c.Text) << c.Name;
        SysFreeString(v);
    }
}

// Sizes given as text and as integers must act on the open form, and a text that is not a number
// must change nothing.
TEST_P(ModuleExports, ResizeEntries)
{
    TForm* f = TForm::FindByHandle(OpenW(QString(), QStringLiteral("5.2;2021-01-28")));
    ASSERT_NE(f, nullptr);
    // Each string made here belongs to the test and is released at the end; the resize calls do
    // not take it over.
    auto text = [](const QString& s) { return TeruvoUStrNew(W(s), int32_t(s.size())); };
    TeruvoUString w = text(QStringLiteral("800")), h = text(QStringLiteral("600")), bad = text(QStringLiteral("8x0"));
    M().Get<void (*)(TeruvoUString, TeruvoUString)>("CambiarTamanoW")(w, h);
    EXPECT_EQ(f->ClientWidth(), 800);
    EXPECT_EQ(f->Widget()->height(), 600) << "the whole window, its menu bar included";
    // The client height is what the menu bar leaves: a 25-pixel bar in a 600-pixel window would
    // give 575.
    EXPECT_EQ(f->ClientHeight(), 600 - f->Widget()->findChild<QMenuBar*>()->height());
    M().Get<void (*)(int32_t, int32_t)>("CambiarTamano")(700, 500);
    EXPECT_EQ(f->ClientWidth(), 700);
    EXPECT_THROW(M().Get<void (*)(TeruvoUString, TeruvoUString)>("CambiarTamanoW")(bad, h), EConvertError);
    // Here the width, 800, is valid and only the height is bad. The width staying at 700 shows
    // that both texts are converted before either is applied.
    EXPECT_THROW(M().Get<void (*)(TeruvoUString, TeruvoUString)>("CambiarTamanoW")(w, bad), EConvertError);
    EXPECT_EQ(f->ClientWidth(), 700) << "nothing resized on a bad text";
    M().Get<void (*)(int32_t)>("CambiarAltura")(450);
    EXPECT_EQ(f->Widget()->height(), 450);
    EXPECT_EQ(f->ClientWidth(), 700);
    for (TeruvoUString s : {w, h, bad})
        TeruvoUStrRelease(s);
}

// The module tracks only the latest set, so the unload frees the second form and leaves the first
// to Application.
TEST_P(ModuleExports, OpeningTwiceMakesASecondSet)
{
    const uint32_t h1 = OpenW(QString(), QStringLiteral("1;2"));
    const uint32_t h2 = OpenW(QString(), QStringLiteral("1;2"));
    TForm* first = TForm::FindByHandle(h1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(TForm::FindByHandle(h2), nullptr);
    EXPECT_NE(first, TForm::FindByHandle(h2));
    M().Get<void (*)()>("KOpUnLoadDll")();
    EXPECT_EQ(TForm::FindByHandle(h2), nullptr);
    EXPECT_EQ(TForm::FindByHandle(h1), first) << "the first set stays with the application";
    // No later unload reaches this form, so the test deletes it to keep it out of the following
    // tests.
    delete first;
}

TEST_P(ModuleExports, EachArgumentLandsInItsOwnGlobal)
{
    const TServerLogin l = Login();
    // Eight different texts, so that any two swapped arguments show.
    const QString servidor = IsPg() ? l.Server : QStringLiteral("servidor-sin-uso");
    const QStringList args{l.Protocol,
                           l.Alias,
                           servidor,
                           l.User,
                           l.Password,
                           QStringLiteral("1"),
                           QStringLiteral("X7 \"AND COD_GRUN = 2\""),
                           QStringLiteral("5.2;2021-01-28")};
    // Checks the test's own premise: if two login texts were equal, swapping them would go
    // unnoticed.
    ASSERT_EQ(QSet<QString>(args.begin(), args.end()).size(), args.size());
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "KOpLoadDllW" : "KOpLoadDll");
        uint32_t h = 0;
        if (wide) {
            h = M().Get<LoadW>("KOpLoadDllW")(0, W(args[0]), W(args[1]), W(args[2]), W(args[3]), W(args[4]), W(args[5]),
                                              W(args[6]), W(args[7]));
        } else {
            std::vector<BSTR> b;
            for (const QString& s : args)
                b.push_back(SysAllocStringLen(W(s), uint32_t(s.size())));
            h = M().Get<LoadB>("KOpLoadDll")(0, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
            for (BSTR s : b)
                SysFreeString(s);
        }
        ASSERT_NE(TForm::FindByHandle(h), nullptr);
        EXPECT_EQ(gStProtocolo, args[0]);
        EXPECT_EQ(gStAliasCnx, args[1]);
        EXPECT_EQ(gStParSrv, args[2]);
        EXPECT_EQ(gStParUsu, args[3]);
        EXPECT_EQ(gStParPas, args[4]);
        EXPECT_EQ(gStParEmp, args[5]);
        EXPECT_EQ(gStParHpv, QStringLiteral("AND COD_GRUN = 2"));
        EXPECT_EQ(gSlParams->ToStringList(), QStringList{QStringLiteral("X7")});
        EXPECT_EQ(gStVersionCliente, QStringLiteral("5.2"));
        EXPECT_EQ(gStFechaCliente, QStringLiteral("2021-01-28"));
        M().Get<void (*)()>("KOpUnLoadDll")();
    }
}

// Every filter-parameter text opens the module. The condition it carries narrows the form's rows
// through bound values; one that cannot be used shows no rows and is told once.
TEST_P(ModuleExports, FilterConditionNeverStopsTheOpening)
{
    InsertPasal(1, 2, 1, QStringLiteral("2021-03-01 00:00:00"), 3000, QStringLiteral("NOCTUR"));
    InsertPasal(1, 5, 2, QStringLiteral("2021-04-01 00:00:00"), 6000, QStringLiteral("O'HARA"));
    TMessageRecorder mensajes;
    auto rows = [](uint32_t h) {
        auto* ds =
            dynamic_cast<TDataSource*>(TForm::FindByHandle(h)->FindComponent(QStringLiteral("dtsFrm")))->DataSet();
        QList<int> sedes;
        for (ds->First(); !ds->Eof(); ds->Next())
            sedes << ds->FieldByName(QStringLiteral("COD_SEDE"))->AsInteger();
        std::sort(sedes.begin(), sedes.end());
        return sedes;
    };
    struct TCase {
        const char* Texto;
        QList<int> Sedes;
        const char* Motivo;  // null when the condition applies
    };
    for (const TCase& c : {
             TCase{"", {1, 2, 3}, nullptr},
             TCase{"01 \"AND COD_EMPR = 1\"", {1, 2, 3}, nullptr},
             TCase{"X \"AND COD_SEDE IN (1, 2)\" Y", {1, 2}, nullptr},
             TCase{"\"AND COD_MODD = 'O''HARA' OR COD_SEDE = 3\"", {2, 3}, nullptr},
             TCase{"\"AND A = 1\" X \"and B = 2\"", {}, "«A» no es un campo de los datos"},
             TCase{"X AND Y = 1", {}, "después de AND no hay ninguna condición"},
             TCase{"ANDES 7", {}, "debe empezar con la palabra AND, y empieza con «ANDES»"},
             TCase{"andamio \"and x\"", {}, "debe empezar con la palabra AND, y empieza con «andamio»"},
             TCase{"\"and x = 1\"", {}, "«x» no es un campo de los datos"},
             TCase{"\"AND DtfNmbSede = 'x'\"", {}, "«DtfNmbSede» es un campo calculado"},
             TCase{"\"AND COD_EMPR = 1; DELETE FROM NM_PASAL\"", {}, "no se admite el punto y coma"},
         }) {
        SCOPED_TRACE(c.Texto);
        mensajes.Clear();
        uint32_t h = 0;
        ASSERT_NO_THROW(h = OpenW(QString::fromUtf8(c.Texto), QStringLiteral("5.2;2021-01-28")));
        TForm* f = TForm::FindByHandle(h);
        ASSERT_NE(f, nullptr);
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->Visible());
        EXPECT_EQ(rows(h), c.Sedes);
        if (c.Motivo) {
            ASSERT_EQ(mensajes.Count(), 1);
            EXPECT_TRUE(mensajes.Texts()[0].contains(QString::fromUtf8(c.Motivo))) << mensajes.Texts()[0].toStdString();
            EXPECT_TRUE(mensajes.Texts()[0].contains(QStringLiteral("«%1»").arg(gStParHpv)))
                << mensajes.Texts()[0].toStdString();
        } else {
            EXPECT_EQ(mensajes.Count(), 0) << mensajes.Texts().value(0).toStdString();
        }
        M().Get<void (*)()>("KOpUnLoadDll")();
    }
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM NM_PASAL")).toInt(), 3);
}

// The host asks before it unloads; a host that never asks still gets the question, from the
// unload itself, without Cancelar.
TEST_P(ModuleExports, CloseQueryAsksAndAnUnaskedUnloadAsksToo)
{
    // Takes the place of the real dialogs: it records each message and answers with AskAnswer for
    // the question that can be cancelled and ConfirmAnswer for the yes-or-no one.
    TMessageRecorder mensajes;
    auto closeQuery = M().Get<int32_t (*)()>("KOpCloseQuery");
    ASSERT_NE(closeQuery, nullptr);
    TForm* f = TForm::FindByHandle(OpenW(QString(), QStringLiteral("5.2;2021-01-28")));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(closeQuery(), 1) << "nothing to save";
    EXPECT_EQ(mensajes.Count(), 0);

    auto* ds = dynamic_cast<TDataSource*>(f->FindComponent(QStringLiteral("dtsFrm")))->DataSet();
    // Changes the row without posting it, so the dataset stays in edit state with something to
    // save.
    auto editar = [&](double monto) {
        ds->Edit();
        ds->FieldByName(QStringLiteral("VAL_SUBS"))->SetAsFloat(monto);
        ds->FieldByName(QStringLiteral("VAL_SREM"))->SetAsString(QStringLiteral("A"));
        ds->FieldByName(QStringLiteral("VAL_SRFA"))->SetAsString(QStringLiteral("A"));
    };
    // Reads the table itself rather than the dataset, so it sees only what was really saved. It
    // needs no WHERE because the fixture inserts a single row.
    auto guardado = [&] { return Scalar(QStringLiteral("SELECT VAL_SUBS FROM NM_PASAL")).toDouble(); };
    editar(5100);
    // Cancelling must return 0 and keep the edit pending; the Yes answer further down saves this
    // same edit, with no new change made.
    mensajes.AskAnswer = maCancel;
    EXPECT_EQ(closeQuery(), 0);
    ASSERT_EQ(mensajes.Count(), 1);
    EXPECT_EQ(mensajes.Messages()[0].Kind, mkQuestion);
    EXPECT_EQ(mensajes.Messages()[0].Text, QStringLiteral("¿Desea guardar los cambios?"));
    EXPECT_EQ(ds->State(), dsEdit);
    mensajes.AskAnswer = maYes;
    EXPECT_EQ(closeQuery(), 1);
    EXPECT_DOUBLE_EQ(guardado(), 5100);

    editar(5200);
    // Drops the earlier questions so the count that follows covers the unload alone.
    mensajes.Clear();
    mensajes.ConfirmAnswer = true;
    M().Get<void (*)()>("KOpUnLoadDll")();
    ASSERT_EQ(mensajes.Count(), 1);
    EXPECT_EQ(mensajes.Messages()[0].Kind, mkConfirm) << "Sí or No: the module goes either way";
    EXPECT_EQ(mensajes.Messages()[0].Text, QStringLiteral("¿Desea guardar los cambios?"));
    EXPECT_DOUBLE_EQ(guardado(), 5200);
}

// Instantiates the TEST_P cases above for both engines; a parameterised test without this does not
// run.
NMPASAL_BOTH_ENGINES(ModuleExports);

// Reads the version record from the file's bytes without loading the module, so it needs neither
// the fixture nor a database.
TEST(ModuleVersion, RecordReadableFromTheFile)
{
    QFile f(QStringLiteral(NMPASAL_MODULE_PATH));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray elf = f.readAll();
    // These pointers look straight into the bytes of elf, which must stay alive and unchanged. The
    // layout assumed is 64-bit ELF in the machine's own byte order.
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(elf.constData());
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(elf.constData() + eh->e_shoff);
    // Section headers hold only offsets for their names; the text is in the section that
    // e_shstrndx points to.
    const char* names = elf.constData() + sh[eh->e_shstrndx].sh_offset;
    QByteArray record;
    // If no section has this name, record stays empty and the checks below fail.
    for (int i = 0; i < eh->e_shnum; ++i)
        if (qstrcmp(names + sh[i].sh_name, ".note.nmpasal.version") == 0)
            record = elf.mid(qsizetype(sh[i].sh_offset), qsizetype(sh[i].sh_size));
    // The record is a run of zero-terminated KEY=value texts in UTF-8. After the split, contains
    // matches a whole entry, so a longer version number would not pass.
    const QList<QByteArray> entries = record.split('\0');
    EXPECT_TRUE(entries.contains("FileVersion=21.0.1.1"));
    EXPECT_TRUE(entries.contains("ProductVersion=21.0.0.0"));
    EXPECT_TRUE(entries.contains(QStringLiteral("FileDescription=Parámetros Subsidio de Alimentación").toUtf8()));
}

}  // namespace
