// The stored description of the maintenance form: record controls, lookup buttons, residence
// groups, grid columns and the changes to the inherited components. Behaviour is in UNmPasal.cpp.
#include "form/UNmPasal.h"
#include "platform/ui/Layout.h"
#include "suite/KGrid.h"
#include "suite/KInfoAyuda.h"
#include "suite/KNavegador.h"
#include "suite/KNotas.h"
#include "suite/KPField.h"
#include "suite/KSDBQbe.h"
#include "suite/KsDivPol.h"
#include "suite/KsFecha.h"
#include "suite/Teclas.h"
#include "data/DNmPasal.h"
#include "server/PasalRecord.h"
#include "form/UNmPasalHoja.h"

namespace {

// Builds the maintenance form for the meal subsidy parameters. CreateComponents adjusts the
// inherited parts, creates the record controls on their panels and only then links labels,
// lookups, handlers and shortcut keys, since each link needs both ends to exist. The edits share
// the data source dtsFrm, while the lookup buttons write to the data module's QryNmPasal directly.
// The extra menu entries and query datasets are prepared here but not opened. ColumnasNmPasal
// stands apart so that a grid other than the form's can be given the same columns.
constexpr TColor kDescripcion = RGB(233, 233, 233);

// The size is fixed at 80 by 14; o owns the label and p is the control it is drawn on.
TLabel* MakeLabel(TComponent* o, TWinControl* p, const char* name, const QString& caption, int l, int t)
{
    return NewLabel(o, p, name, caption, l, t, 80, 14);
}

// Makes an edit bound to one field of the record and reachable with Tab. The field name must match
// one in the dataset behind ds, as the binding is by name.
TDBEdit* MakeEdit(TComponent* o, TWinControl* p, TDataSource* ds, const char* name, const char* field, int l, int t,
                  int w)
{
    auto* e = NewControl<TDBEdit>(o, p, name, l, t, w, 22);
    e->SetDataSource(ds);
    e->SetDataField(QString::fromLatin1(field));
    e->SetTabStop(true);
    return e;
}

// A shaded, read-only edit for the name that goes with a code. It starts as a normal MakeEdit and
// then takes back the tab stop, so Tab goes from code to code without halting on names.
TDBEdit* MakeDescripcion(TComponent* o, TWinControl* p, TDataSource* ds, const char* name, const char* field, int l,
                         int t, int w)
{
    auto* e = MakeEdit(o, p, ds, name, field, l, t, w);
    e->SetReadOnly(true);
    e->SetTabStop(false);
    e->SetColor(kDescripcion);
    return e;
}

// Makes the button that opens a code list. The connection, dataset and click handler are missing
// at this point; CreateComponents sets them once all four lookups exist.
TKPField* MakeLookup(TComponent* o, TWinControl* p, const char* name, int l, int t, int w, int h, const char* campo,
                     const QString& titulo, const QStringList& titulos)
{
    auto* k = NewControl<TKPField>(o, p, name, l, t, w, h);
    k->SetFlat(true);
    k->SetHint(QStringLiteral("Lupa de Ayuda"));
    k->SetShowHint(true);
    // The same field name goes into Variables and Destino, so campo must be the name of the code
    // field in the record, such as COD_GRUN.
    k->Variables().SetStrings({QString::fromLatin1(campo)});
    k->Destino().SetStrings({QString::fromLatin1(campo)});
    k->Titulo = titulo;
    k->Titulos().SetStrings(titulos);
    k->DataBaseName = QStringLiteral("DBTeruvo");
    k->SetTag(0);
    return k;
}

}  // namespace

// The list's columns, as the grid shows them and every export of the list writes them.
void ColumnasNmPasal(TTeruvoDBgrid* grid)
{
    // The record's columns as its table places them in the grid.
    grid->Columns().clear();
    // The names give the order of the columns, and each field's Grid setting decides whether the
    // column is shown. Fields not marked gpShown are still added, so they are present in the grid
    // but hidden.
    for (const QString& name : Brevalo::PasalGridColumns())
        grid->AddColumn(name,
                        Brevalo::kPasalRecord.Field(Brevalo::kPasalRecord.IndexOf(name)).Grid == Brevalo::gpShown);
    // Group, site and novelty date, with their names, stay in sight beside the amount: the names
    // narrower than their 40 characters, so the five leave room for the rest.
    for (TGridColumn& c : grid->Columns())
        if (c.FieldName == u"DtfNmbGrupoNomina" || c.FieldName == u"DtfNmbSede")
            c.Width = 90;
    grid->SetFrozenColumns(5);
}

// Runs in a fixed order: inherited components, panels, controls, links, menu and queries, keys.
// Moving a link above the creation of either of its ends would use a pointer that is not set yet.
void TFrmNmPasal::CreateComponents()
{
    // The name is made unique within the owner, so that a second copy of the form can be open
    // without a clash.
    SetName(UniqueName(Owner(), QStringLiteral("FrmNmPasal")));
    SetCaption(QStringLiteral("GESTIÓN ADMON. REC. HUMANOS - Nómina - Parámetros de Subsidio de Alimentación"));
    SetClientWidth(712);
    SetClientHeight(550);

    // Changes to the inherited components.
    PnlFrmPrncpal->SetBounds(0, PnlFrmPrncpal->Top(), 712, 485);
    Panel2->SetWidth(710);
    for (TPanel* p : {PnlGrdFrm, pnlAuditor, PnlStatus})
        p->SetWidth(706);
    DBGFrm->SetWidth(694);
    ScBFrm->SetWidth(694);
    // Zero removes the length limit on the edit.
    DBEUsuario->SetMaxLength(0);
    GridPanel1->SetWidth(712);
    PnlTeruvo->SetLeft(526);
    ImgTeruvo->SetHeight(61);
    PnlMenu->SetWidth(525);
    DBQbe1->SQLUpperCase = true;
    NotasTeruvo->TituloForma = QStringLiteral("Parámetros Subsidio de Alimentación");
    NotasTeruvo->Forma = QStringLiteral("FrmNmRsttt");
    KNvgdrFrm->Hints().Clear();
    DCOMCnction->ServerName = QStringLiteral("Brevalo.BrevaloDmr");
    DCOMCnction->ServerGUID = QStringLiteral("{6D9A6342-44A7-4C04-A301-9F2088C04C88}");

    ColumnasNmPasal(DBGFrm);
    // A copied record differs at least in its novelty date: the clerk types it first.
    CamposNoCopiados = {QStringLiteral("FEC_NOVE"), QStringLiteral("RMT_PASA")};
    // The focus goes to a field that CamposNoCopiados leaves out of the copy; keep the two in
    // agreement, or the clerk lands on a field that is already filled.
    CampoFocoCopia = QStringLiteral("FEC_NOVE");
    CampoClave = QStringLiteral("IDE_PASA");

    // Eight bevelled panels in the scroll box, each with an inner panel for its controls.
    auto panel = [this](TPanel*& outer, TPanel*& inner, const char* outerName, const char* innerName, int l, int t,
                        int w, int h, int tab) {
        // The outer and inner parameters are references to the form's own panel pointers, so these
        // assignments set the members. The form owns both panels, but the inner one is placed on
        // the outer.
        outer = NewControl<TPanel>(this, ScBFrm, outerName, l, t, w, h);
        outer->SetCaption(QString());
        outer->SetBevelOuter(bvRaised);
        outer->SetBevelInner(bvLowered);
        outer->SetTabOrder(tab);
        // The inner panel leaves 8 pixels on each side: an outer panel of 225 by 73 gets an inner
        // one of 209 by 57. Control positions further down are relative to this inner panel.
        inner = NewControl<TPanel>(this, outer, innerName, 8, 8, w - 16, h - 16);
        inner->SetCaption(QString());
        inner->SetBevelOuter(bvNone);
        inner->SetBevelInner(bvLowered);
    };
    // The last argument is the tab order. It follows the panels from left to right and top to
    // bottom, not the numbers in their names.
    panel(Panel9, Panel10, "Panel9", "Panel10", 8, 7, 225, 73, 0);
    panel(Panel11, Panel12, "Panel11", "Panel12", 240, 7, 281, 73, 1);
    panel(Panel15, Panel16, "Panel15", "Panel16", 528, 7, 153, 73, 2);
    panel(Panel7, Panel8, "Panel7", "Panel8", 8, 88, 673, 105, 3);
    panel(Panel5, Panel6, "Panel5", "Panel6", 8, 200, 673, 105, 4);
    panel(Panel17, Panel18, "Panel17", "Panel18", 8, 312, 105, 73, 5);
    panel(Panel13, Panel14, "Panel13", "Panel14", 120, 312, 209, 73, 6);
    panel(Panel1, Panel3, "Panel1", "Panel3", 336, 312, 345, 73, 7);

    // Code groups.
    LblCodGrun = MakeLabel(this, Panel10, "LblCodGrun", QStringLiteral("Grupo de Nómina"), 9, 8);
    DBECodGrun = MakeEdit(this, Panel10, dtsFrm, "DBECodGrun", "COD_GRUN", 9, 24, 41);
    DBECodGrun->SetTabOrder(0);
    // Starts at 72 to leave room for the notes button between it and the code edit; the other
    // descriptions begin right where their code edit ends, as with 9 + 41 = 50 for the site.
    DBENomGrupoNomina = MakeDescripcion(this, Panel10, dtsFrm, "DBENomGrupoNomina", "DtfNmbGrupoNomina", 72, 24, 105);
    KpfCodGrun =
        MakeLookup(this, Panel10, "KpfCodGrun", 176, 22, 25, 24, "COD_GRUN", QStringLiteral("Grupos de Nómina"),
                   {QStringLiteral("Código"), QStringLiteral("Grupo de Nómina")});
    KNtsNotas = NewControl<TKNotas>(this, Panel10, "KNtsNotas", 51, 24, 22, 23);
    KNtsNotas->SetFlat(true);
    KNtsNotas->TituloForma = QStringLiteral("Parámetros Subsidio de Alimentación");
    KNtsNotas->Forma = QStringLiteral("FrmNmRsttt");
    KNtsNotas->Campo = QStringLiteral("COD_GRUN");

    LblCodSede = MakeLabel(this, Panel12, "LblCodSede", QStringLiteral("Sede"), 9, 8);
    DBECodSede = MakeEdit(this, Panel12, dtsFrm, "DBECodSede", "COD_SEDE", 9, 24, 41);
    DBECodSede->SetTabOrder(0);
    DBENomSede = MakeDescripcion(this, Panel12, dtsFrm, "DBENomSede", "DtfNmbSede", 50, 24, 183);
    KpfCodSede = MakeLookup(this, Panel12, "KpfCodSede", 232, 22, 27, 24, "COD_SEDE", QStringLiteral("Sedes"),
                            {QStringLiteral("Código"), QStringLiteral("Sedes")});

    Label2 = MakeLabel(this, Panel16, "Label2", QStringLiteral("Fecha Novedad"), 17, 10);
    DBEFecNove = MakeEdit(this, Panel16, dtsFrm, "DBEFecNove", "FEC_NOVE", 16, 24, 81);
    DBEFecNove->SetTabOrder(0);
    KsfFecNove = NewControl<TKsFecha>(this, Panel16, "KsfFecNove", 99, 24, 22, 23);
    KsfFecNove->SetFlat(true);
    // The date button works on the same field and data source as the edit next to it, so both must
    // name FEC_NOVE.
    KsfFecNove->DatField = QStringLiteral("FEC_NOVE");
    KsfFecNove->SetDataSource(dtsFrm);

    // Places of residence: a group box with the three codes and a radio group on its top edge.
    struct TResidencia {
        TPanel* Inner;
        // A reference to the form's pointer, not a copy: when the loop below assigns Grp, the
        // form's own member is set. The other *& members work the same way.
        TGroupBox*& Grp;
        const char* GrpName;
        QString Caption;
        int GrpTab;
        TDBRadioGroup*& Rgp;
        const char* RgpName;
        const char* Flag;
        // Left edge of the radio group, given per entry because it has to clear a caption whose
        // length differs.
        int RgpLeft;
        int RgpTab;
        TLabel*& LPai;
        TLabel*& LDto;
        TLabel*& LMpi;
        const char* LNames[3];
        TDBEdit*& Pai;
        TDBEdit*& NPai;
        TDBEdit*& Dto;
        TDBEdit*& NDto;
        TDBEdit*& Mpi;
        TDBEdit*& NMpi;
        // Six names in pairs, code edit then description, for country, department and
        // municipality. Fields follows the same order, and the loop depends on it: even positions
        // are codes, odd ones are names.
        const char* EditNames[6];
        const char* Fields[6];
        TKsDivPol*& Picker;
        const char* PickerName;
    };
    // The entries are filled by position, so they must follow the member order of TResidencia
    // exactly; swapping two members of the same type would still compile. The tab positions differ
    // between the two: in Panel8 the group box comes before the radio group, in Panel6 after it.
    TResidencia places[] = {
        {Panel8,
         GrpSrem,
         "GrpSrem",
         QStringLiteral("  Valida Sitio de Residencia del Empleado?  "),
         0,
         DBRgpValSrem,
         "DBRgpValSrem",
         "VAL_SREM",
         231,
         1,
         LblPaiSrem,
         LblDtoSrem,
         LblMpiSrem,
         {"LblPaiSrem", "LblDtoSrem", "LblMpiSrem"},
         DBEPaiSrem,
         DBEDtfNmbPaisResidenciaEmpleado,
         DBEDtoSrem,
         DBEDtfNmbDptoResidenciaEmpleado,
         DBEMpiSrem,
         DBEDtfNmbMpioResidenciaEmpleado,
         {"DBEPaiSrem", "DBEDtfNmbPaisResidenciaEmpleado", "DBEDtoSrem", "DBEDtfNmbDptoResidenciaEmpleado",
          "DBEMpiSrem", "DBEDtfNmbMpioResidenciaEmpleado"},
         {"PAI_SREM", "DtfNmbPaisResidenciaEmpleado", "DTO_SREM", "DtfNmbDptoResidenciaEmpleado", "MPI_SREM",
          "DtfNmbMpioResidenciaEmpleado"},
         KsdPdmSrem,
         "KsdPdmSrem"},
        {Panel6,
         GrpSrfa,
         "GrpSrfa",
         QStringLiteral("  Valida Sitio de Residencia de los Familiares?  "),
         1,
         DBRgpValSrfa,
         "DBRgpValSrfa",
         "VAL_SRFA",
         249,
         0,
         LblPaiSrfa,
         LblDtoSrfa,
         LblMpiSrfa,
         {"LblPaiSrfa", "LblDtoSrfa", "LblMpiSrfa"},
         DBEPaiSrfa,
         DBEDtfNmbPaisResidenciaFamiliar,
         DBEDtoSrfa,
         DBEDtfNmbDptoResidenciaFamiliar,
         DBEMpiSrfa,
         DBEDtfNmbMpioResidenciaFamiliar,
         {"DBEPaiSrfa", "DBEDtfNmbPaisResidenciaFamiliar", "DBEDtoSrfa", "DBEDtfNmbDptoResidenciaFamiliar",
          "DBEMpiSrfa", "DBEDtfNmbMpioResidenciaFamiliar"},
         {"PAI_SRFA", "DtfNmbPaisResidenciaFamiliar", "DTO_SRFA", "DtfNmbDptoResidenciaFamiliar", "MPI_SRFA",
          "DtfNmbMpioResidenciaFamiliar"},
         KsdPdmSrfa,
         "KsdPdmSrfa"},
    };
    for (TResidencia& r : places) {
        r.Grp = NewControl<TGroupBox>(this, r.Inner, r.GrpName, 16, 8, 625, 73);
        r.Grp->SetCaption(r.Caption);
        r.Grp->SetTabOrder(r.GrpTab);
        // Its parent is the inner panel and not the group box, which makes the two siblings. That
        // lets it cover the group box's top edge, and is why the drawing order has to be set after
        // the loop.
        r.Rgp = NewControl<TDBRadioGroup>(this, r.Inner, r.RgpName, r.RgpLeft, 1, 146, 31);
        r.Rgp->SetCaption(QString());
        r.Rgp->SetShowFrame(false);
        r.Rgp->SetColumns(3);
        r.Rgp->Items().SetStrings({QStringLiteral("N/A"), QStringLiteral("Sí"), QStringLiteral("No")});
        // Values pair with Items by position: choosing the second button, «Sí», stores S in the
        // field. An option added to one list needs its partner in the other.
        r.Rgp->Values().SetStrings({QStringLiteral("A"), QStringLiteral("S"), QStringLiteral("N")});
        r.Rgp->SetDataSource(dtsFrm);
        r.Rgp->SetDataField(QString::fromLatin1(r.Flag));
        r.Rgp->SetTabOrder(r.RgpTab);
        r.Rgp->SetTabStop(true);
        r.LPai = MakeLabel(this, r.Grp, r.LNames[0], QStringLiteral("País"), 16, 29);
        r.LDto = MakeLabel(this, r.Grp, r.LNames[1], QStringLiteral("Departamento"), 208, 29);
        r.LMpi = MakeLabel(this, r.Grp, r.LNames[2], QStringLiteral("Municipio"), 400, 29);
        // Addresses of the form's own edit pointers, reached through the references in r, so that
        // one loop can create all six edits and still fill the right members.
        TDBEdit** edits[6] = {&r.Pai, &r.NPai, &r.Dto, &r.NDto, &r.Mpi, &r.NMpi};
        // One left edge per edit. A code is 49 wide, so its description begins where it ends: 16 +
        // 49 = 65, 208 + 49 = 257 and 400 + 49 = 449.
        const int lefts[6] = {16, 65, 208, 257, 400, 449};
        for (int i = 0; i < 6; ++i) {
            // Even positions are codes and odd ones descriptions. Only the codes get a tab order,
            // i / 2, so positions 0, 2 and 4 become 0, 1 and 2.
            if (i % 2 == 0) {
                *edits[i] = MakeEdit(this, r.Grp, dtsFrm, r.EditNames[i], r.Fields[i], lefts[i], 45, 49);
                (*edits[i])->SetTabOrder(i / 2);
            } else {
                *edits[i] = MakeDescripcion(this, r.Grp, dtsFrm, r.EditNames[i], r.Fields[i], lefts[i], 45, 136);
            }
        }
        // Possible only now, since the loop above has just created the edits these labels point
        // to.
        r.LPai->SetFocusControl(r.Pai);
        r.LDto->SetFocusControl(r.Dto);
        r.LMpi->SetFocusControl(r.Mpi);
        r.Picker = NewControl<TKsDivPol>(this, r.Grp, r.PickerName, 586, 43, 24, 21);
        r.Picker->SetFlat(true);
        r.Picker->SetDataSource(dtsFrm);
        // Positions 0, 2 and 4 are the code fields, here country, department and municipality in
        // that order; the descriptions are not passed to the picker.
        r.Picker->Campos().SetStrings(
            {QString::fromLatin1(r.Fields[0]), QString::fromLatin1(r.Fields[2]), QString::fromLatin1(r.Fields[4])});
    }
    // The radio group lies over the group box's frame, so it has to be drawn above it.
    DBRgpValSrem->BringToFront();
    DBRgpValSrfa->BringToFront();

    // Two labels stacked over the check box form its caption, «Valida Novedad?»; the box's own
    // caption is just a space.
    Label1 = MakeLabel(this, Panel18, "Label1", QStringLiteral("Valida"), 29, 5);
    Label10 = MakeLabel(this, Panel18, "Label10", QStringLiteral("Novedad?"), 20, 17);
    DBChkValNove = NewControl<TDBCheckBox>(this, Panel18, "DBChkValNove", 36, 34, 25, 17);
    DBChkValNove->SetCaption(QStringLiteral(" "));
    DBChkValNove->SetDataSource(dtsFrm);
    DBChkValNove->SetDataField(QStringLiteral("VAL_NOVE"));
    // The field holds S or N, the same letters the residence radio groups store for yes and no.
    DBChkValNove->SetValueChecked(QStringLiteral("S"));
    DBChkValNove->SetValueUnchecked(QStringLiteral("N"));
    DBChkValNove->SetTabStop(true);

    LblCodModd = MakeLabel(this, Panel14, "LblCodModd", QStringLiteral("Modalidad Día"), 9, 8);
    DBECodModd = MakeEdit(this, Panel14, dtsFrm, "DBECodModd", "COD_MODD", 9, 24, 41);
    DBECodModd->SetTabOrder(0);
    DBEDtfNmbModalidadDia =
        MakeDescripcion(this, Panel14, dtsFrm, "DBEDtfNmbModalidadDia", "DtfNmbModalidadDia", 50, 24, 111);
    KpfCodModd =
        MakeLookup(this, Panel14, "KpfCodModd", 160, 22, 25, 24, "COD_MODD", QStringLiteral("Modalidad de Días"),
                   {QStringLiteral("Código"), QStringLiteral("Modalidad")});

    Label9 = MakeLabel(this, Panel3, "Label9", QStringLiteral("Valor Subsidio"), 10, 11);
    DBEValSubs = MakeEdit(this, Panel3, dtsFrm, "DBEValSubs", "VAL_SUBS", 9, 25, 73);
    DBEValSubs->SetTabOrder(0);
    LblCodConc = MakeLabel(this, Panel3, "LblCodConc", QStringLiteral("Concepto"), 92, 11);
    DBECodConc = MakeEdit(this, Panel3, dtsFrm, "DBECodConc", "COD_CONC", 92, 25, 41);
    // Amount first, then concept. The description and the lookup button get no position here: the
    // former is no tab stop, and the latter has a key of its own, set further down.
    DBECodConc->SetTabOrder(1);
    DBEDtfNmbConcepto = MakeDescripcion(this, Panel3, dtsFrm, "DBEDtfNmbConcepto", "DtfNmbConcepto", 133, 25, 164);
    KpfCodConc = MakeLookup(this, Panel3, "KpfCodConc", 297, 23, 25, 24, "COD_CONC", QStringLiteral("Conceptos"),
                            {QStringLiteral("Código"), QStringLiteral("Concepto")});

    // Each label names the code edit beside it, for the keyboard and for screen readers.
    LblCodGrun->SetFocusControl(DBECodGrun);
    LblCodSede->SetFocusControl(DBECodSede);
    Label2->SetFocusControl(DBEFecNove);
    LblCodModd->SetFocusControl(DBECodModd);
    Label9->SetFocusControl(DBEValSubs);
    LblCodConc->SetFocusControl(DBECodConc);

    // The lookup buttons write into the parameter record, over this form's connection.
    for (TKPField* k : {KpfCodGrun, KpfCodSede, KpfCodModd, KpfCodConc}) {
        // The connection is set whether or not the data module exists, but the dataset only when
        // it does. Without DtmNmPasal the form can still be built, with lookups that have no
        // record to write to.
        k->SetConexion(DCOMCnction);
        if (DtmNmPasal)
            k->SetDataSet(DtmNmPasal->QryNmPasal);
    }
    // So does the notes button of the payroll group.
    if (DtmNmPasal)
        KNtsNotas->SetDataSet(DtmNmPasal->QryNmPasal);

    // Event bindings.
    auto bind = [this](void (TFrmNmPasal::*handler)(TComponent*)) {
        // Wraps a member function in a callable that fits the events. It captures this, so it is
        // valid for as long as the form is, and handlers with other parameters need their own
        // lambda.
        return [this, handler](TComponent* Sender) { (this->*handler)(Sender); };
    };
    KpfCodGrun->OnClick = bind(&TFrmNmPasal::KpfCodGrunClick);
    KpfCodSede->OnClick = bind(&TFrmNmPasal::KpfCodSedeClick);
    KpfCodModd->OnClick = bind(&TFrmNmPasal::KpfCodModdClick);
    KpfCodConc->OnClick = bind(&TFrmNmPasal::KpfCodConcClick);
    // Each radio group gets two separate handlers, one for the click and one for the change of
    // value.
    DBRgpValSrem->OnClick = bind(&TFrmNmPasal::DBRgpValSremClick);
    DBRgpValSrfa->OnClick = bind(&TFrmNmPasal::DBRgpValSrfaClick);
    DBRgpValSrem->OnChange = bind(&TFrmNmPasal::DBRgpValSremChange);
    DBRgpValSrfa->OnChange = bind(&TFrmNmPasal::DBRgpValSrfaChange);
    DBEValSubs->OnEnter = bind(&TFrmNmPasal::DBEValSubsEnter);
    DBEValSubs->OnExit = bind(&TFrmNmPasal::DBEValSubsExit);
    DBChkValNove->OnClick = bind(&TFrmNmPasal::DBChkValNoveClick);
    DBEFecNove->OnExit = bind(&TFrmNmPasal::DBEFecNoveExit);
    DBEMpiSrem->OnExit = bind(&TFrmNmPasal::DBEMpiSremExit);
    DBECodConc->OnExit = bind(&TFrmNmPasal::DBECodConcExit);
    // Two buttons and three menu entries share one handler. Sender is passed through, so the
    // handler can still tell which of them was used.
    spbReporte->OnClick = bind(&TFrmNmPasal::BtnReporteClick);
    spbPreview->OnClick = bind(&TFrmNmPasal::BtnReporteClick);
    Imprimir3->OnClick = bind(&TFrmNmPasal::BtnReporteClick);
    PrepararPgina1->OnClick = bind(&TFrmNmPasal::BtnReporteClick);
    Imprimir1->OnClick = bind(&TFrmNmPasal::BtnReporteClick);

    // The records to mend, last in the record menu; their list is the server's.
    auto* n4 = new TMenuItem(this);
    n4->SetName(QStringLiteral("N4"));
    n4->SetCaption(QStringLiteral("-"));
    Registro1->Add(n4);
    Revisar1 = new TMenuItem(this);
    Revisar1->SetName(QStringLiteral("Revisar1"));
    Revisar1->SetCaption(QStringLiteral("Registros por re&visar"));
    Registro1->Add(Revisar1);
    Revisar1->OnClick = bind(&TFrmNmPasal::Revisar1Click);
    LineaTiempo1 = new TMenuItem(this);
    LineaTiempo1->SetName(QStringLiteral("LineaTiempo1"));
    LineaTiempo1->SetCaption(QStringLiteral("&Línea de tiempo..."));
    LineaTiempo1->SetShortCuts({QKeySequence(Qt::CTRL | Qt::Key_L)});
    Registro1->Add(LineaTiempo1);
    LineaTiempo1->OnClick = bind(&TFrmNmPasal::LineaTiempo1Click);
    // The query behind the timeline is only prepared: it has a server, a provider and parameters,
    // but no values and no open call yet.
    QryNmLineaTiempo = new SClientDataSet(this);
    QryNmLineaTiempo->SetName(QStringLiteral("QryNmLineaTiempo"));
    QryNmLineaTiempo->SetRemoteServer(DCOMCnction);
    QryNmLineaTiempo->ProviderName = QStringLiteral("DtsPNmLineaTiempo");
    // The three parameters, company, group and site, are created without values, so whoever opens
    // the query has to fill them first.
    for (const char* p : {"P_COD_EMPR", "P_COD_GRUN", "P_COD_SEDE"})
        QryNmLineaTiempo->Params().CreateParam(ftSmallint, QString::fromLatin1(p), ptInput);
    Exportar1 = new TMenuItem(this);
    Exportar1->SetName(QStringLiteral("Exportar1"));
    Exportar1->SetCaption(QStringLiteral("E&xportar a hoja de cálculo…"));
    Exportar1->SetShortCuts({QKeySequence(Qt::CTRL | Qt::Key_E)});
    Registro1->Add(Exportar1);
    Exportar1->OnClick = bind(&TFrmNmPasal::Exportar1Click);
    Anual1 = new TMenuItem(this);
    Anual1->SetName(QStringLiteral("Anual1"));
    Anual1->SetCaption(QStringLiteral("Act&ualización anual…"));
    Anual1->SetShortCuts({QKeySequence(Qt::CTRL | Qt::Key_U)});
    Registro1->Add(Anual1);
    Anual1->OnClick = bind(&TFrmNmPasal::Anual1Click);
    QryNmRevisar = new SClientDataSet(this);
    QryNmRevisar->SetName(QStringLiteral("QryNmRevisar"));
    QryNmRevisar->SetRemoteServer(DCOMCnction);
    QryNmRevisar->ProviderName = QStringLiteral("DtsPNmRevisar");
    // The company is the only parameter here; like those of the timeline, it is created without a
    // value.
    QryNmRevisar->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput);

    // Vigente al: a line above the grid and the record view alike, so that the date that limits the
    // records is in sight, and Alt+G reaches it, in either.
    PnlVigente = NewControl<TPanel>(this, Panel2, "PnlVigente", 0, 0, 706, 28);
    PnlVigente->SetCaption(QString());
    PnlVigente->SetBevelOuter(bvNone);
    PnlVigente->SetBevelInner(bvNone);
    // Aligned to the top of Panel2, the strip takes the full width there and keeps its height of
    // 28.
    PnlVigente->SetAlign(alTop);
    LblVigente = NewLabel(this, PnlVigente, "LblVigente", QStringLiteral("Vi&gente al"), 6, 7, 62, 14);
    EdtVigente = NewControl<TEdit>(this, PnlVigente, "EdtVigente", 70, 3, 90, 22);
    EdtVigente->SetTabStop(true);
    // Ten characters are enough for a full date such as 31/12/2024.
    EdtVigente->SetMaxLength(10);
    EdtVigente->SetHint(QStringLiteral("Muestra, por grupo de nómina y sede, el parámetro vigente en la fecha; "
                                       "vacío muestra todos los registros"));
    EdtVigente->SetShowHint(true);
    LblVigente->SetFocusControl(EdtVigente);
    // Created with no text, so nothing is seen beside the date until a message is set.
    LblSinVigente = NewLabel(this, PnlVigente, "LblSinVigente", QString(), 170, 7, 530, 14);
    LblSinVigente->SetShowHint(true);
    EdtVigente->OnExit = bind(&TFrmNmPasal::EdtVigenteExit);
    // bind cannot be used here because this handler takes three arguments. The key is passed by
    // reference, so the handler is able to change it for the caller.
    EdtVigente->OnKeyDown = [this](TComponent* s, int& k, TShiftState sh) { EdtVigenteKeyDown(s, k, sh); };
    QryNmVigente = new SClientDataSet(this);
    QryNmVigente->SetName(QStringLiteral("QryNmVigente"));
    QryNmVigente->SetRemoteServer(DCOMCnction);
    QryNmVigente->ProviderName = QStringLiteral("DtsPNmVigente");
    QryNmVigente->Params().CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput);
    // The date goes to the provider as text and not as a date type, so whoever sets it must give
    // the format the provider reads.
    QryNmVigente->Params().CreateParam(ftString, QStringLiteral("P_FEC_VIGE"), ptInput);

    // The buttons beside the edits, from the keyboard.
    for (auto [edit, lupa] : {std::pair{DBECodGrun, KpfCodGrun},
                              {DBECodSede, KpfCodSede},
                              {DBECodModd, KpfCodModd},
                              {DBECodConc, KpfCodConc}})
        ClicConTecla(edit, kTeclaLupa, lupa);
    // Dates and places open with kTeclaSelector, while the code lookups above use kTeclaLupa.
    ClicConTecla(DBEFecNove, kTeclaSelector, KsfFecNove);
    // One picker serves the three codes, so the key opens the same one from any of them.
    for (TDBEdit* e : {DBEPaiSrem, DBEDtoSrem, DBEMpiSrem})
        ClicConTecla(e, kTeclaSelector, KsdPdmSrem);
    for (TDBEdit* e : {DBEPaiSrfa, DBEDtoSrfa, DBEMpiSrfa})
        ClicConTecla(e, kTeclaSelector, KsdPdmSrfa);

    KInfoAyuda1 = new TKInfoAyuda(this);
    KInfoAyuda1->SetName(QStringLiteral("KInfoAyuda1"));

    // Owner, name and provider are set one by one; what this dataset has in common with QryGnUempr
    // is set in the loop at the end.
    qryError = new SClientDataSet(this);
    qryError->SetName(QStringLiteral("qryError"));
    qryError->ProviderName = QStringLiteral("DtsPError");
    QryGnUempr = new SClientDataSet(this);
    QryGnUempr->SetName(QStringLiteral("QryGnUempr"));
    QryGnUempr->ProviderName = QStringLiteral("DtsPGnUempr");
    for (SClientDataSet* ds : {qryError, QryGnUempr}) {
        ds->SetRemoteServer(DCOMCnction);
        // Only these two datasets are given company 0 and no audit fields here. The timeline,
        // review and valid-date queries above keep the defaults of their class, so adding one of
        // them to this loop would change how it is set up.
        ds->Company = 0;
        ds->SAuditFields = false;
    }
}
