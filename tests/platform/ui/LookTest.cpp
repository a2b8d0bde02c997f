// The finished look: separators, disabled edits, long values, message box titles.
#include "fixtures/UiTestUtil.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PaintCache.h"
#include "platform/ui/StdCtrls.h"
#include <QImage>
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace {

// A screenshot for whoever looks at the screens, when NMPASAL_SCREENSHOTS names a folder.
void Keep(QWidget* w, const char* name)
{
    // An unset variable reads as an empty string, so an ordinary run writes no file. The result of
    // save() is not looked at, so a picture that cannot be written does not fail the test.
    const QString dir = qEnvironmentVariable("NMPASAL_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + QLatin1String(name));
}

// Both captions go to the same item, so the change back from separator to plain entry is tested as
// well as the change into one. The ampersand stays in the action's text, where Qt reads it as the
// mnemonic mark.
TEST(Look, SeparatorIsALineWithoutText)
{
    TForm f;
    auto* item = new TMenuItem(&f);
    item->SetCaption(QStringLiteral("-"));
    EXPECT_TRUE(item->Action()->isSeparator());
    EXPECT_TRUE(item->Action()->text().isEmpty());
    item->SetCaption(QStringLiteral("&Salir"));
    EXPECT_FALSE(item->Action()->isSeparator());
    EXPECT_EQ(item->Action()->text(), QStringLiteral("&Salir"));
}

TEST(Look, DisabledEditsLookDisabledAndLongValuesShowTheirStart)
{
    TForm f;
    f.SetClientWidth(300);
    f.SetClientHeight(80);
    auto* group = new TGroupBox(&f);
    group->SetParent(&f);
    group->SetBounds(8, 8, 280, 60);
    auto* edit = new TEdit(&f);
    edit->SetParent(group);
    edit->SetBounds(10, 20, 90, 22);
    auto* grey = new TEdit(&f);
    grey->SetParent(group);
    grey->SetBounds(110, 20, 90, 22);
    // 0xE9 is 233 in each of the three channels, which is the QColor expected further down.
    grey->SetColor(TColor(0xE9E9E9));
    const QString longValue = QStringLiteral("Centro de Distribución Regional Valle de Aburrá");
    // Focus only moves for certain inside an active window, and the steps below depend on one edit
    // losing it to the other.
    ASSERT_TRUE(ShowActive(&f));
    edit->SetFocus();
    grey->SetText(longValue);
    EXPECT_EQ(grey->LineEdit()->cursorPosition(), 0) << "the start of the value shows";
    // Typed into and left, the value shows its start again.
    edit->SetText(longValue);
    // Puts the cursor at the far end without selecting, so a position of 0 after the focus moves
    // on can only come from leaving the edit.
    edit->LineEdit()->end(false);
    grey->SetFocus();
    EXPECT_EQ(edit->LineEdit()->cursorPosition(), 0);

    const QColor window = ColorToQColor(clWindow);
    EXPECT_EQ(edit->LineEdit()->palette().color(QPalette::Active, QPalette::Base), window);
    EXPECT_EQ(grey->LineEdit()->palette().color(QPalette::Active, QPalette::Base), QColor(233, 233, 233));
    // Only the group is disabled. Qt passes that down to the children, so the edits have to take
    // the disabled look without a SetEnabled call of their own.
    group->SetEnabled(false);
    // The expected colours are read from the application's palette, so the test holds under
    // another theme. The grey edit must give up its own colour for them too.
    const QColor disabledBase = QApplication::palette().color(QPalette::Disabled, QPalette::Base);
    const QColor disabledText = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    for (TEdit* e : {edit, grey}) {
        EXPECT_FALSE(e->LineEdit()->isEnabled());
        EXPECT_EQ(e->LineEdit()->palette().color(QPalette::Disabled, QPalette::Base), disabledBase);
        EXPECT_EQ(e->LineEdit()->palette().color(QPalette::Disabled, QPalette::Text), disabledText);
    }
    Keep(f.Widget(), "edits-deshabilitados.png");
}

// Edits draw their frame from a copy made once per look: the window, repainted edit by edit as
// records go by, is the same to the pixel as the application's own style draws it from scratch.
TEST(Look, CopiedFramesPaintTheSamePixelsAsTheStyle)
{
    TForm f;
    f.SetClientWidth(420);
    f.SetClientHeight(130);
    auto* panel = new TPanel(&f);
    panel->SetParent(&f);
    panel->SetBounds(4, 4, 410, 120);
    auto* group = new TGroupBox(&f);
    group->SetParent(panel);
    group->SetBounds(8, 4, 394, 108);
    group->SetCaption(QStringLiteral("Residencia"));
    std::vector<TEdit*> edits;
    for (int i = 0; i < 6; ++i) {
        auto* e = new TEdit(&f);
        e->SetParent(group);
        // Three columns 125 apart and two rows 40 apart: edit 4 lands at x = 10 + 125 = 135, y =
        // 24 + 40 = 64. With a width of 115 no two edits overlap.
        e->SetBounds(10 + (i % 3) * 125, 24 + (i / 3) * 40, 115, 22);
        edits.push_back(e);
    }
    // From here on the edits are made to differ in colour, read-only state, alignment, enabled
    // state and focus, so that a copy used for the wrong look would show up in the pixels.
    edits[1]->SetColor(TColor(0xE9E9E9));
    edits[1]->SetReadOnly(true);
    edits[2]->SetAlignment(taRight);
    edits[4]->SetEnabled(false);
    edits[5]->SetColor(TColor(0x99CCFF));
    ASSERT_TRUE(ShowActive(&f));
    edits[3]->SetFocus();
    for (TEdit* e : edits)
        ASSERT_EQ(e->Widget()->style(), PaintCacheStyle()) << "the edits draw through the copies";
    // Two records' values, painted one after the other as Next paints them.
    const long copies = PaintCacheCopiesDrawn();
    for (const QString& v : {QStringLiteral("169"), QStringLiteral("Valle del Cauca y más allá")}) {
        for (TEdit* e : edits)
            e->SetText(v);
        // Handles the pending events, so the first value is really painted before the second
        // replaces it. Without this the two changes could merge into a single paint.
        Shown(f);
    }
    const QImage copied = Shown(f);
    // The count is a difference from the reading taken before the loop, so frames drawn while the
    // form was being shown do not help to reach 10.
    EXPECT_GE(PaintCacheCopiesDrawn() - copies, 10) << "the frames came from the copies";

    // The same form in the same state is drawn again, so the style is the only thing that changes
    // between the pictures. In Qt a widget's style does not pass to its children, hence the loop
    // over the edits.
    group->Widget()->setStyle(QApplication::style());
    for (TEdit* e : edits)
        e->Widget()->setStyle(QApplication::style());
    f.Widget()->repaint();
    const QImage drawn = Shown(f);
    // PixelsDiffering walks the size of its first picture, so unequal sizes must stop the test
    // here.
    ASSERT_EQ(copied.size(), drawn.size());
    EXPECT_EQ(PixelsDiffering(copied, drawn), 0);
    Keep(f.Widget(), "edits-copiados.png");
}

TEST(Look, MessageBoxesCarryTheApplicationTitle)
{
    IMessagePresenter* previous = SetMessagePresenter(nullptr);  // the real boxes
    Application->SetTitle(QStringLiteral("Parámetros Subsidio de Alimentación"));
    // This text stays if the timer finds no message box, and the last check then fails with it.
    QString title = QStringLiteral("no se mostró");
    // Must be set up before ShowMessage, which returns only once the box is closed. The timer
    // fires inside the box's own event loop.
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            Keep(box, "mensaje.png");
            box->accept();
        }
    });
    ShowMessage(QStringLiteral("El registro se guardó."));
    // Title and presenter are shared by the whole process, so both are reset before the check for
    // the tests that follow.
    Application->SetTitle(QString());
    SetMessagePresenter(previous);
    EXPECT_EQ(title.toStdString(), "Parámetros Subsidio de Alimentación");
}

}  // namespace
