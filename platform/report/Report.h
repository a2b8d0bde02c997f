// The report engine: a template of bands and objects filled from datasets into pages.
#pragma once
#include "platform_export.h"
#include "platform/sysutils/Classes.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/ui/Graphics.h"
#include "platform/variants/Variant.h"
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TForm;
class QPainter;
class TfrxReport;
class TfrxPDFExport;

// Band report engine. A template (page, bands, objects) is built in code; PrepareReport walks the
// master dataset and lays the bands out into prepared pages of positioned primitives in
// millimetres; the renderer paints a prepared page on any QPainter (image, printer, PDF).

NMPASAL_EXCEPTION(EReportError, Exception)

enum TfrxHAlign { haLeft, haRight, haCenter };
enum TfrxVAlign { vaTop, vaBottom, vaCenter };
enum TfrxBandType { btPageHeader, btColumnHeader, btMasterData, btReportSummary, btPageFooter };
enum TfrxFrameType { ftLeft = 1, ftRight = 2, ftTop = 4, ftBottom = 8 };

// Height counts pixels at 96 dpi, as the stored templates give sizes (13 px is 10 pt).
struct TfrxFont {
    QString Name = QStringLiteral("Arial");
    int Height = 13;
    TFontStyles Style = 0;
    TColor Color = clBlack;
};

// Lines drawn along the edges of an object or band.
struct TfrxFrame {
    int Typ = 0;          // TfrxFrameType flags
    double Width = 0.26;  // mm
    TColor Color = clBlack;
};

// ---- Template -------------------------------------------------------------------------------

enum TfrxViewKind { vkMemo, vkPicture, vkShape, vkLine };

class PLATFORM_EXPORT TfrxView {
public:
    TfrxView(TfrxViewKind kind, const QString& name, double left, double top, double width, double height)
        : Kind(kind), Name(name), Left(left), Top(top), Width(width), Height(height)
    {}
    virtual ~TfrxView() = default;
    const TfrxViewKind Kind;
    QString Name;
    double Left, Top, Width, Height;  // mm from the band's left and top edges
    TfrxFrame Frame;
};

// Space between a memo's edges and its text, 2 px across and 1 px down at 96 dpi as the stored
// templates keep it; without it the texts of neighbouring memos touch.
constexpr double kMemoGapX = 2 * 25.4 / 96, kMemoGapY = 1 * 25.4 / 96;

// Text with bracketed expressions; see TfrxReport for what they may name.
class PLATFORM_EXPORT TfrxMemoView : public TfrxView {
public:
    TfrxMemoView(const QString& name, double left, double top, double width, double height, const QString& text)
        : TfrxView(vkMemo, name, left, top, width, height), Text(text)
    {}
    QString Text;
    TfrxFont Font;
    TfrxHAlign HAlign = haLeft;
    TfrxVAlign VAlign = vaTop;
    bool WordWrap = true;                       // false: one line, cut with an ellipsis where it does not fit
    double GapX = kMemoGapX, GapY = kMemoGapY;  // mm
};

// A picture from a blob field of a report dataset, or a fixed one when no field is named.
class PLATFORM_EXPORT TfrxPictureView : public TfrxView {
public:
    TfrxPictureView(const QString& name, double left, double top, double width, double height)
        : TfrxView(vkPicture, name, left, top, width, height)
    {}
    QString DataSetName;
    QString DataField;
    QImage Picture;
    bool Center = true;
    bool KeepAspectRatio = true;
    bool Stretched = true;
    bool Transparent = false;
};

class TfrxShapeView : public TfrxView {
public:
    TfrxShapeView(const QString& name, double left, double top, double width, double height)
        : TfrxView(vkShape, name, left, top, width, height)
    {
        Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
    }
    bool Filled = false;
    TColor FillColor = clWhite;
};

// From (Left, Top) to (Left + Width, Top + Height); Frame gives the pen.
class TfrxLineView : public TfrxView {
public:
    TfrxLineView(const QString& name, double left, double top, double width, double height)
        : TfrxView(vkLine, name, left, top, width, height)
    {}
};

class PLATFORM_EXPORT TfrxBand {
public:
    TfrxBand(TfrxBandType type, const QString& name, double height) : BandType(type), Name(name), Height(height) {}
    const TfrxBandType BandType;
    QString Name;
    double Height;        // mm
    QString DataSetName;  // master data: the report dataset it prints once per record
    TfrxFrame Frame;      // ruled lines along the band's edges, across its full width

    TfrxMemoView* AddMemo(const QString& name, double left, double top, double width, double height,
                          const QString& text);
    TfrxPictureView* AddPicture(const QString& name, double left, double top, double width, double height);
    TfrxShapeView* AddShape(const QString& name, double left, double top, double width, double height);
    TfrxLineView* AddLine(const QString& name, double left, double top, double width, double height);
    const std::vector<std::unique_ptr<TfrxView>>& Objects() const { return FObjects; }
    TfrxView* FindObject(const QString& name) const;

private:
    std::vector<std::unique_ptr<TfrxView>> FObjects;
};

class PLATFORM_EXPORT TfrxReportPage {
public:
    QString Name = QStringLiteral("Page1");
    double PaperWidth = 215.9, PaperHeight = 279.4;  // mm; Letter portrait
    double LeftMargin = 10, RightMargin = 10, TopMargin = 10, BottomMargin = 10;
    double BandWidth() const { return PaperWidth - LeftMargin - RightMargin; }

    // One band of each kind (one master data band walks one dataset); a second one raises.
    TfrxBand* AddBand(TfrxBandType type, const QString& name, double height);
    TfrxBand* FindBand(const QString& name) const;
    TfrxBand* Band(TfrxBandType type) const;  // the first of that kind, or nullptr
    const std::vector<std::unique_ptr<TfrxBand>>& Bands() const { return FBands; }
    void Clear() { FBands.clear(); }

private:
    std::vector<std::unique_ptr<TfrxBand>> FBands;
};

// Declared report variables; an entry whose name starts with a blank is a category heading.
class PLATFORM_EXPORT TfrxVariables {
public:
    struct TItem {
        QString Name;
        Variant Value;
    };
    void AddCategory(const QString& name);
    void Add(const QString& name, const Variant& value = Variant());
    int IndexOf(const QString& name) const;  // variables only, exact name; -1 when missing
    const std::vector<TItem>& Items() const { return FItems; }
    Variant Value(const QString& name) const;
    void SetValue(const QString& name, const Variant& value);  // declares it when missing
    void Clear() { FItems.clear(); }

private:
    std::vector<TItem> FItems;
};

// ---- Report datasets --------------------------------------------------------------------------

// A TDataSet offered to the report under a name of its own, with the fields the report may use.
class PLATFORM_EXPORT TfrxDBDataset : public TComponent {
public:
    explicit TfrxDBDataset(TComponent* AOwner = nullptr);
    ~TfrxDBDataset() override;
    QString UserName;          // the name the template uses, e.g. "QryNmPasal"
    QStringList FieldAliases;  // fields offered; empty offers every field
    bool CloseDataSource = false;
    bool BCDToCurrency = false;
    // Rows read in parts, so no more than one is held: called with true before the master band
    // walks the dataset, to load the first part into it, and with false at each part's end for
    // the next; false when there are no more rows. Unset, the dataset is walked as it is.
    std::function<bool(bool first)> OnReadPart;
    // Asked as each walk of the master band starts, when OnReadPart is unset: a reader of parts
    // (as OnReadPart) for this walk alone, after putting in DataSet() another dataset with the same
    // fields that it fills; or an empty one, to walk the dataset as it is. OnEndWalk follows every
    // walk that got a reader, however it ends, to put the dataset back.
    std::function<std::function<bool(bool first)>()> OnStartWalk;
    std::function<void()> OnEndWalk;
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* ds);
    bool OffersField(const QString& name) const;

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    TDataSet* FDataSet = nullptr;
};

// ---- Prepared pages ----------------------------------------------------------------------------

enum TfrxPrimitiveKind { pkText, pkImage, pkRect, pkLine };

// One thing laid out on a page, in millimetres from the paper's top-left corner.
struct TfrxPrimitive {
    TfrxPrimitiveKind Kind = pkText;
    QString BandName;
    QString ObjectName;
    QRectF Rect;  // a line runs from topLeft to bottomRight
    QString Text;
    TfrxFont Font;
    TfrxHAlign HAlign = haLeft;
    TfrxVAlign VAlign = vaTop;
    bool WordWrap = true;
    double GapX = 0, GapY = 0;  // mm kept free inside Rect around a text
    QImage Image;
    bool Center = true, KeepAspectRatio = true, Stretched = true, Transparent = false;
    double PenWidth = 0.26;  // mm
    TColor PenColor = clBlack;
    bool Filled = false;
    TColor FillColor = clWhite;
};

// What the pages of one preparation share: for every band, the primitives each printing of it
// makes (names, style and place inside the band), and every distinct text and picture once. A
// page keeps only where each band printed and which texts and pictures it got, so a report of
// many thousand pages stays small.
class TfrxDisplayList {
public:
    enum TEdge : uint8_t { edNone, edTop, edBottom, edLeft, edRight };
    struct TProto {
        TfrxPrimitive Style;  // Rect: the object's rect with the band's top at 0
        TEdge Edge = edNone;  // a frame line along that edge of Style.Rect
        int Slot = -1;        // memo or bound picture: index of its value in the band printing
        int Id = 0;           // unique in the list, for caches of the drawing
    };
    struct TBand {
        std::vector<TProto> Protos;
        int Slots = 0;
    };
    std::vector<TBand> Bands;
    double Left = 0;  // where the bands start, mm from the paper's left edge
    int ProtoCount = 0;
    uint32_t Text(const QString& s);
    uint32_t Picture(const QByteArray& bytes);  // 0: none, or bytes that are no picture
    const QString& TextAt(uint32_t id) const { return FTexts[id]; }
    const QImage& PictureAt(uint32_t id) const { return FPictures[id]; }
    // Once the pages naming them are gone: the texts always, the pictures when many have
    // gathered (a logo on every page is decoded once).
    void Forget();

private:
    std::vector<QString> FTexts;
    QHash<QString, uint32_t> FTextIds;
    std::vector<QImage> FPictures{QImage()};
    QHash<QByteArray, uint32_t> FPictureIds;
};

class PLATFORM_EXPORT TfrxPreparedPage {
public:
    double Width = 0, Height = 0;  // mm
    // The page's primitives in layout order, built on demand.
    std::vector<TfrxPrimitive> Items() const;
    // The texts printed by one object, in layout order (one per printed band instance).
    QStringList TextsOf(const QString& objectName) const;
    QStringList Texts() const;
    // Calls f(style, rect, text, picture, style id) for every primitive in layout order, without
    // building them; the style's own Rect, Text and Image are not the page's.
    using TVisitor = std::function<void(const TfrxPrimitive&, const QRectF&, const QString&, const QImage&, int)>;
    void ForEach(const TVisitor& f) const;

private:
    friend class TfrxLayout;
    struct TBandPrint {
        uint32_t Band;
        uint32_t FirstValue;
        double Top;
    };
    std::shared_ptr<TfrxDisplayList> FList;
    std::vector<TBandPrint> FPrints;
    std::vector<uint32_t> FValues;  // text or picture ids, by band printing and slot
};

// Paints a prepared page onto the painter's device at its own resolution. target (device pixels)
// defaults to the whole device.
void RenderPreparedPage(const TfrxPreparedPage& page, QPainter& painter, QRectF target = QRectF());
// The page as an image at the given resolution, white background.
PLATFORM_EXPORT QImage RenderPageToImage(const TfrxPreparedPage& page, double dpi = 96.0);

// ---- The report ----------------------------------------------------------------------------------

// Takes each page as soon as it is complete; the page is gone once it returns.
using TfrxPageSink = std::function<void(const TfrxPreparedPage&)>;

using TfrxGetValueEvent = std::function<void(const QString& VarName, Variant& Value)>;

struct TfrxPrintOptions {
    bool ShowDialog = true;
    QString PrinterName = QStringLiteral("Por defecto");  // "Por defecto": the system default printer
    int Copies = 1;
    int PrintOnSheet = 0;
};

enum TfrxPreviewButton {
    pbPrint = 1,
    pbLoad = 2,
    pbSave = 4,
    pbExport = 8,
    pbZoom = 16,
    pbFind = 32,
    pbOutline = 64,
    pbPageSetup = 128,
    pbTools = 256,
    pbEdit = 512,
    pbNavigator = 1024,
    pbExportQuick = 2048,
};
using TfrxPreviewButtons = int;

// Load, save, outline, tools and edit have no button in our preview: prepared pages are not
// stored, and editing in the preview is off.
struct TfrxPreviewOptions {
    TfrxPreviewButtons Buttons = pbPrint | pbExport | pbZoom | pbFind | pbPageSetup | pbNavigator | pbExportQuick;
    bool AllowEdit = false;
    double Zoom = 1.0;
};

// Memo expressions:
//   [DataSet."FIELD"]   display text of FIELD in the current record of that report dataset
//   [PAGE#] [TOTALPAGES#]   page number and page count
//   [DATE] [TIME]       moment of preparing, in the process short date and long time formats
//   [COUNT(Band)]       times the master band Band has printed so far
//   [Name]              OnGetValue(Name, Value) with Value empty; then the declared variable
class PLATFORM_EXPORT TfrxReport : public TComponent {
public:
    explicit TfrxReport(TComponent* AOwner = nullptr);
    ~TfrxReport() override;

    TfrxReportPage& Page() { return FPage; }
    const TfrxReportPage& Page() const { return FPage; }
    TfrxVariables& Variables() { return FVariables; }
    TfrxPrintOptions PrintOptions;
    TfrxPreviewOptions PreviewOptions;
    TfrxGetValueEvent OnGetValue;
    // Called as the layout goes, after every master block: blocks placed in this run, pages so far.
    std::function<void(int records, int pages)> OnProgress;
    QString ReportTitle;

    // Report datasets; the report does not own them and forgets one that goes away.
    void AddDataSet(TfrxDBDataset* ds);
    void RemoveDataSet(TfrxDBDataset* ds);
    TfrxDBDataset* FindDataSet(const QString& userName) const;
    const std::vector<TfrxDBDataset*>& DataSets() const { return FDataSets; }

    // Export filter the preview window offers; not owned.
    TfrxPDFExport* PDFExport() const { return FPDFExport; }
    void SetPDFExport(TfrxPDFExport* e);

    // Builds the prepared pages; clearLast false appends to the pages already prepared.
    bool PrepareReport(bool ClearLastReport = true);
    const std::vector<TfrxPreparedPage>& PreparedPages() const { return FPages; }
    int PageCount() const { return int(FPages.size()); }
    void ClearPreparedPages() { FPages.clear(); }
    TDateTime PrintDateTime() const { return FNow; }
    // Lays the report out and hands every page to sink as soon as it is complete, keeping none,
    // so memory stays flat however many pages there are; firstPage pages come before (a joined
    // file). When a text prints the page count, a first pass counts the pages, evaluating nothing.
    // Returns the pages made.
    int StreamReport(const TfrxPageSink& sink, int firstPage = 0);
    // Pages of the last print or export, kept or streamed.
    int PagesWritten() const { return FPagesWritten; }
    // Records of the master band's dataset when it is open, else 0.
    int MasterRecordCount() const;

    // Prepares, with its progress shown, and shows the preview modally.
    void ShowReport(bool ClearLastReport = true);
    // The prepared pages on the printer of PrintOptions, or with none prepared each page as it is
    // prepared; false when the print dialog was cancelled.
    bool Print(QWidget* dialogParent = nullptr);
    // Writes the prepared pages to a PDF file with the settings of PDFExport, or the defaults when
    // none is set; with no pages prepared, each page is written as it is prepared, none kept.
    void ExportToPdf(const QString& FileName);
    // One preparation after another in one file, numbered on, each written as it is prepared:
    // nextRun(i) readies the data of run i and returns false when there are no more.
    void ExportJoinedToPdf(const QString& FileName, const std::function<bool(int)>& nextRun);

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    friend class TfrxLayout;
    friend class TfrxPDFExport;
    TfrxReportPage FPage;
    TfrxVariables FVariables;
    std::vector<TfrxDBDataset*> FDataSets;
    std::vector<TfrxPreparedPage> FPages;
    TfrxPDFExport* FPDFExport = nullptr;
    TDateTime FNow;
    int FPagesWritten = 0;
    int CountPages();
};

// ---- PDF export ---------------------------------------------------------------------------------

enum TfrxPDFPermission { ePrint = 1, eModify = 2, eCopy = 4, eAnnot = 8 };

// Settings of a PDF export. The title, author, subject and creator go to the document information
// and to its XMP metadata; PDF/A is Qt's own; the rest are kept for the template and have no
// effect on Qt's output.
class PLATFORM_EXPORT TfrxPDFExport : public TComponent {
public:
    explicit TfrxPDFExport(TComponent* AOwner = nullptr);
    QString FileName;
    bool ShowDialog = true;  // the preview asks for the file name
    bool UseFileCache = true;
    bool ShowProgress = true;
    bool OverwritePrompt = false;
    bool DataOnly = false;
    bool PrintOptimized = false;
    bool Outline = false;
    bool Background = false;
    bool HTMLTags = true;
    int Quality = 95;
    bool Transparency = false;
    QString Title;  // empty: the report's title
    QString Author = QStringLiteral("FastReport");
    QString Subject = QStringLiteral("FastReport PDF export");
    QString Creator = QStringLiteral("FastReport");
    int ProtectionFlags = ePrint | eModify | eCopy | eAnnot;
    bool HideToolbar = false, HideMenubar = false, HideWindowUI = false;
    bool FitWindow = false, CenterWindow = false, PrintScaling = false;
    bool PDFA = false;
    int Resolution = 600;  // dpi of the page drawing
    // Runs as each export starts, so the document information can name who and what it is for.
    std::function<void(TfrxPDFExport* Sender)> OnBeforeExport;

    // Writes the report's prepared pages to fileName (FileName when empty); with none prepared,
    // each page as it is prepared.
    void Export(TfrxReport* report, const QString& fileName = QString());
    // Several preparations in one file; see TfrxReport::ExportJoinedToPdf.
    void ExportJoined(TfrxReport* report, const QString& fileName, const std::function<bool(int)>& nextRun);

private:
    void Write(TfrxReport* report, const QString& fileName, const std::function<bool(int)>* nextRun);
};

// ---- Printer setup -------------------------------------------------------------------------------

// The page setup dialog over the process-wide report printer.
class PLATFORM_EXPORT TPrinterSetupDialog : public TComponent {
public:
    explicit TPrinterSetupDialog(TComponent* AOwner = nullptr);
    // Shows the dialog modally over parent's window; true when accepted.
    bool Execute(TForm* parent = nullptr);
};

// Raises EReportError in Spanish when no printer is installed, or when name (other than
// "Por defecto") is not one of them; returns the printer's system name.
QString ResolvePrinterName(const QString& name);
