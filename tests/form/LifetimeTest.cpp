// The data module, the maintenance form and the lookup dialog, created in every order the form
// allows (it needs the data module) and freed in every order, one by one or by their owner, after
// a lookup has run: nothing touches a piece that is gone.
#include "fixtures/ModuleFixture.h"
#include "fixtures/Modal.h"
#include "lookup/DLLUFORM.h"
#include "suite/KPField.h"
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>

namespace {

enum TPiece { kDatos, kForma, kCaptura };
const char* const kNames[] = {"módulo de datos", "forma", "ventana de búsqueda"};

std::string Describe(const char* what, const std::array<TPiece, 3>& order)
{
    std::string s = what;
    for (TPiece p : order)
        s += std::string(" ") + kNames[p] + ",";
    return s;
}

class ModuleLifetime : public TModuleTest {
protected:
    void CreateIn(const std::array<TPiece, 3>& order)
    {
        for (TPiece p : order) {
            switch (p) {
            case kDatos: Application->CreateForm(DtmNmPasal); break;
            case kForma: Application->CreateForm(FrmNmPasal); break;
            case kCaptura: Application->CreateForm(Captura); break;
            }
        }
        ASSERT_TRUE(DtmNmPasal && FrmNmPasal && Captura);
        // A lookup run from the form leaves the dialog holding the button and the record's dataset.
        TClientDataSet* q = DtmNmPasal->QryNmPasal;
        q->Insert();
        bool abierta = false;
        WhenFormShown([] { return Captura; }, [](TForm* f) { f->SetModalResult(mrCancel); }, &abierta);
        FrmNmPasal->KpfCodGrunClick(FrmNmPasal->KpfCodGrun);
        EXPECT_TRUE(abierta) << "la búsqueda no se abrió";
        EXPECT_EQ(gKpfActivo, FrmNmPasal->KpfCodGrun);
        q->Cancel();
    }
    static void Free(TPiece p)
    {
        switch (p) {
        case kDatos: delete DtmNmPasal; break;
        case kForma: delete FrmNmPasal; break;
        case kCaptura: delete Captura; break;
        }
    }
    static void ExpectAllGone()
    {
        EXPECT_EQ(DtmNmPasal, nullptr);
        EXPECT_EQ(FrmNmPasal, nullptr);
        EXPECT_EQ(Captura, nullptr);
        EXPECT_EQ(gKpfActivo, nullptr);
        EXPECT_EQ(gSlTitulos, nullptr);
    }
};

}  // namespace

TEST_P(ModuleLifetime, FreedInAnyOrderAfterALookup)
{
    const std::array<std::array<TPiece, 3>, 3> creations = {{
        {kDatos, kForma, kCaptura},  // as the module creates them
        {kDatos, kCaptura, kForma},
        {kCaptura, kDatos, kForma},
    }};
    for (const auto& creation : creations) {
        std::array<TPiece, 3> freeing = {kDatos, kForma, kCaptura};
        do {
            SCOPED_TRACE(Describe("creados:", creation) + Describe(" liberados:", freeing));
            CreateIn(creation);
            if (HasFatalFailure())
                return;
            for (TPiece p : freeing)
                Free(p);
            ExpectAllGone();
        } while (std::next_permutation(freeing.begin(), freeing.end()));

        // The application object, their owner, frees them newest first.
        SCOPED_TRACE(Describe("creados:", creation) + " liberados por la aplicación");
        CreateIn(creation);
        if (HasFatalFailure())
            return;
        Application->DestroyComponents();
        ExpectAllGone();
    }
}

INSTANTIATE_TEST_SUITE_P(SQLite, ModuleLifetime, ::testing::Values(TTestEngine::SQLite), EngineName);
