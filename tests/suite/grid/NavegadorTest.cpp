// Tests of the navigator and the code combo box.
#include "fixtures/DbFixture.h"
#include "suite/KNavegador.h"
#include "suite/KsCmbCodigo.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Drives a navigator bar and a code combo box the way a user would, and checks what they do to a
// client dataset. Each navigator test builds a fixture with a dataset, a data source, a form and
// the bar joined together, then moves or edits and reads the state back. Button states are
// compared as a string of 0 and 1, and Press clicks the tool button inside the bar. Where a
// question or an error would appear, TMessageRecorder answers and keeps it. The combo test needs
// no data and works on two parallel lists.
struct TNavFixture {
    TTestData Data{false};
    TDataSource Source;
    TForm Form;
    TKNavegador* Nav;

    explicit TNavFixture(int rows)
    {
        Source.SetDataSet(Data.Ds);
        Nav = new TKNavegador(&Form);
        Nav->SetParent(&Form);
        Nav->SetBounds(8, 8, 300, 25);
        Nav->SetDataSource(&Source);
        // Loaded last, with source and bar already joined, so the first states a test reads are
        // those the bar took on as the rows came in.
        Data.Ds->LoadFromPacket(MakePacket(rows));
        Form.Show();
    }
    // The enabled buttons, as a string of 0/1 in button order.
    std::string Enabled() const
    {
        std::string s;
        // The position in the string is the TNavigateBtn value: character 4 is Insert, so
        // substr(4) in the tests leaves out the four movement buttons.
        for (int i = 0; i < kNavButtonCount; ++i)
            s += Nav->ButtonEnabled(TNavigateBtn(i)) ? '1' : '0';
        return s;
    }
    // A click on the inner QToolButton takes in the path from Qt's event to the bar's handler,
    // which a direct BtnClick call skips.
    void Press(TNavigateBtn b) { QTest::mouseClick(Nav->Button(b)->ToolButton(), Qt::LeftButton); }
};

}  // namespace

//                                       First Prior Next Last Ins Del Edit Post Canc Refr
TEST(KNavegador, ButtonsFollowTheDatasetState)
{
    TNavFixture f(5);
    TClientDataSet& ds = *f.Data.Ds;
    EXPECT_EQ(f.Enabled(), "0011111001") << "opened at the first record";
    ds.Next();
    EXPECT_EQ(f.Enabled(), "1111111001");
    ds.Last();
    EXPECT_EQ(f.Enabled(), "1100111001") << "at the last record";
    ds.Edit();
    // Still at the last record, so the movement half is unchanged. Edit gives way to Post and
    // Cancel, and Refresh goes off until the change is settled.
    EXPECT_EQ(f.Enabled(), "1100110110") << "editing";
    ds.Cancel();
    ds.Insert();
    EXPECT_EQ(f.Enabled().substr(4), "110110");
    ds.Cancel();
    ds.SetReadOnly(true);
    ds.Refresh();
    EXPECT_EQ(f.Enabled().substr(4), "000001") << "read-only dataset";
    ds.Close();
    EXPECT_EQ(f.Enabled(), "0000000000");

    TNavFixture empty(0);
    // Without a record Edit stays on, as Insert does; only Delete needs a row.
    EXPECT_EQ(empty.Enabled(), "0000101001") << "empty: nothing to move to or delete";
}

// Every expectation starts from the record the click before it left: 5, 4, 1, 2. The list of
// clicks at the end proves one notice per press, in order.
TEST(KNavegador, ButtonsMoveAndEdit)
{
    TNavFixture f(5);
    TClientDataSet& ds = *f.Data.Ds;
    std::vector<TNavigateBtn> clicked;
    f.Nav->OnClick = [&](TKNavegador* s, TNavigateBtn b) {
        EXPECT_EQ(s, f.Nav);
        clicked.push_back(b);
    };
    f.Press(nbLast);
    EXPECT_EQ(ds.RecNo(), 5);
    f.Press(nbPrior);
    EXPECT_EQ(ds.RecNo(), 4);
    f.Press(nbFirst);
    EXPECT_EQ(ds.RecNo(), 1);
    f.Press(nbNext);
    EXPECT_EQ(ds.RecNo(), 2);
    f.Press(nbEdit);
    EXPECT_EQ(ds.State(), dsEdit);
    f.Data.Name->SetAsString(QStringLiteral("Cambiado"));
    f.Press(nbPost);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(f.Data.Name->AsString(), QStringLiteral("Cambiado"));
    f.Press(nbInsert);
    EXPECT_EQ(ds.State(), dsInsert);
    f.Press(nbCancel);
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_EQ(clicked,
              (std::vector<TNavigateBtn>{nbLast, nbPrior, nbFirst, nbNext, nbEdit, nbPost, nbInsert, nbCancel}));

    // A handled action does nothing more; the click is still told.
    f.Nav->BeforeAction = [](TKNavegador*, TNavigateBtn b, bool& handled) { handled = b == nbLast; };
    f.Nav->BtnClick(nbLast);
    // Record 2 is where the cancelled insert went back to; nbLast, had it not been handled, would
    // have moved to 5.
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(clicked.back(), nbLast);
}

// The three blocks share one dataset, so the counts run on: 3 after a no, 2 after a yes, 1 once
// asking is off.
TEST(KNavegador, DeleteAsksFirst)
{
    TNavFixture f(3);
    TClientDataSet& ds = *f.Data.Ds;
    {
        TMessageRecorder rec(false);
        f.Press(nbDelete);
        ASSERT_EQ(rec.Count(), 1);
        EXPECT_EQ(rec.Messages()[0].Kind, mkConfirm);
        EXPECT_EQ(rec.Messages()[0].Text, QStringLiteral("¿Desea eliminar el registro?"));
        EXPECT_EQ(ds.RecordCount(), 3) << "answered no";
    }
    {
        TMessageRecorder rec(true);
        f.Press(nbDelete);
        EXPECT_EQ(rec.Count(), 1);
        EXPECT_EQ(ds.RecordCount(), 2);
        EXPECT_EQ(f.Data.Name->AsString(), QStringLiteral("Nombre 002"));
    }
    {
        // Set to answer no, so a question asked by mistake would show twice: as a message, and as
        // a row that was kept.
        TMessageRecorder rec(false);
        f.Nav->ConfirmDelete = false;
        f.Press(nbDelete);
        EXPECT_EQ(rec.Count(), 0);
        EXPECT_EQ(ds.RecordCount(), 1);
    }
}

// A refused post reaches the user as the standard error; the record keeps its state and values.
TEST(KNavegador, RefusedPostKeepsTheEdit)
{
    TNavFixture f(3);
    TClientDataSet& ds = *f.Data.Ds;
    // The exception starts inside a mouse click and must be caught before it reaches Qt's event
    // dispatch, which exceptions may not cross.
    ds.BeforePost = [](TDataSet*) { throw EDatabaseError(QStringLiteral("Debe indicar el código")); };
    TMessageRecorder rec;
    f.Press(nbEdit);
    f.Data.Name->SetAsString(QStringLiteral("Pendiente"));
    f.Press(nbPost);
    ASSERT_EQ(rec.Count(), 1);
    EXPECT_EQ(rec.Messages()[0].Kind, mkError);
    EXPECT_EQ(rec.Messages()[0].Text, QStringLiteral("Debe indicar el código"));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(f.Data.Name->AsString(), QStringLiteral("Pendiente"));
    EXPECT_TRUE(f.Nav->ButtonEnabled(nbPost));
}

TEST(KNavegador, VisibleButtonsFlatAndHints)
{
    TNavFixture f(3);
    TKNavegador& n = *f.Nav;
    EXPECT_EQ(n.Button(nbLast)->Hint(), QStringLiteral("Último"));
    EXPECT_EQ(n.Button(nbRefresh)->Hint(), QStringLiteral("Refrescar"));
    // The empty second entry leaves Prior its default hint, while the entries around it replace
    // theirs.
    n.Hints().SetStrings({QStringLiteral("Ir al primero"), QString(), QStringLiteral("Ir al siguiente")});
    EXPECT_EQ(n.Button(nbFirst)->Hint(), QStringLiteral("Ir al primero"));
    EXPECT_EQ(n.Button(nbPrior)->Hint(), QStringLiteral("Anterior"));
    EXPECT_EQ(n.Button(nbNext)->Hint(), QStringLiteral("Ir al siguiente"));
    n.Hints().Clear();
    EXPECT_EQ(n.Button(nbFirst)->Hint(), QStringLiteral("Primero"));

    // One bit per button, at the position of its TNavigateBtn value.
    n.VisibleButtons = (1 << nbFirst) | (1 << nbPrior) | (1 << nbNext) | (1 << nbLast);
    n.Flat = true;
    f.Data.Ds->Next();  // any data event lays the buttons out again
    // x adds up the widths: each visible button must start where the one before ended, and the
    // last must end at the bar's edge, so hidden buttons leave no gap.
    int shown = 0, x = 0;
    for (int i = 0; i < kNavButtonCount; ++i) {
        TSpeedButton* b = n.Button(TNavigateBtn(i));
        if (!b->Visible())
            continue;
        ++shown;
        EXPECT_EQ(b->Left(), x);
        EXPECT_TRUE(b->ToolButton()->autoRaise());
        x += b->Width();
    }
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(x, n.Width());
    EXPECT_FALSE(n.Button(nbInsert)->Visible());
}

TEST(KsCmbCodigo, ItemIndexSelectsTextAndCode)
{
    TForm form;
    auto* cmb = new TKsCmbCodigo(&form);
    cmb->SetParent(&form);
    cmb->Items().SetStrings({QStringLiteral("Código del grupo"), QStringLiteral("Nombre del grupo")});
    cmb->Codigos().SetStrings({QStringLiteral("COD_GRUN"), QStringLiteral("NOM_GRUN")});
    int clicks = 0, changes = 0;
    cmb->OnClick = [&](TComponent*) { ++clicks; };
    cmb->OnChange = [&](TComponent*) { ++changes; };
    EXPECT_EQ(cmb->ItemIndex(), -1);
    EXPECT_EQ(cmb->Codigo(), QString());

    cmb->SetItemIndex(1);
    EXPECT_EQ(cmb->ItemIndex(), 1);
    EXPECT_EQ(cmb->Text(), QStringLiteral("Nombre del grupo"));
    EXPECT_EQ(cmb->Codigo(), QStringLiteral("NOM_GRUN"));
    EXPECT_EQ(clicks, 0) << "a choice by code is no click";

    cmb->UserSelect(0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(cmb->Codigo(), QStringLiteral("COD_GRUN"));
    // A lower bound, since one choice may change the text more than once.
    EXPECT_GE(changes, 1);

    // Text typed over the entry chooses nothing.
    cmb->ComboBox()->setEditText(QStringLiteral("otra cosa"));
    EXPECT_EQ(cmb->ItemIndex(), -1);
    EXPECT_EQ(cmb->Codigo(), QString());

    // With two entries the valid indexes are 0 and 1.
    EXPECT_THROW(cmb->SetItemIndex(2), EListError);
    cmb->DropDownCount = 15;
    cmb->ComboBox()->showPopup();
    EXPECT_EQ(cmb->ComboBox()->maxVisibleItems(), 15);
    cmb->ComboBox()->hidePopup();

    // Refilling the lists keeps them parallel.
    cmb->Items().Clear();
    // A code is found at its item's index, so both lists are refilled before an index is set.
    cmb->Codigos().Clear();
    cmb->Items().Add(QStringLiteral("Uno"));
    cmb->Codigos().Add(QStringLiteral("1"));
    cmb->SetItemIndex(0);
    EXPECT_EQ(cmb->Codigo(), QStringLiteral("1"));
}
