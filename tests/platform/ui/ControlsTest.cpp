// Tests of the controls over Qt widgets.
#include "fixtures/UiTestUtil.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include <QImage>
#include <QAction>
#include <QMenuBar>
#include <QPainter>

namespace {

// A small record form in the classic look: bevelled panels, a group box with codes, a radio
// group on its edge, a check box, a speed button, a bit button pair, a scroll box and a menu.
struct SampleForm {
    // Members are initialised in declaration order, and each control below takes Form.get() as its
    // owner, so the form has to stay first. The struct deletes none of the raw pointers itself;
    // their lifetime is left to that owner.
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TMainMenu* Menu = new TMainMenu(Form.get());
    TMenuItem* Archivo = new TMenuItem(Form.get());
    TMenuItem* Imprimir = new TMenuItem(Form.get());
    TScrollBox* Scroll = new TScrollBox(Form.get());
    TPanel* Outer = new TPanel(Form.get());
    TPanel* Inner = new TPanel(Form.get());
    TLabel* Label = new TLabel(Form.get());
    TEdit* Code = new TEdit(Form.get());
    TEdit* Name = new TEdit(Form.get());
    TSpeedButton* Lupa = new TSpeedButton(Form.get());
    TGroupBox* Group = new TGroupBox(Form.get());
    TRadioGroup* Radio = new TRadioGroup(Form.get());
    TCheckBox* Check = new TCheckBox(Form.get());
    TBitBtn* Ok = new TBitBtn(Form.get());
    TBitBtn* Cancel = new TBitBtn(Form.get());

    SampleForm()
    {
        Form->SetCaption(QStringLiteral("Parámetros de prueba"));
        Form->SetClientWidth(420);
        Form->SetClientHeight(260);
        Archivo->SetCaption(QStringLiteral("&Archivo"));
        Imprimir->SetCaption(QStringLiteral("&Imprimir"));
        Menu->Items()->Add(Archivo);
        Archivo->Add(Imprimir);
        Form->SetMenu(Menu);

        Scroll->SetParent(Form.get());
        Scroll->SetBounds(0, 0, 420, 200);
        Outer->SetParent(Scroll);
        Outer->SetBounds(8, 7, 225, 73);
        // Only the inner bevel is set here. The outer one keeps its default, which the look test
        // expects to be raised, so ring 0 is raised and ring 1 is lowered.
        Outer->SetBevelInner(bvLowered);
        Inner->SetParent(Outer);
        // Leaves a margin of 8 pixels inside the outer panel on all sides: 8 + 209 + 8 = 225 and 8
        // + 57 + 8 = 73. The look test samples the plain face colour in that margin.
        Inner->SetBounds(8, 8, 209, 57);
        Inner->SetBevelOuter(bvNone);
        Inner->SetBevelInner(bvLowered);
        Label->SetParent(Inner);
        Label->SetBounds(9, 8, 0, 14);
        Label->SetCaption(QStringLiteral("Grupo de Nómina"));
        Code->SetParent(Inner);
        Code->SetBounds(9, 24, 41, 22);
        Code->SetText(QStringLiteral("12"));
        Name->SetParent(Inner);
        Name->SetBounds(50, 24, 120, 22);
        Name->SetText(QStringLiteral("Administración"));
        Name->SetReadOnly(true);
        Name->SetTabStop(false);
        Name->SetColor(RGB(233, 233, 233));
        Lupa->SetParent(Inner);
        Lupa->SetBounds(172, 22, 25, 24);
        Lupa->SetFlat(true);
        Lupa->SetHint(QStringLiteral("Lupa de Ayuda"));
        Lupa->SetShowHint(true);
        // Two 16x16 pictures side by side, matching SetNumGlyphs(2) below. The grey ellipse is the
        // blue one moved by 16 pixels, from x 2 to x 18.
        QPixmap glyph(32, 16);
        glyph.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the button, as
            // painting must be finished by then.
            QPainter p(&glyph);
            p.setPen(QPen(Qt::darkBlue, 2));
            p.drawEllipse(2, 2, 8, 8);
            p.drawLine(9, 9, 14, 14);
            p.setPen(QPen(Qt::gray, 2));
            p.drawEllipse(18, 2, 8, 8);
        }
        Lupa->SetGlyph(glyph);
        Lupa->SetNumGlyphs(2);

        Group->SetParent(Scroll);
        Group->SetBounds(8, 96, 400, 90);
        Group->SetCaption(QStringLiteral("  Valida Sitio de Residencia del Empleado?  "));
        Radio->SetParent(Scroll);
        // Covers y 89 to 120, across the top of the group box at y 96. It is a sibling of the
        // group box and gets its parent later, so it is stacked above it.
        Radio->SetBounds(231, 89, 146, 31);
        Radio->Items().SetStrings({QStringLiteral("N/A"), QStringLiteral("Sí"), QStringLiteral("No")});
        Radio->SetColumns(3);
        Radio->SetItemIndex(1);
        Check->SetParent(Group);
        Check->SetBounds(16, 40, 120, 17);
        Check->SetCaption(QStringLiteral("Valida novedad"));
        Check->SetChecked(true);

        Ok->SetParent(Form.get());
        // The kind alone has to supply the caption, the default flag and the modal result; the
        // fixture sets none of them, and the look test checks them.
        Ok->SetKind(bkOK);
        Ok->SetBounds(236, 216, 85, 29);
        Cancel->SetParent(Form.get());
        Cancel->SetKind(bkCancel);
        Cancel->SetBounds(326, 216, 85, 29);
    }
};

// Takes a point in the control's own coordinates and maps it to the top-level window, because the
// image is a grab of the whole form, menu included. The mapped point is used as an image pixel
// without scaling, so it presumes a device pixel ratio of 1.
QColor PixelOf(const QImage& img, TControl* c, int x, int y)
{
    const QPoint at = c->Widget()->mapTo(c->Widget()->window(), QPoint(x, y));
    return img.pixelColor(at);
}

}  // namespace

TEST(Controls, SampleFormLooksClassic)
{
    SampleForm f;
    ASSERT_TRUE(ShowActive(f.Form.get()));
    const QImage img = f.Form->Widget()->grab().toImage();
    ASSERT_FALSE(img.isNull());
    // Leaves the picture on disk to be looked at; no check depends on the file.
    img.save(QStringLiteral("/tmp/ui-sample-form.png"));

    const QColor highlight = ColorToQColor(clBtnHighlight), shadow = ColorToQColor(clBtnShadow);
    // The outer panel: raised outside, lowered inside.
    EXPECT_EQ(PixelOf(img, f.Outer, 0, 0), highlight);
    // Pixel indexes end at size - 1, so for the 225x73 panel this is (224, 72). The second ring's
    // far corner below is (223, 71).
    EXPECT_EQ(PixelOf(img, f.Outer, f.Outer->Width() - 1, f.Outer->Height() - 1), shadow);
    EXPECT_EQ(PixelOf(img, f.Outer, 1, 1), shadow);
    EXPECT_EQ(PixelOf(img, f.Outer, f.Outer->Width() - 2, f.Outer->Height() - 2), highlight);
    // (4, 4) lies past both bevel rings and before the inner panel, which starts at 8.
    EXPECT_EQ(PixelOf(img, f.Outer, 4, 4), ColorToQColor(clBtnFace));
    // The inner panel has no outer bevel: its first ring is the lowered one.
    EXPECT_EQ(PixelOf(img, f.Inner, 0, 0), shadow);
    EXPECT_EQ(f.Name->Widget()->palette().color(QPalette::Base), QColor(233, 233, 233));
    // Without a tab stop the edit still takes the focus by mouse, whereas the speed button never
    // takes it.
    EXPECT_EQ(f.Name->Widget()->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(f.Lupa->Widget()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(f.Lupa->Widget()->toolTip(), QStringLiteral("Lupa de Ayuda"));
    // The menu sits above the client area, which keeps its full size.
    EXPECT_EQ(f.Form->ClientHeight(), 260);
    EXPECT_GT(f.Form->Widget()->height(), 260);
    EXPECT_TRUE(f.Ok->Default());
    EXPECT_EQ(f.Ok->ModalResult(), mrOk);
    EXPECT_EQ(f.Cancel->Caption(), QStringLiteral("Cancelar"));
}

TEST(Controls, MenuItemsClickAndComponentsFollowTheirOwner)
{
    SampleForm f;
    int printed = 0;
    f.Imprimir->OnClick = [&](TComponent*) { ++printed; };
    // Triggering the action runs the handler without opening the menu or showing the form.
    f.Imprimir->Action()->trigger();
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(f.Form->FindComponent(QStringLiteral("nothing")), nullptr);
    f.Code->SetName(QStringLiteral("DBECodGrun"));
    // The lookup has to ignore case, as the name was set with capitals.
    EXPECT_EQ(f.Form->FindComponent(QStringLiteral("dbecodgrun")), f.Code);

    // Destroying a container takes the widgets of its children; the children stay valid objects.
    QPointer<QWidget> codeWidget = f.Code->Widget();
    // Code's parent is Inner but its owner is the form, so it outlives this delete. The QPointer
    // turns null when the widget is destroyed, which lets the test check that without touching
    // freed memory. f.Inner dangles from here on.
    delete f.Inner;
    EXPECT_TRUE(codeWidget.isNull());
    EXPECT_EQ(f.Code->Parent(), nullptr);
    f.Code->SetText(QStringLiteral("sin ventana"));  // no crash on a control whose widget went
    delete f.Code;
}

TEST(Controls, AlignedChildrenShareTheClientArea)
{
    TForm form;
    form.SetClientWidth(300);
    form.SetClientHeight(200);
    auto* top = new TPanel(&form);
    auto* bottom = new TPanel(&form);
    auto* client = new TPanel(&form);
    for (TPanel* p : {top, bottom, client})
        p->SetParent(&form);
    // The height is set before the alignment because alTop keeps it and takes only the width from
    // the form; the same goes for the bottom panel.
    top->SetHeight(30);
    top->SetAlign(alTop);
    bottom->SetHeight(20);
    bottom->SetAlign(alBottom);
    client->SetAlign(alClient);
    // The client panel gets what the other two leave: it starts at 30 and is 200 - 30 - 20 = 150
    // high.
    EXPECT_EQ(client->Top(), 30);
    EXPECT_EQ(client->Height(), 150);
    // A resize alone has to realign the children; SetAlign is not called again.
    form.SetClientWidth(500);
    EXPECT_EQ(top->Width(), 500);
    EXPECT_EQ(client->Width(), 500);
}
