// The parameter report of the data module: the stored template, its datasets and variables, the
// PDF export and printer setup, and the values the template asks for by name.
#include "data/DNmPasal.h"
#include "data/LecturaPorPartes.h"
#include "form/UNmPasal.h"
#include "suite/Globals.h"

namespace {

// Fonts are kept by pixel height, as the template stores them: 13 px is 10 pt, 11 px 8 pt, 8 px 6 pt.
TfrxMemoView* Texto(TfrxBand* band, const QString& name, double left, double top, double width, double height,
                    const QString& text, int px, TFontStyles style = 0, TfrxHAlign align = haLeft)
{
    // The name must be unique within the template. The memo is returned so that a caller can
    // adjust what this helper does not set, as the page header does with the vertical alignment.
    TfrxMemoView* m = band->AddMemo(name, left, top, width, height, text);
    m->Font.Name = QStringLiteral("Arial");
    m->Font.Height = px;
    m->Font.Style = style;
    m->Font.Color = clBlack;
    m->HAlign = align;
    // Every text of the template is one line high: a value too long prints cut with an ellipsis.
    m->WordWrap = false;
    return m;
}

// Labels of the record block are 11 px bold, the values 11 px regular.
constexpr double kAlto = 4.5;

void Etiqueta(TfrxBand* b, const QString& name, double left, double top, double width, const QString& text)
{
    Texto(b, name, left, top, width, kAlto, text, 11, fsBold);
}

// Writes the expression the report evaluates for each record: COD_SEDE gives
// [QryNmPasal."COD_SEDE"]. The name in it is the UserName of the report dataset, not the component
// behind it, so the same text works when the walk switches to QryNmPasalPartes.
void Valor(TfrxBand* b, const QString& name, double left, double top, double width, const char* field)
{
    Texto(b, name, left, top, width, kAlto, QStringLiteral("[QryNmPasal.\"%1\"]").arg(QString::fromLatin1(field)), 11);
}

// One residence box; dx moves the employee's layout over to the family's.
struct TCaja {
    // Ends the name of every object in the box, so the two boxes can share the base names:
    // "MemPai" becomes "MemPaiSrem" in one and "MemPaiSrfa" in the other.
    const char* Sufijo;  // "Srem" or "Srfa"
    double Dx;
    QString Titulo;
    QString Variable;
    // Column names, not values. Each place has a pair, the code and its description, which Caja
    // prints side by side.
    const char *Pais, *NmbPais, *Dpto, *NmbDpto, *Mpio, *NmbMpio;
};

// Draws one box: the frame, the validation question with its answer, and below them the three
// places with their codes and names. Every left position adds Dx. With 97.5 the frame starts at 98
// and ends at 195, just right of the first box, which ends at 97.5.
void Caja(TfrxBand* b, const TCaja& c)
{
    const QString s = QString::fromLatin1(c.Sufijo);
    auto name = [&](const char* base) { return QString::fromLatin1(base) + s; };
    // The frame runs from 13 to 32 in height; the lowest texts start at 26 and end at 30.5, so a
    // further line would need a taller frame and a taller band.
    b->AddShape(QStringLiteral("Shp") + s, 0.5 + c.Dx, 13, 97, 19);
    Etiqueta(b, name("LblVal"), 1.5 + c.Dx, 14, 62, c.Titulo);
    // A variable, not a field: frxReporteGetValue answers it by name, turning the stored code into
    // a word.
    Texto(b, name("MemVal"), 65.5 + c.Dx, 14, 20, kAlto, QStringLiteral("[%1]").arg(c.Variable), 11);
    Etiqueta(b, name("LblPai"), 1.5 + c.Dx, 21, 30, QStringLiteral("País"));
    Etiqueta(b, name("LblDto"), 32.5 + c.Dx, 21, 31, QStringLiteral("Departamento"));
    Etiqueta(b, name("LblMpi"), 64.5 + c.Dx, 21, 32, QStringLiteral("Municipio"));
    Valor(b, name("MemPai"), 1.7 + c.Dx, 26, 7, c.Pais);
    Valor(b, name("MemNmbPai"), 9.5 + c.Dx, 26, 22, c.NmbPais);
    Valor(b, name("MemDto"), 32.7 + c.Dx, 26, 7, c.Dpto);
    Valor(b, name("MemNmbDto"), 40.3 + c.Dx, 26, 24, c.NmbDpto);
    Valor(b, name("MemMpi"), 64.6 + c.Dx, 26, 7, c.Mpio);
    Valor(b, name("MemNmbMpi"), 72.5 + c.Dx, 26, 24, c.NmbMpio);
}

// A validation code in words; nullptr for a code the report has no word for.
const char16_t* Validacion(const QString& codigo)
{
    // The comparison is exact, so a lower-case "s" or an empty text reaches the nullptr at the
    // end. The caller then leaves the report's value as it came.
    if (codigo == u"A")
        return u"No Aplica";
    if (codigo == u"S")
        return u"Sí";
    if (codigo == u"N")
        return u"No";
    return nullptr;
}

}  // namespace

// Creates the report datasets and the PDF export first, since the report is given pointers to
// them, and then lays out the page from top to bottom. QryNmPasal must already exist.
void TDtmNmPasal::CreateReportComponents()
{
    frxQryBpBanel = new TfrxDBDataset(this);
    frxQryBpBanel->SetName(QStringLiteral("frxQryBpBanel"));
    // The name the template knows the dataset by, in its expressions and in the master band. It
    // stays the same whichever dataset supplies the records.
    frxQryBpBanel->UserName = QStringLiteral("QryNmPasal");
    // The records belong to the form, which is still showing them, so the report must not close
    // them when it finishes.
    frxQryBpBanel->CloseDataSource = false;
    frxQryBpBanel->BCDToCurrency = false;
    frxQryBpBanel->SetDataSet(QryNmPasal);  // no aliases: every field, calculated and lookup ones too
    // The start handler may put QryNmPasalPartes in place of the form's dataset; the end handler
    // puts the form's back. They work as a pair.
    frxQryBpBanel->OnStartWalk = [this] { return frxQryBpBanelStartWalk(); };
    frxQryBpBanel->OnEndWalk = [this] { frxQryBpBanelEndWalk(); };

    frxQryGnEmpre = new TfrxDBDataset(this);
    frxQryGnEmpre->SetName(QStringLiteral("frxQryGnEmpre"));
    frxQryGnEmpre->UserName = QStringLiteral("QryGnEmpre");
    frxQryGnEmpre->CloseDataSource = false;
    // With aliases given, the report sees just these columns. A text or picture added to the
    // template with another company column needs that column listed here.
    frxQryGnEmpre->FieldAliases = {QStringLiteral("COD_EMPR"), QStringLiteral("INI_EMPR"), QStringLiteral("NOM_EMPR"),
                                   QStringLiteral("BMP_REPO"), QStringLiteral("NIT_EMPR"), QStringLiteral("PAI_EMPR")};
    // Its dataset is the form's company list, handed over in ResolveFormReferences.

    PrinterSetupDialog1 = new TPrinterSetupDialog(this);
    PrinterSetupDialog1->SetName(QStringLiteral("PrinterSetupDialog1"));

    frxPDFExport1 = new TfrxPDFExport(this);
    frxPDFExport1->SetName(QStringLiteral("frxPDFExport1"));
    TfrxPDFExport& pdf = *frxPDFExport1;
    pdf.UseFileCache = true;
    pdf.ShowProgress = true;
    // An existing file of the same name is replaced without a question.
    pdf.OverwritePrompt = false;
    pdf.DataOnly = false;
    pdf.PrintOptimized = false;
    pdf.Outline = false;
    pdf.Background = false;
    pdf.HTMLTags = true;
    pdf.Quality = 95;
    pdf.Transparency = false;
    // The document properties are filled in at the moment of export, when the user, program and
    // company in use are known.
    pdf.OnBeforeExport = [this](TfrxPDFExport* e) { frxPDFExport1BeforeExport(e); };
    pdf.ProtectionFlags = ePrint | eModify | eCopy | eAnnot;
    pdf.HideToolbar = false;
    pdf.HideMenubar = false;
    pdf.HideWindowUI = false;
    pdf.FitWindow = false;
    pdf.CenterWindow = false;
    pdf.PrintScaling = false;
    pdf.PDFA = false;

    frxReporte = new TfrxReport(this);
    frxReporte->SetName(QStringLiteral("frxReporte"));
    frxReporte->ReportTitle = QStringLiteral("Parámetros Subsidio de Alimentación");
    frxReporte->PreviewOptions.Buttons = pbPrint | pbLoad | pbSave | pbExport | pbZoom | pbFind | pbOutline
        | pbPageSetup | pbTools | pbEdit | pbNavigator | pbExportQuick;
    frxReporte->PreviewOptions.AllowEdit = false;
    frxReporte->PreviewOptions.Zoom = 1.0;
    frxReporte->PrintOptions.PrinterName = QStringLiteral("Por defecto");
    frxReporte->PrintOptions.PrintOnSheet = 0;
    // Asked for names the template uses that need an answer from the program; a new variable of
    // that sort needs a branch in frxReporteGetValue.
    frxReporte->OnGetValue = [this](const QString& VarName, Variant& Value) { frxReporteGetValue(VarName, Value); };
    // Expressions and bands find a dataset by its UserName among those registered here.
    frxReporte->AddDataSet(frxQryBpBanel);
    frxReporte->AddDataSet(frxQryGnEmpre);
    frxReporte->SetPDFExport(frxPDFExport1);

    TfrxVariables& vars = frxReporte->Variables();
    // The leading space is what marks a name as a category and not a variable in FastReport, so it
    // must stay.
    vars.AddCategory(QStringLiteral(" Globales"));
    vars.Add(QStringLiteral("gStCodUsua"));
    vars.Add(QStringLiteral("gStDateFormat"));
    vars.Add(QStringLiteral("gStNomProg"));
    vars.AddCategory(QStringLiteral(" Reporte"));
    vars.Add(QStringLiteral("gSmCodEmpr"));

    TfrxReportPage& page = frxReporte->Page();
    page.Name = QStringLiteral("Page1");
    page.PaperWidth = 215.9;
    page.PaperHeight = 279.4;
    // Leaves a width of 215.9 - 10 - 10 = 195.9 for the bands; positions inside a band count from
    // the margin, not from the paper's edge.
    page.LeftMargin = page.RightMargin = page.TopMargin = page.BottomMargin = 10;

    TfrxBand* ph = page.AddBand(btPageHeader, QStringLiteral("PageHeader1"), 25);
    TfrxPictureView* logo = ph->AddPicture(QStringLiteral("PicEmpresa"), 0, 0, 40, 25);
    // BMP_REPO must remain among the aliases of frxQryGnEmpre for the logo to be found.
    logo->DataSetName = QStringLiteral("QryGnEmpre");
    logo->DataField = QStringLiteral("BMP_REPO");
    logo->Center = true;
    logo->Transparent = false;
    Texto(ph, QStringLiteral("MemNomEmpr"), 40, 3, 130, 5, QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"), 13, fsBold);
    Texto(ph, QStringLiteral("MemNitEmpr"), 120, 8, 50, 4, QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]"), 11, fsBold,
          haRight);
    Texto(ph, QStringLiteral("MemTitulo"), 40, 12, 130, 4,
          QStringLiteral("NÓMINA - Parámetros de Subsidio de Alimentación"), 11, fsBold);
    Texto(ph, QStringLiteral("MemSubtitulo"), 40, 16, 130, 4, QStringLiteral("Parámetros de Subsidio de Alimentación"),
          11, fsBold);
    // Page number, date and time are the report's own values and do not pass through the datasets.
    // The alignment is set on the memo Texto returns.
    Texto(ph, QStringLiteral("MemPagina"), 170, 8, 26, 4, QStringLiteral("Página: [PAGE#]"), 8, fsBold)->VAlign =
        vaCenter;
    Texto(ph, QStringLiteral("MemFecha"), 170, 12, 26, 4, QStringLiteral("Fecha: [DATE]"), 8, fsBold)->VAlign =
        vaCenter;
    Texto(ph, QStringLiteral("MemHora"), 170, 16, 26, 4, QStringLiteral("Hora: [TIME]"), 8, fsBold)->VAlign = vaCenter;

    TfrxBand* ch = page.AddBand(btColumnHeader, QStringLiteral("ColumnHeader1"), 10);
    // This band carries no text: it shows as two rules, above and below an empty strip 10 high,
    // between the page header and the records.
    ch->Frame.Typ = ftTop | ftBottom;
    ch->Frame.Width = 0.5;  // 2 px

    TfrxBand* md = page.AddBand(btMasterData, QStringLiteral("MasterData1"), 50);
    // Ties the band to the records, so the whole block below prints once for each one. The name
    // must equal the UserName set on frxQryBpBanel.
    md->DataSetName = QStringLiteral("QryNmPasal");
    Etiqueta(md, QStringLiteral("LblCodGrun"), 0.7, 1.5, 45, QStringLiteral("Grupo de Nómina"));
    Valor(md, QStringLiteral("MemCodGrun"), 1, 6, 15, "COD_GRUN");
    Valor(md, QStringLiteral("MemNmbGrun"), 18, 6, 25, "DtfNmbGrupoNomina");
    Etiqueta(md, QStringLiteral("LblCodSede"), 49.3, 1.5, 45, QStringLiteral("Sede"));
    Valor(md, QStringLiteral("MemCodSede"), 49.5, 6, 15, "COD_SEDE");
    Valor(md, QStringLiteral("MemNmbSede"), 66.5, 6, 25, "DtfNmbSede");
    Caja(md,
         {"Srem", 0, QStringLiteral("¿Valida Sitio Residencia del Empleado?"),
          QStringLiteral("gStValidaResidenciaEmpleado"), "PAI_SREM", "DtfNmbPaisResidenciaEmpleado", "DTO_SREM",
          "DtfNmbDptoResidenciaEmpleado", "MPI_SREM", "DtfNmbMpioResidenciaEmpleado"});
    // The same box as the employee's, moved right by 97.5: the label that starts at 1.5 there
    // starts at 99 here.
    Caja(md,
         {"Srfa", 97.5, QStringLiteral("¿Valida Sitio Residencia del Familliar?"),
          QStringLiteral("gStValidaResidenciaFamiliar"), "PAI_SRFA", "DtfNmbPaisResidenciaFamiliar", "DTO_SRFA",
          "DtfNmbDptoResidenciaFamiliar", "MPI_SRFA", "DtfNmbMpioResidenciaFamiliar"});
    // This last row begins below the boxes, which end at 32. Its values start at 41 and end at
    // 45.5, inside the band's 50; the rest separates one record from the next.
    Etiqueta(md, QStringLiteral("LblCodModd"), 1, 36, 50, QStringLiteral("Modalidad Día"));
    Valor(md, QStringLiteral("MemCodModd"), 1.5, 41, 15, "COD_MODD");
    Valor(md, QStringLiteral("MemNmbModd"), 18.5, 41, 30, "DtfNmbModalidadDia");
    Etiqueta(md, QStringLiteral("LblValSubs"), 56.5, 36, 30, QStringLiteral("Valor Subsidio"));
    Valor(md, QStringLiteral("MemValSubs"), 56.5, 41, 25, "VAL_SUBS");
    Etiqueta(md, QStringLiteral("LblFecNove"), 88, 36, 27, QStringLiteral("Fecha Novedad"));
    Valor(md, QStringLiteral("MemFecNove"), 88, 41, 25, "FEC_NOVE");
    Etiqueta(md, QStringLiteral("LblCodConc"), 116, 36, 60, QStringLiteral("Concepto"));
    Valor(md, QStringLiteral("MemCodConc"), 116.5, 41, 15, "COD_CONC");
    Valor(md, QStringLiteral("MemNmbConc"), 133.5, 41, 60, "DtfNmbConcepto");

    TfrxBand* rs = page.AddBand(btReportSummary, QStringLiteral("ReportSummary1"), 8);
    Texto(rs, QStringLiteral("LblTotal"), 114, 3, 55, kAlto, QStringLiteral("Número registros detalle:"), 11, 0,
          haRight);
    // Counts how often the band called MasterData1 was printed, so renaming that band means
    // changing this text too.
    Texto(rs, QStringLiteral("MemTotal"), 173, 3, 15, kAlto, QStringLiteral("[COUNT(MasterData1)]"), 11, 0, haRight);

    TfrxBand* pf = page.AddBand(btPageFooter, QStringLiteral("PageFooter1"), 4);
    // The program and the user come from frxReporteGetValue, which also copes with there being no
    // form.
    Texto(pf, QStringLiteral("MemPrograma"), 0, 0, 40, 4, QStringLiteral("Teruvo: [gStNomProg]"), 11, 0, haRight);
    Texto(pf, QStringLiteral("MemUsuario"), 60, 0, 50, 4, QStringLiteral("Usuario: [gStCodUsua]"), 11);
    Texto(pf, QStringLiteral("MemFirma"), 160, 0, 36, 4, QStringLiteral("Halvern"), 11, fsItalic);
}

// The document says who made it, for which company, with what program, and what it is.
void TDtmNmPasal::frxPDFExport1BeforeExport(TfrxPDFExport* Sender)
{
    // Without a form, as when a report is made with no window, the user and program are taken from
    // the globals.
    const QString usuario = FrmNmPasal ? FrmNmPasal->CodiUsua() : gStCodiUsua;
    const QString programa = FrmNmPasal ? FrmNmPasal->getNomProg() : gStNombProg;
    QString empresa;
    // The company list may not be handed over yet, or may be closed or empty; the name then stays
    // empty and is left out of the author.
    if (TDataSet* ds = frxQryGnEmpre->DataSet(); ds && ds->Active() && !ds->IsEmpty())
        empresa = Trim(ds->FieldByName(QStringLiteral("NOM_EMPR"))->AsString());
    QStringList autor;
    if (!Trim(usuario).isEmpty())
        autor << Trim(usuario);
    if (!empresa.isEmpty())
        autor << empresa;
    // Only the parts that have text are joined: user U1 and company E1 give "U1, E1", and either
    // one alone appears without a comma.
    Sender->Author = autor.join(QStringLiteral(", "));
    // Both values go into one arg call, so a percent sign followed by a digit in the program's
    // name is not taken for a place to fill.
    Sender->Creator = QStringLiteral("%1 %2").arg(programa.isEmpty() ? QStringLiteral("Brevalo") : programa,
                                                  QStringLiteral(NMPASAL_VERSION));
    Sender->Subject = frxReporte->ReportTitle;
}

// Collects the fields of one dataset in the order TCampos declares them. The list is filled by
// position, so two entries swapped here would still compile if their types agree and would show
// one value in place of another. A missing column raises in FieldByName.
TDtmNmPasal::TCampos TDtmNmPasal::CamposDe(const TDataSet* ds)
{
    auto f = [ds](const char* name) { return ds->FieldByName(QString::fromLatin1(name)); };
    return {f("COD_SEDE"),
            f("DtfNmbSede"),
            f("COD_CONC"),
            f("DtfNmbConcepto"),
            f("COD_MODD"),
            f("DtfNmbModalidadDia"),
            f("COD_GRUN"),
            f("DtfNmbGrupoNomina"),
            f("VAL_SREM"),
            f("PAI_SREM"),
            f("DtfNmbPaisResidenciaEmpleado"),
            f("DTO_SREM"),
            f("DtfNmbDptoResidenciaEmpleado"),
            f("MPI_SREM"),
            f("DtfNmbMpioResidenciaEmpleado"),
            f("VAL_SRFA"),
            f("PAI_SRFA"),
            f("DtfNmbPaisResidenciaFamiliar"),
            f("DTO_SRFA"),
            f("DtfNmbDptoResidenciaFamiliar"),
            f("MPI_SRFA"),
            f("DtfNmbMpioResidenciaFamiliar")};
}

// Tells which set of fields holds the record being printed by looking at the dataset the report
// has now. It therefore follows the switch made in frxQryBpBanelStartWalk and the return in
// frxQryBpBanelEndWalk.
const TDtmNmPasal::TCampos& TDtmNmPasal::CamposImpresos() const
{
    return frxQryBpBanel->DataSet() == QryNmPasalPartes ? FCamposPartes : FCamposForma;
}

// Records still to come are read again in parts rather than all fetched into the form, while the
// form holds its records as stored: no change, no filter, the server's order and statement. The
// same count on both sides is the sign that they are the same records; otherwise, and whenever
// the records are to be read whole, the report walks the form's own.
std::function<bool(bool)> TDtmNmPasal::frxQryBpBanelStartWalk()
{
    SClientDataSet* forma = QryNmPasal;
    // When the form has already fetched everything there is nothing to gain from a second reading.
    // The provider and the index are compared because QryNmPasalPartes uses its own: a difference
    // would bring other records or another order than the form shows. An empty function means no
    // reading in parts.
    if (frxQryBpBanel->DataSet() != forma || !forma->Active() || !forma->FetchingRecords() || forma->State() != dsBrowse
        || forma->ChangeCount() > 0 || forma->Filtered() || forma->ProviderName != QryNmPasalPartes->ProviderName
        || forma->IndexFieldNames() != QryNmPasalPartes->IndexFieldNames() || !forma->IndexDescFields().isEmpty())
        return {};
    // The flag is true when the protocol is sqlite, in capitals or not.
    FPartes = std::make_unique<TLecturaPorPartes>(QryNmPasalPartes,
                                                  gStProtocolo.compare(u"sqlite", Qt::CaseInsensitive) == 0);
    // The statement is cut back into the lines it was joined from and sent with the form's
    // parameters. If preparing fails or the totals differ, nothing has been switched yet, so the
    // report carries on with the form's dataset.
    if (!FPartes->Preparar(forma->CommandText.split(QStringLiteral("\r\n")), forma->Params())
        || FPartes->Total() != forma->RecordCount())
        return {};
    // Texts as the form shows them at this moment: a format the form changes while editing too.
    for (TField* f : QryNmPasalPartes->Fields()) {
        TField* g = forma->FieldByName(f->FieldName());
        f->OnGetText = g->OnGetText;
        // The unchecked casts on the form's field rely on both datasets being built from
        // kPasalRecord: the same name has the same class in each. Giving one of them a field of a
        // different class would break this.
        if (auto* n = dynamic_cast<TNumericField*>(f))
            n->SetDisplayFormat(static_cast<TNumericField*>(g)->DisplayFormat());
        else if (auto* d = dynamic_cast<TDateTimeField*>(f))
            d->SetDisplayFormat(static_cast<TDateTimeField*>(g)->DisplayFormat());
    }
    // Done only after every check and copy above; from here on CamposImpresos returns the fields
    // of QryNmPasalPartes.
    frxQryBpBanel->SetDataSet(QryNmPasalPartes);
    // The form must not go on fetching by itself while its records are being read a second time.
    // frxQryBpBanelEndWalk releases it.
    forma->HoldIdleFetch(true);
    // The function reaches the reader through the module, so FPartes has to stay in place until
    // the walk is over.
    return [this](bool primera) { return (*FPartes)(primera); };
}

// Undoes the switch. It can also run after a walk over the form's own records: setting the same
// dataset again and releasing the fetch leave things as they were.
void TDtmNmPasal::frxQryBpBanelEndWalk() noexcept
{
    // An error while closing is dropped here, so that the two steps after it still run and the
    // form gets its dataset and its fetching back.
    try {
        QryNmPasalPartes->Close();
    } catch (...) {}  // what it held goes with it; the form's records are untouched
    frxQryBpBanel->SetDataSet(QryNmPasal);
    QryNmPasal->HoldIdleFetch(false);
}

// Answers the variables by name, with exact spelling and case. For a name not listed, or a
// validation code without a word, Value is left untouched.
void TDtmNmPasal::frxReporteGetValue(const QString& VarName, Variant& Value)
{
    if (VarName == u"gStValidaResidenciaEmpleado") {
        // Reads the code from the record being printed, which may belong to either dataset; taking
        // it from QryNmPasal directly would repeat the form's current record during a reading in
        // parts. A stored "S" prints as "Sí".
        if (const char16_t* w = Validacion(CamposImpresos().VAL_SREM->AsString()))
            Value = Variant(QString::fromUtf16(w));
    } else if (VarName == u"gStValidaResidenciaFamiliar") {
        if (const char16_t* w = Validacion(CamposImpresos().VAL_SRFA->AsString()))
            Value = Variant(QString::fromUtf16(w));
    } else if (VarName == u"gStNomProg") {
        // The form is created after this module and goes before it; the globals it reads stand in.
        Value = Variant(FrmNmPasal ? FrmNmPasal->getNomProg() : gStNombProg);
    } else if (VarName == u"gStCodUsua") {
        Value = Variant(FrmNmPasal ? FrmNmPasal->CodiUsua() : gStCodiUsua);
    }
}
