// Tests of the focus order and focus events.
#include "fixtures/UiTestUtil.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// A form with two panels of edits, created out of tab order, and a log of enter and exit events.
struct FocusForm {
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TPanel* Left = new TPanel(Form.get());
    TPanel* Right = new TPanel(Form.get());
    TEdit* A = new TEdit(Form.get());
    TEdit* B = new TEdit(Form.get());
    TEdit* C = new TEdit(Form.get());
    TEdit* D = new TEdit(Form.get());
    QStringList Log;

    FocusForm()
    {
        Form->SetBounds(100, 100, 420, 120);
        Left->SetParent(Form.get());
        Left->SetBounds(8, 8, 200, 100);
        Right->SetParent(Form.get());
        Right->SetBounds(212, 8, 200, 100);
        Right->SetTabOrder(0);  // the right panel comes first
        Left->SetTabOrder(1);
        int i = 0;
        for (auto [e, p, name] : {std::tuple{A, Left, "A"}, {B, Left, "B"}, {C, Right, "C"}, {D, Right, "D"}}) {
            e->SetName(QString::fromLatin1(name));
            e->SetParent(p);
            e->SetBounds(8, 8 + 30 * (i++ % 2), 100, 22);
            e->OnEnter = [this](TComponent* s) { Log << u"enter "_s + s->Name(); };
            e->OnExit = [this](TComponent* s) { Log << u"exit "_s + s->Name(); };
        }
        D->SetTabOrder(0);  // within the right panel: D, then C
    }
};

}  // namespace

TEST(Focus, TabOrderFollowsTabOrderParentByParent)
{
    FocusForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    // The form opens on the first control in tab order and enters it.
    EXPECT_EQ(FocusWidget(), f.D->Widget());
    EXPECT_EQ(f.Log, QStringList{u"enter D"_s});
    f.Log.clear();

    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusWidget(), f.C->Widget());
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusWidget(), f.A->Widget());
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusWidget(), f.B->Widget());
    Key(Qt::Key_Tab);  // wraps round
    EXPECT_EQ(FocusWidget(), f.D->Widget());
    EXPECT_EQ(f.Log,
              (QStringList{u"exit D"_s, u"enter C"_s, u"exit C"_s, u"enter A"_s, u"exit A"_s, u"enter B"_s, u"exit B"_s,
                           u"enter D"_s}));

    f.Log.clear();
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusWidget(), f.B->Widget());
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(FocusWidget(), f.A->Widget());
    EXPECT_EQ(f.Log, (QStringList{u"exit D"_s, u"enter B"_s, u"exit B"_s, u"enter A"_s}));
}

TEST(Focus, TabSkipsControlsWithoutTabStopHiddenOrDisabled)
{
    FocusForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.C->SetTabStop(false);
    f.A->SetEnabled(false);
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusWidget(), f.B->Widget());
    f.Left->Hide();  // B with it
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusWidget(), f.D->Widget());
    // A control without a tab stop still takes the focus by mouse.
    f.Log.clear();
    ClickOn(f.C);
    EXPECT_EQ(FocusWidget(), f.C->Widget());
    EXPECT_EQ(f.Log, (QStringList{u"exit D"_s, u"enter C"_s}));
}

TEST(Focus, MouseMovesTheFocusWithExitAndEnter)
{
    FocusForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Log.clear();
    ClickOn(f.A);
    EXPECT_EQ(FocusWidget(), f.A->Widget());
    ClickOn(f.C);
    EXPECT_EQ(f.Log, (QStringList{u"exit D"_s, u"enter A"_s, u"exit A"_s, u"enter C"_s}));
    EXPECT_TRUE(f.C->Focused());
    EXPECT_EQ(f.Form->ActiveControl(), f.C);
}

TEST(Focus, ContainersEnterAndExitAroundTheirControls)
{
    FocusForm f;
    f.Left->OnEnter = [&](TComponent*) { f.Log << u"enter Left"_s; };
    f.Left->OnExit = [&](TComponent*) { f.Log << u"exit Left"_s; };
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Log.clear();
    Key(Qt::Key_Tab);  // D -> C, both in Right
    Key(Qt::Key_Tab);  // C -> A, into Left
    Key(Qt::Key_Tab);  // A -> B, inside Left
    Key(Qt::Key_Tab);  // B -> D, out of Left
    EXPECT_EQ(f.Log,
              (QStringList{u"exit D"_s, u"enter C"_s, u"exit C"_s, u"enter Left"_s, u"enter A"_s, u"exit A"_s,
                           u"enter B"_s, u"exit B"_s, u"exit Left"_s, u"enter D"_s}));
}

TEST(Focus, NoExitWhenTheWindowLosesActivation)
{
    FocusForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    ClickOn(f.A);
    f.Log.clear();

    TForm other;
    auto* e = new TEdit(&other);
    e->SetParent(&other);
    ASSERT_TRUE(ShowActive(&other));
    EXPECT_EQ(FocusWidget(), e->Widget());
    f.Form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.Form->Widget()));
    EXPECT_EQ(FocusWidget(), f.A->Widget());
    EXPECT_TRUE(f.Log.isEmpty()) << f.Log.join(u", "_s).toStdString();
}

// An embedded window that is not active takes its first click and its activation together:
// the clicked control keeps the focus, so the keys typed next land where the clerk clicked.
TEST(Focus, AClickThatActivatesTheWindowKeepsTheClickedControl)
{
    FocusForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    EXPECT_EQ(FocusWidget(), f.D->Widget());

    TForm other;
    auto* e = new TEdit(&other);
    e->SetParent(&other);
    ASSERT_TRUE(ShowActive(&other));
    ClickOn(f.A);  // the press reaches the inactive window before its activation does
    f.Form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.Form->Widget()));
    EXPECT_EQ(FocusWidget(), f.A->Widget());
    Key(Qt::Key_7);
    EXPECT_EQ(f.A->Text(), QStringLiteral("7"));
    EXPECT_EQ(f.D->Text(), QString());
}

TEST(Focus, SetFocusOnHiddenOrDisabledRaises)
{
    FocusForm f;
    EXPECT_THROW(f.A->SetFocus(), EInvalidOperation);  // the form is not shown yet
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.A->SetFocus();
    EXPECT_EQ(FocusWidget(), f.A->Widget());
    f.B->Hide();
    EXPECT_THROW(f.B->SetFocus(), EInvalidOperation);
    f.Right->SetEnabled(false);
    EXPECT_THROW(f.C->SetFocus(), EInvalidOperation);
    EXPECT_EQ(FocusWidget(), f.A->Widget());
    EXPECT_TRUE(f.C->Enabled());  // its own setting is untouched by the parent's
}

TEST(Focus, ExitHandlerThatRaisesKeepsTheFocus)
{
    TMessageRecorder messages;
    FocusForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    bool refuse = true;
    f.D->OnExit = [&](TComponent*) {
        f.Log << u"exit D"_s;
        if (refuse)
            throw Exception(QStringLiteral("No puede salir"));
    };
    f.Log.clear();
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusWidget(), f.D->Widget());
    ClickOn(f.A);
    EXPECT_EQ(FocusWidget(), f.D->Widget());
    EXPECT_EQ(f.Log, (QStringList{u"exit D"_s, u"exit D"_s}));
    EXPECT_EQ(messages.Texts(), (QStringList{u"No puede salir"_s, u"No puede salir"_s}));
    EXPECT_EQ(messages.Messages()[0].Kind, mkError);
    refuse = false;
    Key(Qt::Key_Tab);
    EXPECT_EQ(FocusWidget(), f.C->Widget());
    EXPECT_EQ(f.Log.last(), u"enter C"_s);
}

TEST(Focus, ExitHandlerMayMoveTheFocusElsewhere)
{
    FocusForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.D->OnExit = [&](TComponent*) {
        f.Log << u"exit D"_s;
        f.B->SetFocus();
    };
    f.Log.clear();
    Key(Qt::Key_Tab);  // would go to C; the handler sends it to B
    EXPECT_EQ(FocusWidget(), f.B->Widget());
    EXPECT_EQ(f.Log, (QStringList{u"exit D"_s, u"enter B"_s}));
    f.Log.clear();
    ClickOn(f.A);
    EXPECT_EQ(f.Log, (QStringList{u"exit B"_s, u"enter A"_s}));
}
