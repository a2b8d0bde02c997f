// The stored component layout of the lookup dialog: components, positions, captions and settings.
#include "lookup/DLLUFORM.h"
#include "platform/ui/Layout.h"
#include "suite/Marca.h"
#include "suite/KGrid.h"
#include "suite/KNavegador.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "suite/KsCmbCodigo.h"
#include "suite/SClientDataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include <QPainter>

namespace {

// The fixed 60 by 13 box suits the plain captions over the inputs; the two version labels need
// their own font and size, so CreateComponents builds those directly.
TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char* name, const QString& caption, int l, int t)
{
    return NewLabel(owner, parent, name, caption, l, t, 60, 13);
}

// Left edge, width and height are fixed so the buttons line up in one column of Panel2; callers
// choose only the top.
TBitBtn* MakeButton(TComponent* owner, TWinControl* parent, const char* name, const QString& caption, int top,
                    const QPixmap& glyph)
{
    auto* b = NewControl<TBitBtn>(owner, parent, name, 26, top, 92, 29);
    b->SetCaption(caption);
    b->SetGlyph(glyph);
    // TwoStateGlyph puts two states in one pixmap, so the count has to be 2 or the button would
    // treat both as a single picture.
    b->SetNumGlyphs(2);
    b->SetTabStop(true);
    return b;
}

// The strokes are drawn in the ink TwoStateGlyph passes in, not in a colour chosen here, so one
// drawing serves both states. Coordinates lie in a 16 by 16 cell.
QPixmap CheckGlyph()
{
    return TKPField::TwoStateGlyph([](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    });
}

// Both diagonals run from 4 to 12 and so cross at (8, 8), the centre of the cell; half the 2.5 pen
// still leaves 2.75 clear at each edge.
QPixmap CrossGlyph()
{
    return TKPField::TwoStateGlyph([](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
}

// Text rather than strokes: drawText takes its colour from the pen, and Qt substitutes another
// font where the named one is absent.
QPixmap HelpGlyph()
{
    return TKPField::TwoStateGlyph([](QPainter& p, const QColor& ink) {
        p.setPen(ink);
        QFont f(QStringLiteral("DejaVu Sans"), 11, QFont::Bold);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    });
}

}  // namespace

// Order matters here: the dataset exists before the data source, and the data source before the
// navigator and grid that attach to it. The dialog owns each component, which is why the handlers
// may capture this.
void TCaptura::CreateComponents()
{
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    SetPosition(poScreenCenter);
    SetColor(clBtnFace);
    Font().SetName(QStringLiteral("MS Sans Serif"));
    Font().SetSize(8);
    // The button column ends at 565 + 145 = 710 and the navigator at 378 + 28 = 406, so both just
    // fit in 721 by 409.
    SetClientWidth(721);
    SetClientHeight(409);
    OnShow = [this](TComponent* s) { FormShow(s); };

    // Only fixed settings are given here. The connection and the SQL differ for each lookup and
    // come in through EjecutarCaptura, so nothing is opened yet.
    CdsTmp = new SClientDataSet(this);
    CdsTmp->SetName(QStringLiteral("CdsTmp"));
    CdsTmp->ProviderName = QStringLiteral("DtsPTemporal");
    CdsTmp->StoreDefs = true;
    CdsTmp->Company = 0;
    CdsTmp->SAuditFields = false;
    CdsTmp->AfterOpen = [this](TDataSet* ds) { CdsTmpAfterOpen(ds); };

    Datos1 = new TDataSource(this);
    Datos1->SetName(QStringLiteral("Datos1"));
    Datos1->SetDataSet(CdsTmp);
    // Hooked after the dataset is attached, so a notice raised by attaching cannot reach the
    // handler while the controls below are still null.
    Datos1->OnDataChange = [this](TDataSource* s, TField* f) { Datos1DataChange(s, f); };

    // Buttons first in tab order, then the branding, then the search row, navigator and grid.
    Panel2 = NewControl<TPanel>(this, this, "Panel2", 565, 50, 145, 148);
    Panel2->SetCaption(QString());
    Panel2->SetBevelOuter(bvLowered);
    Panel2->SetTabOrder(0);
    BitBtnAceptar = MakeButton(this, Panel2, "BitBtnAceptar", QStringLiteral("Aceptar"), 13, CheckGlyph());
    BitBtnAceptar->SetDefault(true);
    // Accepting needs both the modal result and the click handler; Cancelar sets only its result
    // and hands nothing back.
    BitBtnAceptar->SetModalResult(mrOk);
    BitBtnAceptar->OnClick = [this](TComponent* s) { BitBtnAceptarClick(s); };
    BitBtn2 = MakeButton(this, Panel2, "BitBtn2", QStringLiteral("Cancelar"), 44, CrossGlyph());
    BitBtn2->SetCancel(true);
    BitBtn2->SetModalResult(mrCancel);
    // Not a TBitBtn, so MakeButton cannot create it, but it repeats the same left edge and size.
    // Its top of 76 fills the slot between Cancelar, which ends at 44 + 29 = 73, and Ayuda at 107.
    KSDBQbe1 = NewControl<TKSDBQbe>(this, Panel2, "KSDBQbe1", 26, 76, 92, 29);
    KSDBQbe1->SetCaption(QStringLiteral("Query     "));
    KSDBQbe1->SetHint(QStringLiteral("Query By Example"));
    KSDBQbe1->SetShowHint(true);
    KSDBQbe1->PermiteFiltro = false;
    KSDBQbe1->Refrescar = true;
    KSDBQbe1->SQLUpperCase = true;
    KSDBQbe1->SetTabStop(true);
    BitBtn3 = MakeButton(this, Panel2, "BitBtn3", QStringLiteral("Ayuda"), 107, HelpGlyph());

    // Shares Panel2's left edge and width and starts one pixel below it: 50 + 148 + 1 = 199.
    sistemas = NewControl<TPanel>(this, this, "sistemas", 565, 199, 145, 117);
    sistemas->SetCaption(QString());
    sistemas->SetBevelOuter(bvLowered);
    sistemas->SetTabOrder(1);
    ImgTeruvo = NewControl<TImage>(this, sistemas, "ImgTeruvo", 11, 8, 122, 61);
    ImgTeruvo->SetPicture(LogoTeruvo());
    ImgTeruvo->SetStretch(true);
    ImgTeruvo->SetHint(QStringLiteral("Acerca de Teruvo"));
    ImgTeruvo->SetShowHint(true);
    LblVersion = NewControl<TLabel>(this, sistemas, "LblVersion", 2, 74, 141, 13);
    // With automatic sizing the label would shrink to its text and centring would have no effect;
    // the fixed 141 keeps it centred whatever caption it gets.
    LblVersion->SetAutoSize(false);
    LblVersion->SetAlignment(taCentre);
    LblVersion->SetParentFont(false);
    LblVersion->Font().SetName(QStringLiteral("Arial"));
    LblVersion->Font().SetSize(7);
    LblVersion->Font().SetColor(clNavy);
    LblNmVersion = NewControl<TLabel>(this, sistemas, "LblNmVersion", 44, 94, 60, 13);
    LblNmVersion->SetParentFont(false);
    LblNmVersion->Font().SetName(QStringLiteral("Arial"));
    LblNmVersion->Font().SetSize(7);
    LblNmVersion->Font().SetStyle(fsBold | fsItalic);
    LblNmVersion->Font().SetColor(clNavy);
    LblNmVersion->SetCaption(QStringLiteral("by Mirabel"));

    Label3 = MakeLabel(this, this, "Label3", QStringLiteral("Campo"), 13, 7);
    // The search row is laid edge to edge: 13 + 190 = 203 starts the incremental box, which ends
    // at 559; the value box runs from 560 to 681, where the button begins. Widening one means
    // moving those to its right.
    CmbCampos = NewControl<TKsCmbCodigo>(this, this, "CmbCampos", 13, 23, 190, 21);
    CmbCampos->DropDownCount = 15;
    CmbCampos->SetTabOrder(2);
    CmbCampos->OnClick = [this](TComponent* s) { CmbCamposClick(s); };
    Label4 = MakeLabel(this, this, "Label4", QStringLiteral("Busqueda Incremental"), 203, 7);
    edtBusqueda = NewControl<TEdit>(this, this, "edtBusqueda", 203, 23, 356, 21);
    edtBusqueda->SetTabOrder(3);
    // The key travels by reference through the lambda, so the handler can alter or swallow it; a
    // copy would lose that.
    edtBusqueda->OnKeyPress = [this](TComponent* s, QChar& k) { edtBusquedaKeyPress(s, k); };
    edtBusqueda->OnChange = [this](TComponent* s) { edtBusquedaChange(s); };
    edtBusqueda->OnKeyDown = [this](TComponent* s, int& k, TShiftState sh) { edtBusquedaKeyDown(s, k, sh); };
    Label5 = MakeLabel(this, this, "Label5", QStringLiteral("Busqueda por Valor"), 560, 7);
    edtValor = NewControl<TEdit>(this, this, "edtValor", 560, 23, 121, 21);
    edtValor->SetTabOrder(4);
    // Each label names the input under it, for the keyboard and for screen readers.
    Label3->SetFocusControl(CmbCampos);
    Label4->SetFocusControl(edtBusqueda);
    Label5->SetFocusControl(edtValor);
    SpeedButton1 = NewControl<TSpeedButton>(this, this, "SpeedButton1", 681, 19, 28, 28);
    SpeedButton1->SetFlat(true);
    SpeedButton1->SetGlyph(TKPField::MagnifierGlyph());
    SpeedButton1->SetNumGlyphs(2);
    SpeedButton1->SetCaption(QString());
    SpeedButton1->OnClick = [this](TComponent* s) { SpeedButton1Click(s); };

    KNavegador1 = NewControl<TKNavegador>(this, this, "KNavegador1", 291, 378, 268, 28);
    KNavegador1->SetDataSource(Datos1);
    // Each button is one bit of the mask. Only the four moves are set, in keeping with a grid that
    // is read-only.
    KNavegador1->VisibleButtons = (1 << nbFirst) | (1 << nbPrior) | (1 << nbNext) | (1 << nbLast);
    KNavegador1->Flat = true;
    // Called once the visible buttons and the flat style are set, so that it works from their
    // final values.
    KNavegador1->ApplySettings();
    KNavegador1->SetTabOrder(5);

    DBGrid1 = NewControl<TTeruvoDBgrid>(this, this, "DBGrid1", 13, 50, 546, 327);
    // Same data source as the navigator, so a move in either one shows in the other and reaches
    // Datos1DataChange.
    DBGrid1->SetDataSource(Datos1);
    DBGrid1->ReadOnly = true;
    DBGrid1->DefaultDrawing = false;
    DBGrid1->ColorFilaA = clWhite;
    DBGrid1->ColorFilaB = clInfoBk;
    DBGrid1->ColorFoco = clHighlight;
    DBGrid1->SetTabOrder(6);
    DBGrid1->OnDblClick = [this](TComponent* s) { DBGrid1DblClick(s); };
}
