// Standard controls: buttons, check boxes, labels, edits, combo boxes and group boxes.
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PaintCache.h"
#include "platform/sysutils/SysUtils.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QStylePainter>
#include <QPointer>
#include <QToolTip>
#include <QValidator>

namespace {

// Wraps Qt's standard widgets as controls: each control builds its Qt widget in its constructor
// and keeps the properties that code sets in fields of its own. Setters store the value first and
// then pass it to the widget if there still is one, so a property outlives its widget. What the
// user does comes back through Qt signals or overridden widget events, mostly run inside Guard,
// and ends in Click, Change or OnChange. Assignments from code push state into the widget, with
// signals blocked or a flag raised where the echo would pass for the user's doing. The radio group
// has no Qt counterpart here: its widget paints the items and finds them under the mouse from one
// shared layout calculation.
Qt::Alignment QtAlign(TTextAlignment a)
{
    return a == taRight ? Qt::AlignRight : a == taCentre ? Qt::AlignHCenter : Qt::AlignLeft;
}

}  // namespace

// ---- TLabel ----------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner, new QLabel)
{
    // Qt would otherwise guess the format from the text, and a caption that looks like markup
    // would be shown as rich text.
    Label()->setTextFormat(Qt::PlainText);
    Label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetBounds(0, 0, 32, 13);
}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

void TLabel::SetAutoSize(bool v)
{
    FAutoSize = v;
    AdjustSize();
}

void TLabel::SetAlignment(TTextAlignment a)
{
    FAlignment = a;
    if (Widget())
        Label()->setAlignment(QtAlign(a) | Qt::AlignTop);
}

// A wrapped label keeps the width it was given, since AdjustSize does nothing while wrapping is
// on; turning wrapping off fits an automatic label to its text again.
void TLabel::SetWordWrap(bool v)
{
    FWordWrap = v;
    if (Widget())
        Label()->setWordWrap(v);
    AdjustSize();
}

// The background is filled only for an opaque label with a colour of its own; one that takes its
// parent's colour leaves the fill off.
void TLabel::SetTransparent(bool v)
{
    FTransparent = v;
    if (Widget())
        Widget()->setAutoFillBackground(!v && !ParentColor());
}

// The name is handed over here and again in TextChanged, so it makes no difference whether the
// caption or the control is set first.
void TLabel::SetFocusControl(TWinControl* c)
{
    FFocusControl = c;
    if (Widget())
        Label()->setBuddy(c ? c->Widget() : nullptr);
    if (c)
        c->SetAccessibleName(Trim(TControl::Text()));
}

void TLabel::TextChanged()
{
    if (Widget())
        Label()->setText(TControl::Text());
    if (FFocusControl)
        FFocusControl->SetAccessibleName(Trim(TControl::Text()));
    // Comes after setText, because the size hint is measured from the text the widget now holds.
    AdjustSize();
}

void TLabel::ApplyFont()
{
    TGraphicControl::ApplyFont();
    AdjustSize();
}

// Fits the bounds to the text, keeping the top left corner. An empty text changes only the height:
// the old width stays, so the label does not shrink to nothing.
void TLabel::AdjustSize()
{
    if (!FAutoSize || FWordWrap || !Widget())
        return;
    const QSize s = Label()->sizeHint();
    SetBounds(Left(), Top(), TControl::Text().isEmpty() ? Width() : s.width(), s.height());
}

// ---- TEdit -----------------------------------------------------------------------------------

// Keeps an edit's text within its limit. Qt's own limit drops the rest of a paste without a
// word; this one keeps the first characters of what was inserted and, for more than one typed
// character, tells the user what was kept.
class TLengthKeeper : public QValidator {
public:
    explicit TLengthKeeper(TEdit* edit) : QValidator(edit->LineEdit()), FEdit(edit) {}
    State validate(QString& input, int& pos) const override
    {
        // Asked afresh on every change, since TextLimit is virtual and a kind of edit may answer
        // with something other than MaxLength. Zero or less means no limit.
        const int limit = FEdit->TextLimit();
        if (limit <= 0 || input.size() <= limit)
            return Acceptable;
        // What was inserted: the new text less what it shares with the old at both ends.
        const QString& old = FEdit->FShownText;
        // The two loops never count a character twice: the tail may use only what the head has
        // left. With "abc" before and "aWXYZbc" now, head is 1 and tail is 2, which leaves 4
        // characters offered.
        qsizetype head = 0, tail = 0;
        while (head < old.size() && head < input.size() && old[head] == input[head])
            ++head;
        while (tail < old.size() - head && tail < input.size() - head
               && old[old.size() - 1 - tail] == input[input.size() - 1 - tail])
            ++tail;
        const qsizetype offered = input.size() - head - tail;
        const qsizetype over = input.size() - limit;
        // The cursor stands just after what was inserted, so the excess is cut backwards from
        // there and the text that followed stays whole. With a limit of 5, "aWXYZbc" has its
        // cursor at 5 and is 2 over: from is 3, and "aWXbc" remains.
        const qsizetype from = std::max<qsizetype>(0, pos - over);
        input.remove(from, pos - from);
        // Needed when the excess is greater than what lies before the cursor. With a limit of 3,
        // "abcde" and the cursor at 1, the cut above leaves "bcde", and this makes it "bcd".
        if (input.size() > limit)
            input.truncate(limit);
        // The cursor goes to where the cut was made, and never past the end of the shortened text.
        pos = int(std::min<qsizetype>(from, input.size()));
        // A single typed character over the limit is dropped without a notice, and so is whatever
        // code assigns.
        if (!FEdit->FSettingText && offered > 1) {
            // In the example above 4 were offered and the text was 2 over, so 2 were kept. It
            // stops at 0 when the text is over by more than was inserted.
            const qsizetype kept = std::max<qsizetype>(0, offered - over);
            const QString name = FEdit->TextLimitName();
            FEdit->FCutNotice =
                QStringLiteral("%1 admite %2 caracteres: se conservaron los %3 primeros de los %4 pegados.")
                    .arg(name.isEmpty() ? QStringLiteral("El campo") : QStringLiteral("«%1»").arg(name))
                    .arg(limit)
                    .arg(kept)
                    .arg(offered);
            // The call is queued, so the edit may be gone by the time it runs; the guarded pointer
            // then reads null. The notice is copied for the same reason, as the field may hold a
            // later one by then.
            QPointer<QLineEdit> line = FEdit->LineEdit();
            const QString notice = FEdit->FCutNotice;
            // After Qt has finished the change: the tip sits under the edit, and the focus stays.
            QMetaObject::invokeMethod(
                line,
                [line, notice] {
                    if (line)
                        QToolTip::showText(line->mapToGlobal(QPoint(0, line->height())), notice, line, QRect(), 10000);
                },
                Qt::QueuedConnection);
        }
        // The text is within the limit by now. Answering Invalid would make Qt refuse the whole
        // change instead of taking the shortened text.
        return Acceptable;
    }

private:
    TEdit* FEdit;
};

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner, new QLineEdit)
{
    UsePaintCache(Widget());
    SetTabStop(true);
    SetDefaultColor(clWindow, false);
    // Raises Qt's own limit to 32767, so that long input reaches the validator whole. Being called
    // from the constructor, it sees this class's TextLimit and not that of a derived edit.
    SetMaxLength(0);
    SetBounds(0, 0, 121, 21);
    LineEdit()->setValidator(new TLengthKeeper(this));
    // Qt validates before it emits textChanged, so during validation FShownText still holds the
    // text from before the change. It is brought up to date before Change runs, so a handler that
    // assigns the text again is compared with the right one.
    QObject::connect(LineEdit(), &QLineEdit::textChanged, LineEdit(), [this](const QString& t) {
        FShownText = t;
        Guard([this] { Change(); });
    });
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

QString TEdit::Text() const { return Widget() ? LineEdit()->text() : QString(); }

void TEdit::SetText(const QString& t)
{
    if (!Widget())
        return;
    // Tells the validator that this text comes from code: it is still cut to the limit, but the
    // user gets no notice.
    FSettingText = true;
    LineEdit()->setText(t);
    FSettingText = false;
    // A value wider than the edit shows its start, as one reads it; typing is another matter.
    if (!LineEdit()->hasFocus())
        LineEdit()->home(false);
}

// Runs for assigned text as well as typed, so the modified flag goes up after SetText too; code
// that loads a value has to clear it afterwards. The flag is set before OnChange, so a handler
// sees it.
void TEdit::Change()
{
    FModified = true;
    if (OnChange)
        OnChange(this);
}

void TEdit::SetMaxLength(int n)
{
    FMaxLength = std::max(0, n);
    if (Widget())
        LineEdit()->setMaxLength(32767);  // the limit is the validator's, which says what it cut
    // The validator acts only when the text changes, so text that is already too long for the new
    // limit is shortened here, without a notice.
    if (Widget() && TextLimit() > 0 && Text().size() > TextLimit()) {
        FSettingText = true;
        LineEdit()->setText(Text().left(TextLimit()));
        FSettingText = false;
    }
}

void TEdit::SetReadOnly(bool v)
{
    FReadOnly = v;
    ApplyReadOnly(v);
}

// Sets the widget alone and leaves FReadOnly as it was, so a derived edit can lock the widget for
// a while without losing what the property says.
void TEdit::ApplyReadOnly(bool v)
{
    if (Widget())
        LineEdit()->setReadOnly(v);
}

// Only whether the character is null matters to the widget: any other turns on Qt's password
// display, which draws its own mask.
void TEdit::SetPasswordChar(QChar c)
{
    FPasswordChar = c;
    if (Widget())
        LineEdit()->setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}

void TEdit::SetAlignment(TTextAlignment a)
{
    FAlignment = a;
    // Qt repaints the edit on every assignment, also of the alignment it already has.
    const Qt::Alignment align = QtAlign(a) | Qt::AlignVCenter;
    if (Widget() && LineEdit()->alignment() != align)
        LineEdit()->setAlignment(align);
}

void TEdit::SelectAll()
{
    if (Widget())
        LineEdit()->selectAll();
}

// With a selection this is its left end, wherever the cursor stands; without one it is the
// cursor's position.
int TEdit::SelStart() const
{
    if (!Widget())
        return 0;
    return LineEdit()->hasSelectedText() ? LineEdit()->selectionStart() : LineEdit()->cursorPosition();
}

// Moving the cursor drops the selection, so to select a range set the start first and the length
// after it: start 2 and length 3 select characters 2 to 4.
void TEdit::SetSelStart(int n)
{
    if (Widget())
        LineEdit()->setCursorPosition(n);
}

int TEdit::SelLength() const { return Widget() ? int(LineEdit()->selectedText().size()) : 0; }

void TEdit::SetSelLength(int n)
{
    if (Widget())
        LineEdit()->setSelection(SelStart(), n);
}

QString TEdit::SelText() const { return Widget() ? LineEdit()->selectedText() : QString(); }

void TEdit::DoEnter()
{
    // Entering by keyboard or from code selects everything. With the left button down the user is
    // clicking into the text, and the click should place the cursor.
    if (FAutoSelect && Widget() && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        LineEdit()->selectAll();
    TWinControl::DoEnter();
}

// Going home without marking drops the selection and scrolls back to the start, so an edit that is
// left shows the beginning of its value.
void TEdit::DoExit()
{
    TWinControl::DoExit();
    if (Widget())
        LineEdit()->home(false);
}

// ---- TButton ---------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner, new QPushButton)
{
    SetTabStop(true);
    SetMouseClicks(false);
    // In a dialog Qt would otherwise make a button the default one just because it has the focus;
    // here that is up to SetDefault.
    Button()->setAutoDefault(false);
    SetBounds(0, 0, 75, 25);
    // Click hangs on Qt's signal, which also comes from the keyboard. The button itself is the
    // connection's context, so the connection ends with it.
    QObject::connect(Button(), &QPushButton::clicked, Button(), [this] { Guard([this] { Click(); }); });
}

QPushButton* TButton::Button() const { return static_cast<QPushButton*>(Widget()); }

void TButton::SetDefault(bool v)
{
    FDefault = v;
    if (Widget())
        Button()->setDefault(v);
}

void TButton::TextChanged()
{
    if (Widget())
        Button()->setText(TControl::Text());
}

// A result of 0 leaves the form alone. The form has its result before the inherited Click runs, so
// whatever that sets on the form has the last word.
void TButton::Click()
{
    if (FModalResult != 0)
        if (TForm* f = ParentForm())
            f->SetModalResult(FModalResult);
    TWinControl::Click();
}

// ---- TCheckBox -------------------------------------------------------------------------------

namespace {

// The user's click goes to the control, which decides the new state.
class TCheckBoxWidget : public QCheckBox {
protected:
    // The whole control answers the mouse, caption or not, as the classic box does.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    // The base version is left uncalled on purpose: it would change the box by itself. Toggle
    // decides, and SetState then brings the widget in line, so a Toggle that refuses leaves the
    // box as it was.
    void nextCheckState() override
    {
        if (auto* c = dynamic_cast<TCheckBox*>(TControl::FromWidget(this)))
            Guard([c] { c->Toggle(); });
    }
};

}  // namespace

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner, new TCheckBoxWidget)
{
    UsePaintCache(Widget());
    SetTabStop(true);
    SetMouseClicks(false);
    SetBounds(0, 0, 97, 17);
}

QCheckBox* TCheckBox::CheckBox() const { return static_cast<QCheckBox*>(Widget()); }

void TCheckBox::SetState(TCheckBoxState s)
{
    // Stops an assignment of the current state from running Click again.
    if (s == FState)
        return;
    FState = s;
    if (Widget()) {
        // Keeps Qt's state signals from going out for a change that the control itself is making.
        QSignalBlocker block(CheckBox());
        CheckBox()->setCheckState(s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
        // Showing the grey state switches Qt's box to three states by itself; on leaving grey it
        // goes back to what AllowGrayed says.
        if (s != cbGrayed)
            CheckBox()->setTristate(FAllowGrayed);
    }
    // Runs last, so a handler finds both the field and the widget in the new state.
    Click();
}

// With grey allowed the round is unchecked, grey, checked, unchecked; without it, a grey state set
// from code still goes to checked.
void TCheckBox::Toggle()
{
    switch (FState) {
    case cbUnchecked: SetState(FAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
    }
}

void TCheckBox::TextChanged()
{
    if (Widget())
        CheckBox()->setText(TControl::Text());
}

// ---- TGroupBox -------------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner, new QGroupBox)
{
    UsePaintCache(Widget());
    SetAcceptsFocus(false);
    SetBounds(0, 0, 185, 105);
}

void TGroupBox::TextChanged()
{
    if (Widget())
        static_cast<QGroupBox*>(Widget())->setTitle(TControl::Text());
}

// ---- TRadioGroup -----------------------------------------------------------------------------

class TRadioGroupWidget : public QWidget {
public:
    // Looked up each time rather than stored; the event handlers below cope with a null answer.
    TRadioGroup* Group() const { return dynamic_cast<TRadioGroup*>(TControl::FromWidget(this)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        TRadioGroup* g = Group();
        if (!g)
            return;
        QStylePainter p(this);
        const int fh = fontMetrics().height();
        if (g->ShowFrame()) {
            QStyleOptionFrame frame;
            frame.initFrom(this);
            // The frame starts half a text line down, so its top edge runs through the middle of
            // the caption: with a font height of 16 it lies at 8.
            frame.rect = rect().adjusted(0, fh / 2, 0, 0);
            frame.lineWidth = 1;
            frame.features = QStyleOptionFrame::None;
            p.drawPrimitive(QStyle::PE_FrameGroupBox, frame);
        }
        const QString caption = g->Caption();
        if (g->ShowFrame() && !caption.isEmpty()) {
            const QRect tr(8, 0, fontMetrics().horizontalAdvance(caption) + 2, fh);
            // Wipes out the piece of frame line behind the caption before the text goes on top, so
            // this must come after the frame is drawn.
            p.fillRect(tr, palette().window());
            p.drawText(tr, Qt::AlignLeft | Qt::AlignTop, caption);
        }
        for (int i = 0; i < g->Items().Count(); ++i) {
            const QRect r = g->ItemRect(i);
            QStyleOptionButton opt;
            opt.initFrom(this);
            const int ind = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &opt, this);
            // The indicator is centred in its row: one of 13 in a row of 28 starts 7 below the
            // row's top.
            opt.rect = QRect(r.left(), r.top() + (r.height() - ind) / 2, ind, ind);
            // The option starts from the widget's state, so these bits are cleared before one of
            // On and Off is set. The focus is shown around the item's text and not on the
            // indicator.
            opt.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_HasFocus);
            opt.state |= (i == g->ItemIndex()) ? QStyle::State_On : QStyle::State_Off;
            p.drawPrimitive(QStyle::PE_IndicatorRadioButton, opt);
            const QRect text = r.adjusted(ind + 4, 0, 0, 0);
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, g->Items()[i]);
            // With nothing chosen the first item carries the focus mark, which is also the one
            // that Space or Down would choose.
            if (hasFocus() && (i == g->ItemIndex() || (g->ItemIndex() < 0 && i == 0))) {
                QStyleOptionFocusRect fr;
                fr.initFrom(this);
                fr.rect =
                    text.adjusted(-1, 0, 0, 0)
                        .intersected(QRect(text.topLeft(),
                                           QSize(fontMetrics().horizontalAdvance(g->Items()[i]) + 3, text.height())));
                p.drawPrimitive(QStyle::PE_FrameFocusRect, fr);
            }
        }
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FPressedItem = Group() ? Group()->ItemAt(e->position().toPoint()) : -1;
    }

    // A choice needs press and release on the same item, so sliding off before letting go cancels
    // it. The test for 0 or more matters: a press and a release that both miss are both -1 and
    // would otherwise match.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        TRadioGroup* g = Group();
        const int item = g && e->button() == Qt::LeftButton ? g->ItemAt(e->position().toPoint()) : -1;
        if (item >= 0 && item == FPressedItem)
            Guard([g, item] { g->UserChoose(item); });
        FPressedItem = -1;
    }

    // The arrows follow the order of the items and wrap round at both ends: with 3 items, Down
    // goes from 2 to 0 and Up from 0 to 2. Right and Left do the same and do not jump between
    // columns. Other keys, or an empty group, go to the base class.
    void keyPressEvent(QKeyEvent* e) override
    {
        TRadioGroup* g = Group();
        const int n = g ? g->Items().Count() : 0;
        if (n == 0) {
            QWidget::keyPressEvent(e);
            return;
        }
        const int cur = g->ItemIndex();
        int next = -1;
        switch (e->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right: next = cur < 0 ? 0 : (cur + 1) % n; break;
        case Qt::Key_Up:
        case Qt::Key_Left: next = cur <= 0 ? n - 1 : cur - 1; break;
        case Qt::Key_Space: next = cur < 0 ? 0 : cur; break;
        default: QWidget::keyPressEvent(e); return;
        }
        Guard([g, next] { g->UserChoose(next); });
    }

    void focusInEvent(QFocusEvent* e) override
    {
        QWidget::focusInEvent(e);
        // The focus mark is part of what paintEvent draws, so gaining or losing the focus needs a
        // repaint.
        update();
    }

    void focusOutEvent(QFocusEvent* e) override
    {
        QWidget::focusOutEvent(e);
        update();
    }

private:
    int FPressedItem = -1;
};

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner, new TRadioGroupWidget)
{
    UsePaintCache(Widget());
    SetTabStop(true);
    SetMouseClicks(false);
    SetBounds(0, 0, 185, 105);
    FItems.OnChange = [this] { ItemsChanged(); };
}

// The index is a position and does not follow its item when others are added or removed before it.
// If the list becomes too short for it, the choice is dropped without running ItemIndexChanged.
void TRadioGroup::ItemsChanged()
{
    if (FItemIndex >= FItems.Count())
        SetItemIndexSilently(-1);
    Invalidate();
}

void TRadioGroup::SetColumns(int n)
{
    // ItemRect divides by the number of columns, so it must not fall below 1.
    FColumns = std::clamp(n, 1, 16);
    Invalidate();
}

void TRadioGroup::TextChanged() { Invalidate(); }

void TRadioGroup::SetShowFrame(bool v)
{
    FShowFrame = v;
    // Applies the colour again, so that switching the frame back on undoes the fill that was
    // turned off without it.
    ApplyColor();
    Invalidate();
}

// Without a frame the group is transparent: the frame it lies on shows through between items.
void TRadioGroup::ApplyColor()
{
    // The inherited version goes first, so that turning the fill off below has the last word.
    TWinControl::ApplyColor();
    if (Widget() && !FShowFrame)
        Widget()->setAutoFillBackground(false);
}

// The classic arrangement: the items fill the columns top to bottom below the caption line.
QRect TRadioGroup::ItemRect(int i) const
{
    const int n = FItems.Count();
    if (i < 0 || i >= n || !Widget())
        return QRect();
    const int fh = Widget()->fontMetrics().height();
    // Rounds up, so 5 items in 2 columns give 3 to a column, and the last column may be shorter.
    // There is at least one item here, so this is never 0.
    const int perCol = (n + FColumns - 1) / FColumns;
    const int colWidth = (Width() - 10) / FColumns;
    // Without a frame the whole height holds the items, centred on it.
    const int reserved = FShowFrame ? fh + 5 : 0;
    // A group lower than its caption line gets rows of height 0; their rectangles are empty and
    // ItemAt finds nothing in them.
    const int avail = std::max(0, Height() - reserved);
    const int rowHeight = perCol > 0 ? avail / perCol : 0;
    // Half of the pixels left over by the division go above the first row, which centres the block
    // of items.
    const int topMargin = (FShowFrame ? fh + 1 : 0) + (perCol > 0 ? (avail % perCol) / 2 : 0);
    // For 5 items in 2 columns, a group of 185 by 105 and a font height of 16, columns are 87 wide
    // and rows 28 high from 17 down. Item 4 is in column 1, row 1, so it starts at 95, 45.
    return QRect((i / perCol) * colWidth + 8, (i % perCol) * rowHeight + topMargin, colWidth, rowHeight);
}

// Uses the same rectangles that paintEvent draws in, so a click finds what is seen there. Gives -1
// between or outside the items.
int TRadioGroup::ItemAt(const QPoint& p) const
{
    for (int i = 0; i < FItems.Count(); ++i)
        if (ItemRect(i).contains(p))
            return i;
    return -1;
}

void TRadioGroup::SetItemIndexSilently(int i)
{
    // Whatever lies outside the list counts as no choice, so the field holds -1 or a valid
    // position.
    const int index = (i < 0 || i >= FItems.Count()) ? -1 : i;
    // Every record shown sets the index again: an unchanged one needs no repaint.
    if (index == FItemIndex)
        return;
    FItemIndex = index;
    Invalidate();
}

void TRadioGroup::SetItemIndex(int i)
{
    const int before = FItemIndex;
    SetItemIndexSilently(i);
    // Compares what was stored and not what was asked for: setting 7 in a group of 3 with nothing
    // chosen stays at -1 and reports no change.
    if (FItemIndex != before)
        ItemIndexChanged(false);
}

void TRadioGroup::UserChoose(int i)
{
    if (i < 0 || i >= FItems.Count())
        return;
    // May refuse the choice; the index and the picture then stay as they were, since neither has
    // been touched yet.
    if (!CanModify())
        return;
    if (i == FItemIndex)
        return;
    SetItemIndexSilently(i);
    ItemIndexChanged(true);
}

// Both kinds of change run Click here; the flag is for derived groups that must tell a user's
// choice from an assignment.
void TRadioGroup::ItemIndexChanged(bool) { Click(); }

// ---- TComboBox -------------------------------------------------------------------------------

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner, new QComboBox)
{
    SetTabStop(true);
    SetMouseClicks(false);
    SetDefaultColor(clWindow, false);
    SetStyle(csDropDown);
    SetDropDownCount(8);
    SetBounds(0, 0, 145, 21);
    FItems.OnChange = [this] { ItemsChanged(); };
    QComboBox* cb = ComboBox();
    // Qt emits activated only for the user's picks, not when code sets the index.
    QObject::connect(cb, &QComboBox::activated, cb, [this](int) {
        Guard([this] {
            Click();
            if (OnChange)
                OnChange(this);
        });
    });
    QObject::connect(cb, &QComboBox::editTextChanged, cb, [this](const QString&) {
        if (FSyncing)
            return;
        // Setting a line edit's text from code clears its modified mark, so only typing passes
        // this test. A picked entry is reported by activated above and not a second time here. The
        // line edit exists only while the box is editable.
        Guard([this] {
            if (OnChange && ComboBox()->lineEdit() && ComboBox()->lineEdit()->isModified())
                OnChange(this);
        });
    });
}

QComboBox* TComboBox::ComboBox() const { return static_cast<QComboBox*>(Widget()); }

// Refills the widget from FItems. What was shown is read first, since clear wipes it; the choice
// is then kept by position, not by text.
void TComboBox::ItemsChanged()
{
    if (!Widget())
        return;
    FSyncing = true;
    const QString text = ComboBox()->currentText();
    const int index = ComboBox()->currentIndex();
    {
        QSignalBlocker block(ComboBox());
        ComboBox()->clear();
        ComboBox()->addItems(FItems.ToStringList());
        // Qt makes the first entry added to an empty box the current one, so the index is set
        // again even when nothing was chosen.
        ComboBox()->setCurrentIndex(index < FItems.Count() ? index : -1);
        // Text that was typed and belongs to no entry would be lost in the refill, so it is put
        // back.
        if (FStyle == csDropDown && ComboBox()->currentIndex() < 0)
            ComboBox()->setEditText(text);
    }
    FSyncing = false;
}

int TComboBox::ItemIndex() const { return Widget() ? ComboBox()->currentIndex() : -1; }

void TComboBox::SetItemIndex(int i)
{
    if (!Widget())
        return;
    FSyncing = true;
    {
        // An assignment from code is not reported: OnChange stands for what the user does.
        QSignalBlocker block(ComboBox());
        ComboBox()->setCurrentIndex(i < 0 || i >= FItems.Count() ? -1 : i);
        if (i < 0 && FStyle == csDropDown)
            ComboBox()->setEditText(QString());
    }
    FSyncing = false;
}

QString TComboBox::Text() const { return Widget() ? ComboBox()->currentText() : QString(); }

void TComboBox::SetText(const QString& t)
{
    if (!Widget())
        return;
    FSyncing = true;
    {
        QSignalBlocker block(ComboBox());
        const int i = FItems.IndexOf(t);
        // A box that cannot be edited shows nothing but its entries, so its text is set by
        // choosing the entry found for it.
        if (FStyle == csDropDownList)
            ComboBox()->setCurrentIndex(i);
        else
            ComboBox()->setEditText(t);
    }
    FSyncing = false;
}

void TComboBox::SetStyle(TComboBoxStyle s)
{
    FStyle = s;
    if (Widget()) {
        // This creates or removes the line edit inside the box, so a pointer to it must not be
        // kept across a change of style.
        ComboBox()->setEditable(s == csDropDown);
        UpdateFocusPolicy();
    }
}

void TComboBox::SetDropDownCount(int n)
{
    FDropDownCount = std::max(1, n);
    if (Widget())
        ComboBox()->setMaxVisibleItems(FDropDownCount);
}
