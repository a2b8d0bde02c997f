// Tests of the data-aware edits, check boxes and radio groups.
#include "fixtures/UiTestUtil.h"
#include "platform/db/ClientDataSet.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/DBCtrls.h"
#include <QHash>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// A form over three records: FLAG text(1), CODE integer, AMOUNT float shown as money.
struct DataForm {
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TClientDataSet* Ds = new TClientDataSet(Form.get());
    TDataSource* Src = new TDataSource(Form.get());
    TStringField* Flag = new TStringField(Form.get());
    TIntegerField* Code = new TIntegerField(Form.get());
    TFloatField* Amount = new TFloatField(Form.get());
    TDBEdit* EdCode = new TDBEdit(Form.get());
    TDBEdit* EdAmount = new TDBEdit(Form.get());
    TDBCheckBox* Check = new TDBCheckBox(Form.get());
    TDBRadioGroup* Group = new TDBRadioGroup(Form.get());
    TEdit* Other = new TEdit(Form.get());
    QStringList Log;
    // Copied before the constructor body changes the global settings, so the destructor can put
    // them back.
    TFormatSettings Saved = FormatSettings();

    DataForm()
    {
        // Fixed separators keep expected texts such as "$ 1,250.50" independent of the machine's
        // locale.
        FormatSettings().DecimalSeparator = u'.';
        FormatSettings().ThousandSeparator = u',';
        Flag->SetFieldName(QStringLiteral("FLAG"));
        Flag->SetSize(1);
        // The fields are attached before the packet is loaded, and their names match its columns.
        Flag->SetDataSet(Ds);
        Code->SetFieldName(QStringLiteral("CODE"));
        Code->SetDisplayLabel(QStringLiteral("Código"));
        Code->SetDataSet(Ds);
        Amount->SetFieldName(QStringLiteral("AMOUNT"));
        Amount->SetDisplayFormat(QStringLiteral("$ #,##0.00"));
        Amount->SetDataSet(Ds);
        TDataPacket p({{QStringLiteral("FLAG"), ftString, 1},
                       {QStringLiteral("CODE"), ftInteger, 0},
                       {QStringLiteral("AMOUNT"), ftFloat, 0}});
        p.AppendValues({Variant(QStringLiteral("S")), Variant(int32_t(10)), Variant(1250.5)});
        p.AppendValues({Variant(QStringLiteral("N")), Variant(int32_t(20)), Variant(-3.0)});
        // Serves the cases where nothing matches: "X" is neither of the check box's values and not
        // among the group's, and the code and amount are null.
        p.AppendValues({Variant(QStringLiteral("X")), Variant::Null(), Variant::Null()});
        Ds->LoadFromPacket(std::move(p));
        Src->SetDataSet(Ds);

        Form->SetBounds(50, 50, 420, 200);
        int top = 8;
        // The list type is spelled out because the pointers are of different classes and need
        // their common base.
        for (TWinControl* c : std::initializer_list<TWinControl*>{EdCode, EdAmount, Check, Group, Other}) {
            c->SetParent(Form.get());
            // The tops come out as 8, 36, 64, 92 and 138: a step of 28 after a plain control and
            // 46 after the taller group, so nothing overlaps and clicks land on the intended
            // control.
            c->SetBounds(8, top, c == Group ? 200 : 120, c == Group ? 40 : 22);
            top += c == Group ? 46 : 28;
            // The name is read when the event fires, so it does not matter that the names are set
            // after this loop. The lambdas hold this, so the fixture must stay where it was built.
            c->OnEnter = [this](TComponent* s) { Log << u"enter "_s + s->Name(); };
            c->OnExit = [this](TComponent* s) { Log << u"exit "_s + s->Name(); };
        }
        EdCode->SetName(QStringLiteral("EdCode"));
        EdAmount->SetName(QStringLiteral("EdAmount"));
        Check->SetName(QStringLiteral("Check"));
        Group->SetName(QStringLiteral("Group"));
        Other->SetName(QStringLiteral("Other"));
        EdCode->SetDataField(QStringLiteral("CODE"));
        EdCode->SetDataSource(Src);
        EdAmount->SetDataField(QStringLiteral("AMOUNT"));
        EdAmount->SetDataSource(Src);
        Check->SetValueChecked(QStringLiteral("S"));
        Check->SetValueUnchecked(QStringLiteral("N"));
        Check->SetDataField(QStringLiteral("FLAG"));
        Check->SetDataSource(Src);
        // Attached after the data source, so what the binding itself does to the box is not
        // logged. The state is logged as a number: 0 unchecked, 1 checked, 2 grayed.
        Check->OnClick = [this](TComponent*) { Log << QStringLiteral("check %1").arg(int(Check->State())); };
        Group->Items().SetStrings({QStringLiteral("N/A"), QStringLiteral("Sí"), QStringLiteral("No")});
        // Runs parallel to Items by position: a field holding "S" selects index 1, the item "Sí",
        // and choosing index 0 stores "A".
        Group->Values().SetStrings({QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("N")});
        Group->SetColumns(3);
        Group->SetDataField(QStringLiteral("FLAG"));
        Group->SetDataSource(Src);
        Group->OnClick = [this](TComponent*) {
            // Logging the dataset's state at the moment of the click lets a test prove that the
            // edit had begun before the handler ran.
            Log << QStringLiteral("group %1 state %2").arg(Group->ItemIndex()).arg(int(Ds->State()));
        };
    }
    // Also runs when a failed ASSERT leaves a test early, so the changed settings do not leak into
    // later tests.
    ~DataForm() { FormatSettings() = Saved; }

    // Reads the inner line edit, that is, the text on screen, which may differ from the field's
    // value while typing is pending.
    QString EditText(TDBEdit* e) const { return e->LineEdit()->text(); }
};

}  // namespace

TEST(DBEdit, DisplayTextUnlessFocusedAndPendingTextUntilLeft)
{
    // Declared before the form so that it is destroyed after it and still takes a box raised while
    // the form goes.
    TMessageRecorder messages;
    DataForm f;
    EXPECT_EQ(f.EditText(f.EdAmount), QStringLiteral("$ 1,250.50"));
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.EdAmount->SetFocus();
    // Entering swaps the money format for the plain number but does not start an edit.
    EXPECT_EQ(f.EditText(f.EdAmount), QStringLiteral("1250.5"));
    EXPECT_EQ(f.Ds->State(), dsBrowse);

    f.EdAmount->SelectAll();
    Type(QStringLiteral("99.25"));
    EXPECT_EQ(f.Ds->State(), dsEdit);               // typing started the edit
    EXPECT_DOUBLE_EQ(f.Amount->AsFloat(), 1250.5);  // the text waits in the edit
    // Leaving is what hands the text to the field; the edit then shows the formatted value again.
    Key(Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(f.Amount->AsFloat(), 99.25);
    EXPECT_EQ(f.EditText(f.EdAmount), QStringLiteral("$ 99.25"));
    f.Ds->Post();
    EXPECT_EQ(messages.Count(), 0);
}

TEST(DBEdit, RefusedTextKeepsTheFocusAndStopsTheExitHandler)
{
    TMessageRecorder messages;
    DataForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.EdCode->SetFocus();
    // Cleared after SetFocus, which logs an enter of its own.
    f.Log.clear();
    f.EdCode->SelectAll();
    // The edit accepts the letter as a keystroke; the text is refused only when it is to become an
    // integer.
    Type(QStringLiteral("12x"));
    // Leaves once by keyboard and once by mouse. Each attempt must be refused with one box, hence
    // the count of 2 below.
    for (auto leave :
         {std::function<void()>([] { Key(Qt::Key_Tab); }), std::function<void()>([&] { ClickOn(f.Other); })}) {
        leave();
        EXPECT_EQ(FocusWidget(), f.EdCode->Widget());
        EXPECT_EQ(f.EditText(f.EdCode), QStringLiteral("12x"));  // nothing typed is lost
    }
    // The text is refused before OnExit runs, so neither an exit nor an enter may be logged.
    EXPECT_TRUE(f.Log.isEmpty()) << f.Log.join(u", "_s).toStdString();
    ASSERT_EQ(messages.Count(), 2);
    EXPECT_EQ(messages.Messages()[0].Kind, mkError);
    EXPECT_TRUE(messages.Messages()[0].Text.contains(QStringLiteral("12x")))
        << messages.Messages()[0].Text.toStdString();
    EXPECT_EQ(f.Code->AsInteger(), 10);
    EXPECT_EQ(f.Ds->State(), dsEdit);

    // A post hears the same refusal and keeps the record being edited.
    EXPECT_THROW(f.Ds->Post(), Exception);
    EXPECT_EQ(f.Ds->State(), dsEdit);

    f.EdCode->SelectAll();
    Type(QStringLiteral("12"));
    Key(Qt::Key_Tab);
    EXPECT_EQ(f.Code->AsInteger(), 12);
    // Only the attempt that succeeds is logged, once, in the order exit then enter.
    EXPECT_EQ(f.Log, (QStringList{u"exit EdCode"_s, u"enter EdAmount"_s}));
}

TEST(DBEdit, TextFromCodeCountsAsTyped)
{
    DataForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Other->SetFocus();
    // The edit state is entered explicitly, so the texts set next are pending changes to the
    // current record.
    f.Ds->Edit();
    // An empty text means null for the integer field, not 0, as the check after the post shows.
    f.EdCode->SetText(QString());
    f.EdAmount->SetText(QStringLiteral("7"));
    EXPECT_EQ(f.Code->AsInteger(), 10);  // pending until the record is written
    f.EdAmount->SetFocus();              // entering keeps the pending text
    EXPECT_EQ(f.EditText(f.EdAmount), QStringLiteral("7"));
    f.Other->SetFocus();
    // The post collects the pending text of EdCode too, although that edit never had the focus.
    f.Ds->Post();
    EXPECT_TRUE(f.Code->IsNull());
    EXPECT_DOUBLE_EQ(f.Amount->AsFloat(), 7.0);
}

TEST(DBEdit, ReadOnlyEscapeAndMaxLength)
{
    DataForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.EdCode->SetReadOnly(true);
    f.EdCode->SetFocus();
    Type(QStringLiteral("5"));
    // A key in a read-only edit neither changes the text nor starts an edit of the record.
    EXPECT_EQ(f.Ds->State(), dsBrowse);
    EXPECT_EQ(f.EditText(f.EdCode), QStringLiteral("10"));

    f.EdAmount->SetFocus();
    f.EdAmount->SelectAll();
    Type(QStringLiteral("3"));
    EXPECT_EQ(f.EditText(f.EdAmount), QStringLiteral("3"));
    Key(Qt::Key_Escape);  // gives the field's text back
    // The edit still has the focus after Escape, so the plain number returns and not the money
    // format.
    EXPECT_EQ(f.EditText(f.EdAmount), QStringLiteral("1250.5"));
    // Leaving after Escape has nothing to hand over, so the field keeps 1250.5.
    Key(Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(f.Amount->AsFloat(), 1250.5);

    const QString longText(300, u'7');
    // A maximum of 0 means no limit, so all 300 characters stay. The limit of 3 below also cuts
    // text set from code.
    f.Other->SetMaxLength(0);
    f.Other->SetText(longText);
    EXPECT_EQ(f.Other->Text(), longText);
    f.Other->SetMaxLength(3);
    f.Other->SetText(longText);
    EXPECT_EQ(f.Other->Text(), QStringLiteral("777"));
}

TEST(DBCheckBox, ClickOnEveryChangeOfState)
{
    DataForm f;
    EXPECT_EQ(f.Check->State(), cbChecked);  // "S"
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Log.clear();
    f.Ds->Next();  // "N": the box follows the record
    f.Ds->Next();  // "X": neither value
    EXPECT_EQ(f.Check->State(), cbGrayed);
    f.Ds->First();
    f.Check->SetChecked(false);  // from code: no data change
    // One entry for each change: "N" clears the box, "X" grays it, the first record checks it, and
    // SetChecked clears it. The last leaves the box different from its field, which still holds
    // "S".
    EXPECT_EQ(f.Log, (QStringList{u"check 0"_s, u"check 2"_s, u"check 1"_s, u"check 0"_s}));
    EXPECT_EQ(f.Flag->AsString(), QStringLiteral("S"));
    EXPECT_EQ(f.Ds->State(), dsBrowse);

    f.Log.clear();
    f.Ds->Next();  // "N", clear already: no change, no click
    EXPECT_TRUE(f.Log.isEmpty());
    ClickOn(f.Check);  // the user's toggle starts the edit first
    EXPECT_EQ(f.Ds->State(), dsEdit);
    EXPECT_EQ(f.Check->State(), cbChecked);
    // Looks for the entry instead of comparing the whole log, since the click may also log focus
    // events.
    EXPECT_TRUE(f.Log.contains(u"check 1"_s));
    f.Ds->Post();
    EXPECT_EQ(f.Flag->AsString(), QStringLiteral("S"));
}

TEST(DBCheckBox, UserToggleRefusedWhenTheDataCannotChange)
{
    DataForm f;
    f.Ds->Next();  // "N"
    f.Check->SetReadOnly(true);
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Log.clear();
    ClickOn(f.Check);
    EXPECT_EQ(f.Check->State(), cbUnchecked);
    EXPECT_EQ(f.Ds->State(), dsBrowse);
    // The filter is case-sensitive: it finds "check 1" but not "enter Check", so focus events do
    // not count. The group tests rely on the same difference with "group" and "Group".
    EXPECT_TRUE(f.Log.filter(u"check"_s).isEmpty());
}

TEST(DBRadioGroup, FollowsItsFieldWithoutClicking)
{
    DataForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Log.clear();
    EXPECT_EQ(f.Group->ItemIndex(), 1);  // "S"
    f.Ds->Next();
    EXPECT_EQ(f.Group->ItemIndex(), 2);  // "N"
    f.Ds->Next();
    EXPECT_EQ(f.Group->ItemIndex(), -1);  // "X" is none of its values
    f.Ds->Edit();
    f.Flag->SetAsString(QStringLiteral("A"));  // a rule sets the flag
    // The group follows a change of the field within the same record as well, not just a move to
    // another one.
    EXPECT_EQ(f.Group->ItemIndex(), 0);
    EXPECT_TRUE(f.Log.filter(u"group"_s).isEmpty()) << f.Log.join(u", "_s).toStdString();
    f.Ds->Cancel();
}

TEST(DBRadioGroup, UserChoiceStartsAnEditAndClicks)
{
    DataForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Log.clear();
    ClickOn(f.Group, f.Group->ItemRect(2).center());
    EXPECT_EQ(FocusWidget(), f.Group->Widget());
    EXPECT_EQ(f.Group->ItemIndex(), 2);
    // One entry with the state dsEdit: the edit started before OnClick ran.
    EXPECT_EQ(f.Log.filter(u"group"_s), QStringList{QStringLiteral("group 2 state %1").arg(int(dsEdit))});
    EXPECT_EQ(f.Flag->AsString(), QStringLiteral("S"));  // handed over when the record is updated
    Key(Qt::Key_Left);                                   // the keyboard chooses too
    EXPECT_EQ(f.Group->ItemIndex(), 1);
    Key(Qt::Key_Left);
    EXPECT_EQ(f.Group->ItemIndex(), 0);
    // One mouse choice and two arrow keys, going from index 2 to 1 to 0.
    EXPECT_EQ(f.Log.filter(u"group"_s).size(), 3);
    ClickOn(f.Group, f.Group->ItemRect(0).center());  // the same item again: no click
    EXPECT_EQ(f.Log.filter(u"group"_s).size(), 3);
    f.Ds->Post();
    EXPECT_EQ(f.Flag->AsString(), QStringLiteral("A"));
    // Code that sets the index does not count as the user's choice.
    f.Group->SetItemIndex(2);
    EXPECT_EQ(f.Log.filter(u"group"_s).size(), 3);
}

TEST(DBRadioGroup, ChoiceRefusedWhenTheDataSourceCannotEdit)
{
    DataForm f;
    // Without automatic editing a choice cannot start an edit, so the click must leave the index
    // at 1, for "S".
    f.Src->SetAutoEdit(false);
    ASSERT_TRUE(ShowActive(f.Form.get()));
    f.Log.clear();
    ClickOn(f.Group, f.Group->ItemRect(0).center());
    EXPECT_EQ(f.Group->ItemIndex(), 1);
    EXPECT_EQ(f.Ds->State(), dsBrowse);
    EXPECT_TRUE(f.Log.filter(u"group"_s).isEmpty());
}

namespace {

// Counts the paint events of the widgets it watches.
struct TPaintCounter : QObject {
    // Keyed by the watched widget; one that was never painted has no entry and reads as 0.
    QHash<QObject*, int> Paints;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++Paints[o];
        // Returning false passes the event on; true would swallow it and the widget would not be
        // painted.
        return false;
    }
};

}  // namespace

// Moving through records repaints only the controls whose value shows differently; the rest stay
// as they are painted.
TEST(DataControls, AnotherRecordRepaintsOnlyTheControlsWhoseValueChanged)
{
    DataForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    // Keeps the focus away from the watched controls: a focused edit shows plain text, and its
    // blinking cursor causes paints of its own.
    f.Other->SetFocus();
    // The second record as the first in every field but the amount.
    f.Ds->Next();
    // Turns the second record from "N", 20 into "S", 10 and leaves its amount at -3.0, so the step
    // from the first record changes just the amount.
    f.Ds->Edit();
    f.Flag->SetAsString(QStringLiteral("S"));
    f.Code->SetAsInteger(10);
    f.Ds->Post();
    f.Ds->First();
    TPaintCounter counter;
    for (TWinControl* c : std::initializer_list<TWinControl*>{f.EdCode, f.EdAmount, f.Check, f.Group})
        c->Widget()->installEventFilter(&counter);
    // Delivers the paints still pending from the moves above, so that after the clear only those
    // caused by Next are counted.
    QApplication::processEvents();
    counter.Paints.clear();

    f.Ds->Next();
    QApplication::processEvents();
    EXPECT_EQ(f.EditText(f.EdAmount), QStringLiteral("-$ 3.00"));
    // At least one, because Qt may split or repeat a repaint. The unchanged controls are held to
    // exactly 0.
    EXPECT_GE(counter.Paints.value(f.EdAmount->Widget()), 1) << "the amount changed";
    EXPECT_EQ(counter.Paints.value(f.EdCode->Widget()), 0);
    EXPECT_EQ(counter.Paints.value(f.Check->Widget()), 0);
    EXPECT_EQ(counter.Paints.value(f.Group->Widget()), 0);

    counter.Paints.clear();
    // Moves from "S", 10, -3.0 to "X", null, null, so each of the four controls shows something
    // else.
    f.Ds->Next();  // the third record differs everywhere
    QApplication::processEvents();
    for (TWinControl* c : std::initializer_list<TWinControl*>{f.EdCode, f.EdAmount, f.Check, f.Group})
        EXPECT_GE(counter.Paints.value(c->Widget()), 1) << c->Name().toStdString();
    EXPECT_EQ(f.Group->ItemIndex(), -1);
}
