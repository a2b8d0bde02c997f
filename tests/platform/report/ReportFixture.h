// Test fixture for the report engine: a dataset and a report over it.
#pragma once
#include "fixtures/DbFixture.h"
#include "platform/report/Report.h"
#include <QBuffer>
#include <QImage>
#include <QSet>

// A report over QryPrueba (master) and a one-row company dataset (page header), built the way
// a data module builds its template in code.
//
// Geometry: Letter with 10 mm margins leaves 259.4 mm; header 25 + column header 10 + footer 4
// leave 220.4 mm for 50 mm blocks, so four blocks fit on a page.
struct TReportFixture {
    // Tied to the 50 mm master band in BuildTemplate: 220.4 / 50 is 4.4, and a block that does not
    // fit whole goes to the next page. The pagination test works out its expected blocks from
    // this, so both must change together.
    static constexpr int BlocksPerPage = 4;
    // Measured in mm from the top edge of the paper, so 45; block n of a page, counted from 0,
    // begins at 45 + 50 * n.
    static constexpr double HeaderBottom = 10 + 25 + 10;  // top margin, page header, column header

    // Declared before Owner and therefore destroyed after it: the report pieces that read this
    // dataset go first.
    TTestData Data;
    // Owns the objects the four pointers below refer to, so the fixture has no deletes of its own.
    TComponent Owner;
    TClientDataSet* Empresa;
    TfrxReport* Report;
    TfrxDBDataset* RdsPrueba;
    TfrxDBDataset* RdsEmpresa;
    // Filled by the handler set in the constructor; a test that replaces OnGetValue stops the
    // recording.
    QSet<QString> Asked;  // names the value-request event was asked for

    // summaryHeight decides where the summary lands after a full page: four blocks end at 245 mm
    // and the footer starts at 265.4, which leaves 20.4 mm. The default 8 fits there, 25 does not.
    explicit TReportFixture(int rows, double summaryHeight = 8)
    {
        Data.Amount->SetDisplayFormat(QStringLiteral("#,##0.00"));
        Data.Ds->LoadFromPacket(MakePacket(rows, false));

        Empresa = new TClientDataSet(&Owner);
        // Two records: the header prints the first until a test moves the dataset to the second,
        // whose null picture gives an empty logo.
        TDataPacket emp({{QStringLiteral("COD_EMPR"), ftInteger, 0, true},
                         {QStringLiteral("NOM_EMPR"), ftString, 60},
                         {QStringLiteral("NIT_EMPR"), ftString, 20},
                         {QStringLiteral("BMP_REPO"), ftGraphic, 0}});
        emp.AppendValues({Variant(int32_t(1)), Variant(QStringLiteral("Empresa Uno S.A.")),
                          Variant(QStringLiteral("800.123.456-7")), Variant(RedPng())});
        emp.AppendValues({Variant(int32_t(2)), Variant(QStringLiteral("Empresa Dos Ltda.")),
                          Variant(QStringLiteral("900.555.111-0")), Variant::Null()});
        Empresa->LoadFromPacket(std::move(emp));

        Report = new TfrxReport(&Owner);
        Report->SetName(QStringLiteral("frxReporte"));
        RdsPrueba = new TfrxDBDataset(&Owner);
        RdsPrueba->UserName = QStringLiteral("QryPrueba");
        RdsPrueba->SetDataSet(Data.Ds);
        RdsEmpresa = new TfrxDBDataset(&Owner);
        RdsEmpresa->UserName = QStringLiteral("QryGnEmpre");
        RdsEmpresa->FieldAliases = {QStringLiteral("COD_EMPR"), QStringLiteral("NOM_EMPR"), QStringLiteral("NIT_EMPR"),
                                    QStringLiteral("BMP_REPO")};
        RdsEmpresa->SetDataSet(Empresa);
        // AddDataSet refuses a report dataset with no UserName or with one already taken, so the
        // names are set before this.
        Report->AddDataSet(RdsPrueba);
        Report->AddDataSet(RdsEmpresa);
        Report->Variables().AddCategory(QStringLiteral(" Globales"));
        Report->Variables().Add(QStringLiteral("gStDeclarada"), Variant(QStringLiteral("valor declarado")));
        Report->Variables().Add(QStringLiteral("gStCodUsua"));
        // A name is noted before the handler decides, so those it leaves untouched are recorded
        // too; for them the report falls back on the declared variable, or on empty text. The
        // lambda holds this, so a fixture must not be copied or moved.
        Report->OnGetValue = [this](const QString& name, Variant& value) {
            Asked.insert(name);
            // Reads the record the dataset stands on at the moment of asking, so the first block
            // gets "V-Nombre 001".
            if (name == u"gStVar")
                value = Variant(QStringLiteral("V-") + Data.Name->AsString());
            else if (name == u"gStCodUsua")
                value = Variant(QStringLiteral("USR01"));
        };
        BuildTemplate(summaryHeight);
    }

    static QByteArray RedPng()
    {
        // The same proportions as the 40 x 25 mm logo box, so the picture fills it with no blank
        // strip.
        QImage img(40, 25, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return bytes;
    }

    // Positions are in mm from the band's corner; the report adds the margin and the band's top.
    // MemUsuario, at 60 here, prints 70 mm from the paper's left edge.
    void BuildTemplate(double summaryHeight)
    {
        TfrxReportPage& p = Report->Page();
        TfrxBand* ph = p.AddBand(btPageHeader, QStringLiteral("PageHeader1"), 25);
        TfrxPictureView* logo = ph->AddPicture(QStringLiteral("PicLogo"), 0, 0, 40, 25);
        logo->DataSetName = QStringLiteral("QryGnEmpre");
        logo->DataField = QStringLiteral("BMP_REPO");
        TfrxMemoView* m =
            ph->AddMemo(QStringLiteral("MemEmpresa"), 40, 3, 130, 5, QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"));
        m->Font.Style = fsBold;
        m = ph->AddMemo(QStringLiteral("MemNit"), 120, 8, 50, 4, QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]"));
        m->Font.Height = 11;
        m->HAlign = haRight;
        m = ph->AddMemo(QStringLiteral("MemPagina"), 170, 8, 26, 4, QStringLiteral("Página: [PAGE#] de [TOTALPAGES#]"));
        m->Font.Height = 8;
        m->VAlign = vaCenter;
        ph->AddMemo(QStringLiteral("MemFecha"), 170, 12, 26, 4, QStringLiteral("Fecha: [DATE]"))->Font.Height = 8;
        ph->AddMemo(QStringLiteral("MemHora"), 170, 16, 26, 4, QStringLiteral("Hora: [TIME]"))->Font.Height = 8;

        // Holds no objects: its frame alone draws the two rules, at 35 and 45 mm.
        TfrxBand* ch = p.AddBand(btColumnHeader, QStringLiteral("ColumnHeader1"), 10);
        ch->Frame.Typ = ftTop | ftBottom;
        ch->Frame.Width = 0.5;

        TfrxBand* md = p.AddBand(btMasterData, QStringLiteral("MasterData1"), 50);
        md->DataSetName = QStringLiteral("QryPrueba");
        md->AddMemo(QStringLiteral("LblNombre"), 1, 1.5, 30, 4, QStringLiteral("Nombre"))->Font.Style = fsBold;
        md->AddMemo(QStringLiteral("MemNombre"), 1, 6, 60, 4, QStringLiteral("[QryPrueba.\"NAME\"]"));
        md->AddMemo(QStringLiteral("MemImporte"), 70, 6, 25, 4, QStringLiteral("[QryPrueba.\"AMOUNT\"]"))->HAlign =
            haRight;
        md->AddMemo(QStringLiteral("MemCalc"), 100, 6, 30, 4, QStringLiteral("[QryPrueba.\"CALC\"]"));
        md->AddMemo(QStringLiteral("MemVar"), 1, 14, 60, 4, QStringLiteral("[gStVar]"));
        // The angle brackets are plain text around the expression, so an empty value still prints
        // "<>" and can be told from a memo that did not print.
        md->AddMemo(QStringLiteral("MemNada"), 70, 14, 30, 4, QStringLiteral("<[gStNada]>"));
        md->AddMemo(QStringLiteral("MemDeclarada"), 100, 14, 40, 4, QStringLiteral("[gStDeclarada]"));
        // COUNT takes the band's name, not the dataset's. Inside the band it is a running number;
        // in the summary it is the total.
        md->AddMemo(QStringLiteral("MemContador"), 150, 14, 20, 4, QStringLiteral("#[COUNT(MasterData1)]"));
        md->AddShape(QStringLiteral("ShpCaja"), 0.5, 13, 97, 19);

        TfrxBand* rs = p.AddBand(btReportSummary, QStringLiteral("ReportSummary1"), summaryHeight);
        TfrxMemoView* cnt = rs->AddMemo(QStringLiteral("MemTotal"), 114, 3, 74, 4,
                                        QStringLiteral("Número registros detalle: [COUNT(MasterData1)]"));
        cnt->HAlign = haRight;

        TfrxBand* pf = p.AddBand(btPageFooter, QStringLiteral("PageFooter1"), 4);
        pf->AddMemo(QStringLiteral("MemUsuario"), 60, 0, 50, 4, QStringLiteral("Usuario: [gStCodUsua]"))->Font.Height =
            11;
        TfrxMemoView* f = pf->AddMemo(QStringLiteral("MemFirma"), 160, 0, 36, 4, QStringLiteral("Halvern"));
        f->Font.Style = fsItalic;
    }

    // The texts of one object over every prepared page, in order.
    QStringList AllTexts(const QString& objectName) const
    {
        QStringList out;
        // A master band object adds one text per block, a page header object one per page.
        for (const auto& page : Report->PreparedPages())
            out << page.TextsOf(objectName);
        return out;
    }
};
