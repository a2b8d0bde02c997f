// Tests of forms, the application object, messages and modal showing.
#include "fixtures/UiTestUtil.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/StdCtrls.h"
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A dialog in the classic layout: an edit and the Aceptar/Cancelar pair.
struct TDialogo : TForm {
    explicit TDialogo(TComponent* owner) : TForm(owner)
    {
        SetCaption(QStringLiteral("Diálogo"));
        SetBorderStyle(bsDialog);
        // No border icons at all; the caption test expects the window to lose its close button and
        // system menu hints.
        SetBorderIcons(0);
        SetPosition(poScreenCenter);
        SetClientWidth(300);
        SetClientHeight(120);
        Edit->SetParent(this);
        Edit->SetBounds(8, 8, 150, 22);
        Aceptar->SetParent(this);
        Aceptar->SetKind(bkOK);
        Aceptar->SetBounds(120, 80, 80, 28);
        Cancelar->SetParent(this);
        Cancelar->SetKind(bkCancel);
        Cancelar->SetBounds(210, 80, 80, 28);
    }
    // These initialisers run after the TForm base is built and before the constructor body, so
    // this can already serve as owner and the body can use the controls.
    TEdit* Edit = new TEdit(this);
    TBitBtn* Aceptar = new TBitBtn(this);
    TBitBtn* Cancelar = new TBitBtn(this);
};

// Runs f once the modal dialog is up and active.
void Later(TForm& dialog, std::function<void()> f)
{
    // Call this before ShowModal, which blocks: the timer is only queued here and fires inside the
    // modal event loop. f is copied because Later has returned by then; the dialog is held by
    // reference and must outlive the call.
    QTimer::singleShot(0, qApp, [&dialog, f] {
        // Records a failure but still runs f. Stopping here would leave nobody to close the
        // dialog, and ShowModal would not return.
        if (!QTest::qWaitForWindowActive(dialog.Widget()))
            ADD_FAILURE() << "the dialog did not become active";
        f();
    });
}

}  // namespace

TEST(ShowModal, ResultsOfButtonsKeysAndClose)
{
    TDialogo d(nullptr);
    struct Case {
        const char* Name;
        std::function<void()> Act;
        TModalResult Expected;
    };
    // All cases share one dialog, so they also check that a result from one showing does not carry
    // over into the next.
    const std::vector<Case> cases = {
        {"click Aceptar", [&] { ClickOn(d.Aceptar); }, mrOk},
        {"click Cancelar", [&] { ClickOn(d.Cancelar); }, mrCancel},
        {"Esc", [] { Key(Qt::Key_Escape); }, mrCancel},
        {"Enter in the edit",
         [&] {
             // The edit does not use Enter itself, so the key reaches the default button, Aceptar.
             d.Edit->SetFocus();
             Key(Qt::Key_Return);
         },
         mrOk},
        {"Enter on the cancel button",
         [&] {
             // A focused button takes Enter for itself, ahead of the default button.
             d.Cancelar->SetFocus();
             Key(Qt::Key_Return);
         },
         mrCancel},
        {"Close", [&] { d.Close(); }, mrCancel},
        {"window close", [&] { d.Widget()->close(); }, mrCancel},
        {"code sets ModalResult", [&] { d.SetModalResult(mrRetry); }, mrRetry},
    };
    for (const Case& c : cases) {
        Later(d, c.Act);
        EXPECT_EQ(d.ShowModal(), c.Expected) << c.Name;
        EXPECT_FALSE(d.Widget()->isVisible()) << c.Name;
        EXPECT_FALSE(d.Modal()) << c.Name;
    }
}

TEST(ShowModal, ButtonClosesOnlyWhenItsClickCompletes)
{
    TDialogo d(nullptr);
    QStringList log;
    // The result is already 1 (mrOk) when the handler runs, but the dialog is still visible: it
    // closes only after the handler returns.
    d.Aceptar->OnClick = [&](TComponent*) {
        log << QStringLiteral("click, result %1, visible %2").arg(d.ModalResult()).arg(d.Widget()->isVisible());
    };
    Later(d, [&] { ClickOn(d.Aceptar); });
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_EQ(log, QStringList{u"click, result 1, visible 1"_s});

    // A click handler may take the result back and keep the dialog open.
    int clicks = 0;
    d.Aceptar->OnClick = [&](TComponent*) {
        // Only the first click takes the result back; the second leaves mrOk in place and ends the
        // loop.
        if (++clicks == 1)
            d.SetModalResult(mrNone);
    };
    Later(d, [&] {
        ClickOn(d.Aceptar);
        // Queued instead of called directly, so the first click is fully handled and the modal
        // loop has had its chance to end before visibility is checked.
        QTimer::singleShot(0, qApp, [&] {
            EXPECT_TRUE(d.Widget()->isVisible());
            ClickOn(d.Aceptar);
        });
    });
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_EQ(clicks, 2);
}

TEST(ShowModal, ClosingHandlersCanKeepTheDialogOpen)
{
    TDialogo d(nullptr);
    int queries = 0;
    QStringList log;
    d.OnShow = [&](TComponent*) { log << u"show"_s; };
    d.OnHide = [&](TComponent*) { log << u"hide"_s; };
    // Refuses the first query and allows the second: ++queries gives 1, then 2.
    d.OnCloseQuery = [&](TComponent*, bool& canClose) { canClose = ++queries > 1; };
    d.OnClose = [&](TComponent*, TCloseAction& a) { log << QStringLiteral("close %1").arg(int(a)); };
    Later(d, [&] {
        Key(Qt::Key_Escape);  // refused by the query once the key has been handled
        QTimer::singleShot(0, qApp, [&] {
            EXPECT_TRUE(d.Widget()->isVisible());
            // A refused close has to reset the result as well, since a result other than mrNone is
            // what ends the showing.
            EXPECT_EQ(d.ModalResult(), mrNone);
            Key(Qt::Key_Escape);
        });
    });
    EXPECT_EQ(d.ShowModal(), mrCancel);
    EXPECT_EQ(queries, 2);
    // Two Escapes but a single close entry: OnClose is not asked when the query refuses. Its
    // action arrives as caHide, and the hide follows.
    EXPECT_EQ(log, (QStringList{u"show"_s, QStringLiteral("close %1").arg(int(caHide)), u"hide"_s}));
}

TEST(ShowModal, DisabledDefaultButtonIgnoresEnterAndVisibleFormRefused)
{
    TDialogo d(nullptr);
    d.Aceptar->SetEnabled(false);
    Later(d, [&] {
        // With the default button disabled, Enter must not close the dialog; Escape then ends it.
        Key(Qt::Key_Return);
        QTimer::singleShot(0, qApp, [&] {
            EXPECT_TRUE(d.Widget()->isVisible());
            Key(Qt::Key_Escape);
        });
    });
    EXPECT_EQ(d.ShowModal(), mrCancel);

    d.Show();
    // No Later call is needed, because the exception comes before any modal loop starts.
    EXPECT_THROW(d.ShowModal(), EInvalidOperation);
    d.Hide();
}

TEST(Form, CloseRunsItsHandlersAndHides)
{
    TForm f;
    ASSERT_TRUE(ShowActive(&f));
    TCloseAction action = caNone;
    // Reads action when it is called, so the test can switch from caNone to caHide between the two
    // closes.
    f.OnClose = [&](TComponent*, TCloseAction& a) { a = action; };
    f.Close();
    EXPECT_TRUE(f.Showing());  // caNone keeps it
    action = caHide;
    f.Close();
    EXPECT_FALSE(f.Showing());
}

TEST(Form, HandleFindsTheForm)
{
    TForm f;
    const uint32_t h = f.Handle();
    EXPECT_NE(h, 0u);
    EXPECT_EQ(f.Handle(), h);
    EXPECT_EQ(TForm::FindByHandle(h), &f);
    // Presumes that no other living form has this number.
    EXPECT_EQ(TForm::FindByHandle(h + 12345), nullptr);
}

TEST(Form, ClientSizeCaptionAndCentredDialog)
{
    TDialogo d(nullptr);
    EXPECT_EQ(d.ClientWidth(), 300);
    EXPECT_EQ(d.ClientHeight(), 120);
    EXPECT_EQ(d.Widget()->windowTitle(), QStringLiteral("Diálogo"));
    const Qt::WindowFlags fl = d.Widget()->windowFlags();
    EXPECT_FALSE(fl & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(fl & Qt::WindowSystemMenuHint);
    d.Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // geometry() leaves out the window frame, and the tolerance of 2 pixels absorbs rounding.
    EXPECT_NEAR(d.Widget()->geometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(d.Widget()->geometry().center().y(), screen.center().y(), 2);
    d.Hide();
}

// ---- the application object --------------------------------------------------------------------

namespace {

// Kept outside TProbe so it can be inspected after a probe failed to come into being. The values
// are static and survive from test to test, so tests that set the failure flags must reset them.
// Fail throws from the constructor, FailInCreate from OnCreate.
struct TSeen {
    static inline class TProbe* Reference = nullptr;
    static inline bool SawItself = false;
    static inline bool Fail = false;
    static inline bool FailInCreate = false;
    static inline int Alive = 0;
};

class TProbe : public TForm {
public:
    explicit TProbe(TComponent* owner) : TForm(owner)
    {
        ++TSeen::Alive;
        // Code run during the creation already reaches the object through the reference.
        TSeen::SawItself = TSeen::Reference == this;
        OnCreate = [](TComponent* s) {
            // Combined with the constructor's finding, so SawItself ends true only if the
            // reference was right at both moments.
            TSeen::SawItself = TSeen::SawItself && TSeen::Reference == s;
            if (TSeen::FailInCreate)
                throw Exception(QStringLiteral("falla al crear"));
        };
        if (TSeen::Fail) {
            // The destructor does not run for an object whose constructor throws, so the count is
            // taken back by hand. When OnCreate throws, the object is complete and ~TProbe does
            // it.
            --TSeen::Alive;
            throw Exception(QStringLiteral("falla en el constructor"));
        }
    }
    ~TProbe() override { --TSeen::Alive; }
};

}  // namespace

TEST(Application, CreateFormSetsTheReferenceBeforeCreationAndOwnsTheForm)
{
    TSeen::Fail = TSeen::FailInCreate = false;
    Application->CreateForm(TSeen::Reference);
    ASSERT_NE(TSeen::Reference, nullptr);
    EXPECT_TRUE(TSeen::SawItself);
    // The cast gives both sides of the comparison the same pointer type.
    EXPECT_EQ(TSeen::Reference->Owner(), static_cast<TComponent*>(Application));
    EXPECT_EQ(TSeen::Alive, 1);
    // Deletes the form ahead of its owner. delete does not empty the pointer, hence the reset that
    // follows.
    delete TSeen::Reference;
    TSeen::Reference = nullptr;
    EXPECT_EQ(TSeen::Alive, 0);
}

TEST(Application, FailedCreationEmptiesTheReference)
{
    // The first pass fails in the constructor, the second in OnCreate, when the object is already
    // complete and has to be destroyed.
    for (bool inConstructor : {true, false}) {
        TSeen::Fail = inConstructor;
        TSeen::FailInCreate = !inConstructor;
        const int owned = Application->ComponentCount();
        // A non-null value that is never dereferenced; finding null afterwards proves that
        // CreateForm cleared the reference.
        TSeen::Reference = reinterpret_cast<TProbe*>(0x1);
        EXPECT_THROW(Application->CreateForm(TSeen::Reference), Exception);
        EXPECT_EQ(TSeen::Reference, nullptr);
        EXPECT_EQ(TSeen::Alive, 0);  // nothing half-made is left behind
        // The failed form must also be gone from the list of its owner.
        EXPECT_EQ(Application->ComponentCount(), owned);
    }
    TSeen::Fail = TSeen::FailInCreate = false;
}

TEST(Application, CreateFormRunsADataModuleCreationHandler)
{
    struct TDatos : TDataModule {
        explicit TDatos(TComponent* o) : TDataModule(o)
        {
            // Set in the constructor, so Created can become true only if CreateForm calls the
            // handler afterwards.
            OnCreate = [this](TComponent*) { Created = true; };
        }
        bool Created = false;
    };
    TDatos* d = nullptr;
    Application->CreateForm(d);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Created);
    delete d;
}

TEST(Application, TagHoldsTheCompany)
{
    // The application object is shared by the tests, so its tag is put back at the end.
    const int before = Application->Tag();
    Application->SetTag(12);
    EXPECT_EQ(Application->Tag(), 12);
    Application->SetTag(before);
}

// ---- messages and the boundary ---------------------------------------------------------------

TEST(Messages, RecorderTakesEveryBoxAndRestoresThePresenter)
{
    IMessagePresenter* before = MessagePresenter();
    {
        // The argument is the answer that Confirm gets: false from this recorder, true from the
        // inner one.
        TMessageRecorder outer(false);
        {
            TMessageRecorder inner(true);
            ShowMessage(QStringLiteral("uno"));
            EXPECT_TRUE(Confirm(QStringLiteral("¿dos?")));
            EXPECT_EQ(inner.Count(), 2);
        }
        // Destroying the inner recorder hands the boxes back to the outer one, not to the
        // presenter that was there at the start.
        EXPECT_EQ(MessagePresenter(), &outer);
        EXPECT_FALSE(Confirm(QStringLiteral("¿tres?")));
        ShowError(QStringLiteral("cuatro"), QStringLiteral("Título"));
        // The two boxes taken by the inner recorder are not passed on, so the outer one counts
        // only its own.
        ASSERT_EQ(outer.Count(), 2);
        EXPECT_EQ(outer.Messages()[0].Kind, mkConfirm);
        EXPECT_EQ(outer.Messages()[1].Kind, mkError);
        EXPECT_EQ(outer.Messages()[1].Caption, QStringLiteral("Título"));
        EXPECT_EQ(outer.Texts(), (QStringList{u"¿tres?"_s, u"cuatro"_s}));
    }
    EXPECT_EQ(MessagePresenter(), before);
}

TEST(Messages, HandlersRaisingInsideQtReachTheErrorBoxAndAbortIsSilent)
{
    TMessageRecorder messages;
    TForm f;
    auto* b = new TButton(&f);
    b->SetParent(&f);
    ASSERT_TRUE(ShowActive(&f));
    // Four kinds of raise but three expected texts: Abort stays silent, and the int, which carries
    // no message, gets the general text.
    const std::vector<std::function<void()>> raisers = {
        [] { throw EDatabaseError(QStringLiteral("El campo «X» debe tener un valor")); },
        [] { Abort(); },
        [] { throw std::runtime_error("fallo del sistema"); },
        [] { throw 42; },
    };
    for (const auto& raise : raisers) {
        b->OnClick = [&](TComponent*) { raise(); };
        // The click goes through Qt's event delivery, so the exception has to be caught on the way
        // and must not unwind through Qt.
        ClickOn(b);
    }
    EXPECT_EQ(messages.Texts(),
              (QStringList{QStringLiteral("El campo «X» debe tener un valor"), QStringLiteral("fallo del sistema"),
                           QStringLiteral("Se produjo un error inesperado")}));
    for (const auto& m : messages.Messages())
        EXPECT_EQ(m.Kind, mkError);
}

TEST(Messages, OnExceptionReplacesTheStandardBox)
{
    TMessageRecorder messages;
    QString seen;
    // The handler refers to the local string, so it has to be removed before the test ends.
    Application->OnException = [&](TComponent*, const std::exception& e) { seen = QString::fromUtf8(e.what()); };
    Guard([] { throw Exception(QStringLiteral("otro manejo")); });
    Application->OnException = nullptr;
    EXPECT_EQ(seen, QStringLiteral("otro manejo"));
    EXPECT_EQ(messages.Count(), 0);
}
