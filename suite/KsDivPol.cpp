// The political-division picker: country, department, municipality chosen and written to the fields.
#include "suite/KsDivPol.h"
#include "suite/KPField.h"
#include "suite/SClientDataSet.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include <QComboBox>
#include <algorithm>
#include <QPainter>
#include <memory>
#include <QScopedValueRollback>

// ---- TKsDivPolForma --------------------------------------------------------------------------

TKsDivPolForma::TKsDivPolForma(TComponent* AOwner, TCustomRemoteServer* servidor) : TForm(AOwner), FServidor(servidor)
{
    SetCaption(QStringLiteral("División Política"));
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(330);
    SetClientHeight(176);
    const QString captions[] = {QStringLiteral("País"), QStringLiteral("Departamento"), QStringLiteral("Municipio")};
    // Addresses of the members, so that one loop can build the three rows and still fill CmbPais,
    // CmbDpto and CmbMpio. Rows are 36 pixels apart: the combos sit at 12, 48 and 84.
    TComboBox** combos[] = {&CmbPais, &CmbDpto, &CmbMpio};
    for (int i = 0; i < 3; ++i) {
        auto* l = new TLabel(this);
        l->SetParent(this);
        l->SetCaption(captions[i]);
        l->SetBounds(12, 16 + i * 36, 90, 14);
        auto* c = new TComboBox(this);
        c->SetParent(this);
        c->SetStyle(csDropDownList);
        c->SetDropDownCount(16);
        c->SetBounds(104, 12 + i * 36, 214, 22);
        *combos[i] = c;
    }
    // A change at one level reloads the levels below it. Elegir calls the same loaders itself when
    // it chooses from code.
    CmbPais->OnChange = [this](TComponent*) { CargarDptos(); };
    CmbDpto->OnChange = [this](TComponent*) { CargarMpios(); };
    BtnAceptar = new TBitBtn(this);
    BtnAceptar->SetParent(this);
    BtnAceptar->SetKind(bkOK);
    BtnAceptar->SetBounds(150, 140, 80, 26);
    BtnAceptar->OnClick = [this](TComponent*) { AceptarClick(); };
    BtnCancelar = new TBitBtn(this);
    BtnCancelar->SetParent(this);
    BtnCancelar->SetKind(bkCancel);
    BtnCancelar->SetBounds(238, 140, 80, 26);
    // Only the countries are loaded at the start; the other two lists wait for a choice above
    // them.
    Llenar(CmbPais, FPaises, QStringLiteral("SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE ORDER BY NOM_PAIS, COD_PAIS"), {});
    SetActiveControl(CmbPais);
}

// The combo's position is the index into the code list. -1 means nothing chosen, and also covers a
// position beyond the codes loaded.
int TKsDivPolForma::Codigo(const TComboBox* cmb, const std::vector<int>& codigos)
{
    const int i = cmb->ItemIndex();
    return i >= 0 && i < int(codigos.size()) ? codigos[size_t(i)] : -1;
}

void TKsDivPolForma::Llenar(TComboBox* cmb, std::vector<int>& codigos, const QString& sql,
                            const std::vector<std::pair<QString, int>>& params)
{
    // Emptied before the query: if opening it raises, the old texts may still show, but Codigo
    // gives -1 for them rather than a stale code.
    codigos.clear();
    QStringList items;
    // Without a server the combo ends up empty and no error is raised.
    if (FServidor) {
        SClientDataSet q;
        q.SetRemoteServer(FServidor);
        q.ProviderName = QStringLiteral("DtsPTemporal");
        q.SetStatement({sql});
        for (const auto& [name, value] : params)
            q.Params().CreateParam(ftInteger, name, ptInput).SetAsInteger(value);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            // Code and text are added in the same pass, which keeps both lists in step. A row with
            // code 5 and name "X " adds 5 and "5 - X". The two-argument arg() fills both places at
            // once, so a "%1" inside a name is left alone.
            codigos.push_back(q.Fields()[0]->AsInteger());
            items << QStringLiteral("%1 - %2").arg(q.Fields()[0]->AsString(), Trim(q.Fields()[1]->AsString()));
        }
    }
    cmb->Items().SetStrings(items);
    // No entry is preselected, so the level counts as missing until somebody chooses.
    cmb->SetItemIndex(-1);
}

void TKsDivPolForma::CargarDptos()
{
    const int pais = Pais();
    if (pais < 0) {
        FDptos.clear();
        CmbDpto->Items().Clear();
    } else {
        // GN_DIVIP holds both levels: a row with COD_MPIO = 0 names the department itself, and the
        // other rows are its municipalities. CargarMpios excludes the zero row for that reason.
        Llenar(CmbDpto, FDptos,
               QStringLiteral("SELECT COD_DPTO, NOM_MPIO FROM GN_DIVIP WHERE COD_PAIS = :P_COD_PAIS AND COD_MPIO = 0"
                              " ORDER BY NOM_MPIO, COD_DPTO"),
               {{QStringLiteral("P_COD_PAIS"), pais}});
    }
    // Runs in both cases. The department has just been left unchosen or emptied, so this clears
    // municipalities that belonged to the former one.
    CargarMpios();
}

void TKsDivPolForma::CargarMpios()
{
    // Both codes are needed, because the query looks a department up within its country.
    const int pais = Pais(), dpto = Dpto();
    if (pais < 0 || dpto < 0) {
        FMpios.clear();
        CmbMpio->Items().Clear();
        return;
    }
    Llenar(
        CmbMpio, FMpios,
        QStringLiteral("SELECT COD_MPIO, NOM_MPIO FROM GN_DIVIP WHERE COD_PAIS = :P_COD_PAIS AND COD_DPTO = :P_COD_DPTO"
                       " AND COD_MPIO <> 0 ORDER BY NOM_MPIO, COD_MPIO"),
        {{QStringLiteral("P_COD_PAIS"), pais}, {QStringLiteral("P_COD_DPTO"), dpto}});
}

// Works from the top down, since each list must be loaded before its code can be searched. (-1,
// -1, -1) returns true with nothing chosen. With a known country and an unknown department, the
// country stays chosen and the result is false. Below a level given as -1, the remaining codes are
// ignored.
bool TKsDivPolForma::Elegir(int pais, int dpto, int mpio)
{
    auto indexOf = [](const std::vector<int>& v, int code) {
        const auto it = std::find(v.begin(), v.end(), code);
        return it == v.end() ? -1 : int(it - v.begin());
    };
    const int ip = indexOf(FPaises, pais);
    CmbPais->SetItemIndex(ip);
    CargarDptos();
    if (ip < 0)
        return pais < 0;
    const int id = indexOf(FDptos, dpto);
    CmbDpto->SetItemIndex(id);
    CargarMpios();
    if (id < 0)
        return dpto < 0;
    const int im = indexOf(FMpios, mpio);
    CmbMpio->SetItemIndex(im);
    return im >= 0 || mpio < 0;
}

void TKsDivPolForma::AceptarClick()
{
    // All three levels are required. Resetting the modal result keeps the dialog open, and focus
    // goes to the highest level still missing.
    if (Pais() < 0 || Dpto() < 0 || Mpio() < 0) {
        SetModalResult(mrNone);
        ShowMessage(QStringLiteral("Seleccione el país, el departamento y el municipio."));
        TComboBox* missing = Pais() < 0 ? CmbPais : Dpto() < 0 ? CmbDpto : CmbMpio;
        if (missing->CanFocus())
            missing->SetFocus();
    }
}

// ---- TKsDivPol -------------------------------------------------------------------------------

TKsDivPol::TKsDivPol(TComponent* AOwner) : TSpeedButton(AOwner)
{
    // A circle, a narrower ellipse and two crossing lines make a globe, drawn in whatever ink
    // colour the callback receives.
    SetGlyph(TKPField::TwoStateGlyph([](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawEllipse(QRectF(5, 1.5, 6, 13));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    }));
    SetNumGlyphs(2);
    SetHint(QStringLiteral("División Política"));
    SetShowHint(true);
}

void TKsDivPol::SetDataSource(TDataSource* ds) { FDataLink.SetDataSource(ds); }

std::vector<TField*> TKsDivPol::Campos3() const
{
    TDataSet* ds = FDataLink.DataSet();
    if (!ds)
        throw EInvalidOperation(
            QStringLiteral(
                "El selector de división política «%1» no tiene una fuente de datos con su conjunto de datos")
                .arg(Name()));
    // Order matters in Campos: country, department, municipality. Names beyond the third are
    // ignored.
    if (FCampos.Count() < 3)
        throw EInvalidOperation(
            QStringLiteral(
                "El selector de división política «%1» necesita tres campos (país, departamento y municipio) en Campos")
                .arg(Name()));
    std::vector<TField*> fields;
    for (int i = 0; i < 3; ++i)
        fields.push_back(ds->FieldByName(Trim(FCampos[i])));
    return fields;
}

TCustomRemoteServer* TKsDivPol::Servidor() const
{
    return ServidorDelControl(FDataLink.DataSet(), QStringLiteral("El selector de división política «%1»").arg(Name()));
}

bool TKsDivPol::PuedeEditar() const
{
    TDataSet* ds = FDataLink.DataSet();
    if (!ds || !ds->Active() || !ds->CanModify() || FDataLink.ReadOnly())
        return false;
    // One field that cannot be modified refuses the whole place, so a record never gets part of
    // the three codes for that reason.
    for (TField* f : Campos3())
        if (!f->CanModify())
            return false;
    if (FDataLink.Editing())
        return true;
    // Outside an edit, the button may start one only where the data source allows automatic
    // editing and the dataset is browsing.
    return DataSource()->AutoEdit() && ds->State() == dsBrowse;
}

bool TKsDivPol::AplicarDivision(int pais, int dpto, int mpio)
{
    // Called just for its exceptions: a missing dataset or too few names in Campos raises here,
    // where PuedeEditar would merely return false for the missing dataset.
    Campos3();
    if (!PuedeEditar() || !EditFrom(FDataLink, this))
        return false;
    // Edit may have moved to a new record (an empty dataset inserts): find the fields again.
    const std::vector<TField*> f = Campos3();
    f[0]->SetAsInteger(pais);
    f[1]->SetAsInteger(dpto);
    f[2]->SetAsInteger(mpio);
    return true;
}

bool TKsDivPol::Seleccionar()
{
    const std::vector<TField*> f = Campos3();
    // Checked before the chooser opens, so nobody picks a place that could not be written.
    if (!PuedeEditar())
        return false;
    // A null field becomes -1, which Elegir takes as unchosen. A record holding 5, 8 and null
    // opens with country and department chosen and the municipality blank.
    auto code = [](TField* x) { return x->IsNull() ? -1 : x->AsInteger(); };
    const int pais = code(f[0]), dpto = code(f[1]), mpio = code(f[2]);
    // The form has no owner, so this pointer alone frees it. It must outlive ShowModal because the
    // chosen codes are read from its combos afterwards.
    std::unique_ptr<TKsDivPolForma> forma(new TKsDivPolForma(nullptr, Servidor()));
    forma->AfterConstruction();
    // The result is ignored on purpose: a code that is no longer in the tables leaves its level
    // blank, and AceptarClick then demands a choice.
    forma->Elegir(pais, dpto, mpio);
    TModalResult r = mrCancel;
    {
        // Puts FVentana back when the block ends, even if ShowModal raises, so Ventana() does not
        // return a form already destroyed.
        const QScopedValueRollback abierta(FVentana, forma.get());
        r = forma->ShowModal();
    }
    // Cancelling stops here and writes nothing. AplicarDivision checks again whether the dataset
    // can be edited, as its state may have changed while the dialog was open.
    return r == mrOk && AplicarDivision(forma->Pais(), forma->Dpto(), forma->Mpio());
}

void TKsDivPol::Click()
{
    TSpeedButton::Click();
    Seleccionar();
}
