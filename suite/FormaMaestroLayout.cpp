// The stored component layout of the master form: components, positions, captions and settings.
#include "suite/FormaMaestro.h"
#include "platform/ui/Layout.h"
#include "suite/Marca.h"
#include "suite/Empresas.h"
#include "suite/KDatasetLog.h"
#include "suite/KGrid.h"
#include "suite/KNavegador.h"
#include "suite/KNotas.h"
#include "suite/KSDBQbe.h"
#include "suite/KsCmbCodigo.h"

namespace {

// Builds the master form's component tree in code: CreateComponents makes the menu, the data
// components and the nested panels, then ends by calling CreateCommands, which adds the record
// commands and their keys. The order of creation matters: a control needs its parent already made,
// and CreateCommands works on the main menu, the navigator, DBQbe1, spbQuitarConsulta and
// Imprimir3. The navigator, the grid and the audit edits share dtsFrm, so they follow whatever
// dataset is set on it. No dataset and no event handler is attached here.
TPanel* MakePanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align, int size, TBevelCut outer,
                  TBevelCut inner)
{
    // The one size serves as width and height: a top or bottom panel keeps it as its height, a
    // left one as its width, and the alignment stretches the other side.
    auto* p = NewControl<TPanel>(owner, parent, name, 0, 0, size, size);
    p->SetCaption(QString());
    p->SetBevelOuter(outer);
    p->SetBevelInner(inner);
    p->SetAlign(align);
    return p;
}

TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char* name, const QString& caption, int l, int t)
{
    return NewLabel(owner, parent, name, caption, l, t, 60, 14);
}

}  // namespace

void TfrmFormaMaestro::CreateComponents()
{
    // Component names must be unique within an owner, and one owner may hold several of these
    // forms, so the name is worked out against Owner() instead of being fixed.
    SetName(UniqueName(Owner(), QStringLiteral("frmFormaMaestro")));
    SetCaption(QStringLiteral("GESTIÓN ADMON. REC. HUMANOS"));
    SetClientWidth(712);
    SetClientHeight(550);
    SetColor(clBtnFace);

    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName(QStringLiteral("MainMenu1"));
    Archivo1 = new TMenuItem(this);
    Archivo1->SetName(QStringLiteral("Archivo1"));
    Archivo1->SetCaption(QStringLiteral("&Archivo"));
    MainMenu1->Items()->Add(Archivo1);
    // Takes the member by reference, so one call creates the item and stores it. The order of the
    // calls below is the order of the File menu.
    auto item = [this](TMenuItem*& m, const char* name, const QString& caption) {
        m = new TMenuItem(this);
        m->SetName(QString::fromLatin1(name));
        m->SetCaption(caption);
        Archivo1->Add(m);
    };
    item(Imprimir3, "Imprimir3", QStringLiteral("&Vista preliminar"));
    item(PrepararPgina1, "PrepararPgina1", QStringLiteral("&Configurar impresora..."));
    item(Imprimir1, "Imprimir1", QStringLiteral("&Imprimir"));
    // A caption of a single dash makes the item a separator line.
    item(N1, "N1", QStringLiteral("-"));
    item(Salir1, "Salir1", QStringLiteral("&Salir"));
    SetMenu(MainMenu1);

    // The data components come before the visual ones because the navigator, the grid and the
    // audit edits are bound to dtsFrm as they are made.
    dtsFrm = new TDataSource(this);
    dtsFrm->SetName(QStringLiteral("dtsFrm"));
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->SetName(QStringLiteral("DCOMCnction"));
    CdsGnEmpre = new SClientDataSet(this);
    CdsGnEmpre->SetName(QStringLiteral("CdsGnEmpre"));
    PrepararEmpresas(CdsGnEmpre, DCOMCnction);
    KDtstLgFrm = new TKDatasetLog(this);
    KDtstLgFrm->SetName(QStringLiteral("KDtstLgFrm"));

    // Top band: commands on the left, the suite's mark on the right.
    GridPanel1 = MakePanel(this, this, "GridPanel1", alTop, 65, bvNone, bvNone);
    GridPanel1->SetWidth(712);
    PnlMenu = MakePanel(this, GridPanel1, "PnlMenu", alLeft, 525, bvRaised, bvLowered);
    PnlMenu->SetWidth(525);
    // The upper row leaves 4 pixels between controls: the navigator spans 6 to 256, DBQbe1 260 to
    // 330, the notes 334 to 360, the preview 364 to 436 and the report button 440 to 516, inside
    // the panel's 525. Widening one means moving those to its right.
    KNvgdrFrm = NewControl<TKNavegador>(this, PnlMenu, "KNvgdrFrm", 6, 5, 250, 26);
    KNvgdrFrm->SetDataSource(dtsFrm);
    KNvgdrFrm->Flat = true;
    DBQbe1 = NewControl<TKSDBQbe>(this, PnlMenu, "DBQbe1", 260, 5, 70, 26);
    NotasTeruvo = NewControl<TKNotas>(this, PnlMenu, "NotasTeruvo", 334, 5, 26, 26);
    NotasTeruvo->SetHint(QStringLiteral("Notas del registro"));
    NotasTeruvo->SetShowHint(true);
    spbPreview = NewControl<TSpeedButton>(this, PnlMenu, "spbPreview", 364, 5, 72, 26);
    spbPreview->SetCaption(QStringLiteral("Vista"));
    spbPreview->SetHint(QStringLiteral("Vista preliminar del reporte"));
    spbPreview->SetShowHint(true);
    spbReporte = NewControl<TSpeedButton>(this, PnlMenu, "spbReporte", 440, 5, 76, 26);
    spbReporte->SetCaption(QStringLiteral("Imprimir"));
    spbReporte->SetHint(QStringLiteral("Imprimir el reporte"));
    spbReporte->SetShowHint(true);
    spbTabla = NewControl<TSpeedButton>(this, PnlMenu, "spbTabla", 6, 35, 70, 24);
    spbTabla->SetCaption(QStringLiteral("Tabla"));
    // The same nonzero group index makes spbTabla and spbRegistro exclusive: pressing one releases
    // the other. spbTabla starts down to agree with ScBFrm, which starts hidden.
    spbTabla->SetGroupIndex(1);
    spbTabla->SetDown(true);
    spbRegistro = NewControl<TSpeedButton>(this, PnlMenu, "spbRegistro", 78, 35, 70, 24);
    spbRegistro->SetCaption(QStringLiteral("Registro"));
    spbRegistro->SetGroupIndex(1);
    LblEmpresa = MakeLabel(this, PnlMenu, "LblEmpresa", QStringLiteral("Empresa"), 160, 40);
    cmbEmpresa = NewControl<TKsCmbCodigo>(this, PnlMenu, "cmbEmpresa", 212, 36, 304, 22);
    cmbEmpresa->SetSoloLista(true);
    LblEmpresa->SetFocusControl(cmbEmpresa);
    PnlTeruvo = MakePanel(this, GridPanel1, "PnlTeruvo", alClient, 186, bvRaised, bvLowered);
    // 526 plus the width of 186 gives 712, the form's client width.
    PnlTeruvo->SetLeft(526);
    ImgTeruvo = NewControl<TImage>(this, PnlTeruvo, "ImgTeruvo", 30, 2, 122, 61);
    ImgTeruvo->SetPicture(LogoTeruvo());
    ImgTeruvo->SetCenter(true);
    ImgTeruvo->SetHint(QStringLiteral("Acerca de Teruvo"));
    // No label is created for this member; null keeps it from holding an indeterminate pointer,
    // and code that uses it has to test for that.
    LblTeruvo = nullptr;

    // Main panel: the grid and the record area share it; audit and status below.
    PnlFrmPrncpal = MakePanel(this, this, "PnlFrmPrncpal", alClient, 485, bvNone, bvNone);
    Panel2 = MakePanel(this, PnlFrmPrncpal, "Panel2", alClient, 710, bvRaised, bvLowered);
    Panel2->SetBorderWidth(1);
    PnlStatus = MakePanel(this, Panel2, "PnlStatus", alBottom, 20, bvLowered, bvNone);
    PnlStatus->SetAlignment(taLeft);
    LblEstado = MakeLabel(this, PnlStatus, "LblEstado", QString(), 8, 3);
    LblPosicion = MakeLabel(this, PnlStatus, "LblPosicion", QString(), 480, 3);
    LblFiltro = MakeLabel(this, PnlStatus, "LblFiltro", QString(), 130, 3);
    spbQuitarConsulta = NewControl<TSpeedButton>(this, PnlStatus, "spbQuitarConsulta", 590, 1, 110, 18);
    spbQuitarConsulta->SetCaption(QStringLiteral("Quitar consulta"));
    spbQuitarConsulta->SetHint(QStringLiteral("Volver a todos los registros"));
    spbQuitarConsulta->SetShowHint(true);
    // Hidden at first, just as QuitarConsulta1 starts disabled: a new form has no query to drop.
    spbQuitarConsulta->SetVisible(false);
    pnlAuditor = MakePanel(this, Panel2, "pnlAuditor", alBottom, 28, bvRaised, bvLowered);
    LblUsuario = MakeLabel(this, pnlAuditor, "LblUsuario", QStringLiteral("Usuario"), 8, 7);
    DBEUsuario = NewControl<TDBEdit>(this, pnlAuditor, "DBEUsuario", 56, 3, 90, 22);
    LblFecha = MakeLabel(this, pnlAuditor, "LblFecha", QStringLiteral("Fecha"), 160, 7);
    DBEFecha = NewControl<TDBEdit>(this, pnlAuditor, "DBEFecha", 200, 3, 150, 22);
    LblEstadoReg = MakeLabel(this, pnlAuditor, "LblEstadoReg", QStringLiteral("Estado"), 366, 7);
    DBEEstado = NewControl<TDBEdit>(this, pnlAuditor, "DBEEstado", 412, 3, 30, 22);
    // These edits only display the audit stamp, so they are read-only, greyed and skipped by the
    // Tab key. Only the first pair spells out its type; the element type of the list is deduced
    // from it.
    for (auto [edit, field] : {std::pair{DBEUsuario, "ACT_USUA"}, {DBEFecha, "ACT_HORA"}, {DBEEstado, "ACT_ESTA"}}) {
        edit->SetDataSource(dtsFrm);
        edit->SetDataField(QString::fromLatin1(field));
        edit->SetReadOnly(true);
        edit->SetTabStop(false);
        edit->SetColor(RGB(233, 233, 233));
    }
    PnlGrdFrm = MakePanel(this, Panel2, "PnlGrdFrm", alClient, 706, bvNone, bvNone);
    DBGFrm = NewControl<TTeruvoDBgrid>(this, PnlGrdFrm, "DBGFrm", 0, 0, 694, 400);
    DBGFrm->SetAlign(alClient);
    DBGFrm->SetDataSource(dtsFrm);
    DBGFrm->TitleClickSorts = true;
    // Has the same parent and the same alClient alignment as PnlGrdFrm, so both fill the same
    // space and visibility decides which one the clerk sees.
    ScBFrm = NewControl<TAreaRegistro>(this, Panel2, "ScBFrm", 0, 0, 694, 400);
    ScBFrm->SetAlign(alClient);
    ScBFrm->SetVisible(false);

    CreateCommands();
}

// The record menu and the keys of every command, shown in the menus and the buttons' tooltips.
void TfrmFormaMaestro::CreateCommands()
{
    using K = QKeySequence;
    Registro1 = new TMenuItem(this);
    Registro1->SetName(QStringLiteral("Registro1"));
    Registro1->SetCaption(QStringLiteral("&Registro"));
    MainMenu1->Items()->Add(Registro1);
    // Items appear in the order of the calls, so moving a call moves the command in the menu. The
    // separators ignore the returned pointer.
    auto add = [this](const char* name, const QString& caption) {
        auto* m = new TMenuItem(this);
        m->SetName(QString::fromLatin1(name));
        m->SetCaption(caption);
        Registro1->Add(m);
        return m;
    };
    // One row per command, so that the menu item and the navigator button take their keys from a
    // single place and cannot differ.
    struct TComando {
        TNavigateBtn Boton;
        const char* Name;
        // UTF-16 because a caption such as "&Último" has a letter outside ASCII.
        const char16_t* Caption;
        QList<QKeySequence> Keys;
    };
    const TComando edicion[] = {
        {nbInsert, "Nuevo1", u"&Nuevo", {K(Qt::Key_Insert), K(Qt::CTRL | Qt::Key_N)}},
        {nbEdit, "Editar1", u"&Editar", {K(Qt::Key_F2)}},
        {nbPost, "Guardar1", u"&Guardar", {K(Qt::CTRL | Qt::Key_S), K(Qt::Key_F10)}},
        {nbCancel, "Cancelar1", u"&Cancelar", {K(Qt::Key_Escape)}},
        {nbDelete, "Eliminar1", u"E&liminar", {K(Qt::CTRL | Qt::Key_Delete)}},
    };
    const TComando movimiento[] = {
        {nbFirst, "Primero1", u"&Primero", {K(Qt::CTRL | Qt::Key_Home)}},
        {nbPrior, "Anterior1", u"&Anterior", {K(Qt::CTRL | Qt::Key_PageUp)}},
        {nbNext, "Siguiente1", u"&Siguiente", {K(Qt::CTRL | Qt::Key_PageDown)}},
        {nbLast, "Ultimo1", u"&Último", {K(Qt::CTRL | Qt::Key_End)}},
    };
    // Files the item under its button's number, which is how ComandoRegistro finds it. A button
    // given no row here would keep the null that FComandos starts with.
    auto comando = [&](const TComando& c) {
        TMenuItem* m = add(c.Name, QString::fromUtf16(c.Caption));
        m->SetShortCuts(c.Keys);
        KNvgdrFrm->SetShortCuts(c.Boton, c.Keys);
        FComandos[size_t(c.Boton)] = m;
    };
    for (const TComando& c : edicion)
        comando(c);
    CopiarRegistro1 = add("CopiarRegistro1", QStringLiteral("Cop&iar registro"));
    CopiarRegistro1->SetShortCuts({K(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
    CopiarRegistro1->SetEnabled(false);
    add("N2", QStringLiteral("-"));
    Consultar1 = add("Consultar1", QStringLiteral("C&onsultar..."));
    Consultar1->SetShortCuts({K(Qt::CTRL | Qt::Key_F)});
    // The keys are read back from the item, so its shortcuts have to be set before this line; the
    // tooltip then shows what the menu shows.
    DBQbe1->SetHintKeys(ShortCutsToText(Consultar1->ShortCuts()));
    QuitarConsulta1 = add("QuitarConsulta1", QStringLiteral("&Quitar consulta"));
    QuitarConsulta1->SetShortCuts({K(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});
    QuitarConsulta1->SetEnabled(false);
    spbQuitarConsulta->SetHintKeys(ShortCutsToText(QuitarConsulta1->ShortCuts()));
    // Refresh is a navigator command too, but its place is between the query and history items, so
    // it is added alone instead of in a table.
    comando({nbRefresh, "Refrescar1", u"&Refrescar", {K(Qt::Key_F5)}});
    Historial1 = add("Historial1", QStringLiteral("&Historial..."));
    Historial1->SetShortCuts({K(Qt::CTRL | Qt::Key_H)});
    add("N3", QStringLiteral("-"));
    for (const TComando& c : movimiento)
        comando(c);

    // Merged by its caption into the host's own "Ayuda", before "Acerca de...".
    Ayuda1 = new TMenuItem(this);
    Ayuda1->SetName(QStringLiteral("Ayuda1"));
    Ayuda1->SetCaption(QStringLiteral("A&yuda"));
    MainMenu1->Items()->Add(Ayuda1);
    GuiaAuxiliar1 = new TMenuItem(this);
    GuiaAuxiliar1->SetName(QStringLiteral("GuiaAuxiliar1"));
    GuiaAuxiliar1->SetCaption(QStringLiteral("&Guía del auxiliar"));
    Ayuda1->Add(GuiaAuxiliar1);

    // The item was made in CreateComponents; its key is set here, just before the preview button's
    // tooltip reads it.
    Imprimir3->SetShortCuts({K(Qt::CTRL | Qt::Key_P)});
    spbPreview->SetHintKeys(ShortCutsToText(Imprimir3->ShortCuts()));
}
