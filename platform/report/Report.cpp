// The report engine: bands, memos, pictures and shapes laid out page by page from a dataset.
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/db/DB.h"
#include "platform/sysutils/SysUtils.h"
#include <QRegularExpression>
#include <QScopeGuard>
#include <map>

// ---- Template ---------------------------------------------------------------------------------

TfrxMemoView* TfrxBand::AddMemo(const QString& name, double left, double top, double width, double height,
                                const QString& text)
{
    // The band owns the view through a unique_ptr, so the returned pointer stays valid when later
    // additions reallocate FObjects. Names are not checked for repeats here; FindObject returns
    // the first match in order of adding.
    FObjects.push_back(std::make_unique<TfrxMemoView>(name, left, top, width, height, text));
    return static_cast<TfrxMemoView*>(FObjects.back().get());
}

TfrxPictureView* TfrxBand::AddPicture(const QString& name, double left, double top, double width, double height)
{
    FObjects.push_back(std::make_unique<TfrxPictureView>(name, left, top, width, height));
    return static_cast<TfrxPictureView*>(FObjects.back().get());
}

TfrxShapeView* TfrxBand::AddShape(const QString& name, double left, double top, double width, double height)
{
    FObjects.push_back(std::make_unique<TfrxShapeView>(name, left, top, width, height));
    return static_cast<TfrxShapeView*>(FObjects.back().get());
}

TfrxLineView* TfrxBand::AddLine(const QString& name, double left, double top, double width, double height)
{
    FObjects.push_back(std::make_unique<TfrxLineView>(name, left, top, width, height));
    return static_cast<TfrxLineView*>(FObjects.back().get());
}

TfrxView* TfrxBand::FindObject(const QString& name) const
{
    for (const auto& o : FObjects)
        if (o->Name.compare(name, Qt::CaseInsensitive) == 0)
            return o.get();
    return nullptr;
}

TfrxBand* TfrxReportPage::AddBand(TfrxBandType type, const QString& name, double height)
{
    // All checks come before the push, so a refused band leaves the page as it was. Unique names
    // and one band per type are what let FindBand and Band stop at their first match.
    if (name.isEmpty() || FindBand(name))
        throw EReportError(QStringLiteral("El nombre de banda «%1» está vacío o repetido.").arg(name));
    if (Band(type))
        throw EReportError(
            QStringLiteral("La banda «%1» repite una clase de banda que solo puede haber una vez.").arg(name));
    if (height <= 0)
        throw EReportError(QStringLiteral("La banda «%1» debe tener una altura mayor que cero.").arg(name));
    FBands.push_back(std::make_unique<TfrxBand>(type, name, height));
    return FBands.back().get();
}

TfrxBand* TfrxReportPage::FindBand(const QString& name) const
{
    for (const auto& b : FBands)
        if (b->Name.compare(name, Qt::CaseInsensitive) == 0)
            return b.get();
    return nullptr;
}

// Null when the template has no such band; the layout treats every band type as optional and skips
// what is missing.
TfrxBand* TfrxReportPage::Band(TfrxBandType type) const
{
    for (const auto& b : FBands)
        if (b->BandType == type)
            return b.get();
    return nullptr;
}

void TfrxVariables::AddCategory(const QString& name)
{
    // The leading space is what marks a category: "Totales" is stored as " Totales", and IndexOf
    // passes over such entries.
    FItems.push_back({name.startsWith(u' ') ? name : u' ' + name, Variant()});
}

void TfrxVariables::Add(const QString& name, const Variant& value)
{
    if (Trim(name).isEmpty())
        throw EReportError(QStringLiteral("Una variable del reporte necesita un nombre."));
    if (IndexOf(name) >= 0)
        throw EReportError(QStringLiteral("La variable «%1» ya está declarada en el reporte.").arg(name));
    FItems.push_back({name, value});
}

int TfrxVariables::IndexOf(const QString& name) const
{
    // Variable names compare exactly, case included, unlike the names of bands, objects and
    // datasets: [Total] and [total] are two variables.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i].Name.startsWith(u' ') && FItems[i].Name == name)
            return int(i);
    return -1;
}

Variant TfrxVariables::Value(const QString& name) const
{
    const int i = IndexOf(name);
    // An unknown name gives an Empty variant and raises nothing.
    return i < 0 ? Variant() : FItems[size_t(i)].Value;
}

void TfrxVariables::SetValue(const QString& name, const Variant& value)
{
    const int i = IndexOf(name);
    if (i < 0)
        Add(name, value);
    else
        FItems[size_t(i)].Value = value;
}

// ---- Report datasets ----------------------------------------------------------------------------

TfrxDBDataset::TfrxDBDataset(TComponent* AOwner) : TComponent(AOwner) {}

// Withdraws the free notification, so the dataset does not later notify an object that no longer
// exists.
TfrxDBDataset::~TfrxDBDataset() { SetDataSet(nullptr); }

void TfrxDBDataset::SetDataSet(TDataSet* ds)
{
    if (FDataSet == ds)
        return;
    if (FDataSet)
        FDataSet->RemoveFreeNotification(this);
    FDataSet = ds;
    if (FDataSet)
        FDataSet->FreeNotification(this);
}

bool TfrxDBDataset::OffersField(const QString& name) const
{
    // Without aliases every field is offered; once the list has entries, FieldOf reports a field
    // outside it as missing even if the dataset has it.
    if (FieldAliases.isEmpty())
        return true;
    for (const QString& f : FieldAliases)
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TfrxDBDataset::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    // The dataset is being destroyed: just forget the pointer, as SetDataSet would call into it
    // again.
    if (op == opRemove && c == FDataSet)
        FDataSet = nullptr;
}

// ---- Prepared pages --------------------------------------------------------------------------

uint32_t TfrxDisplayList::Text(const QString& s)
{
    // Equal texts share one id, which is their index in FTexts: after a Forget, "A", "B", "A" give
    // 0, 1, 0.
    const auto it = FTextIds.constFind(s);
    if (it != FTextIds.constEnd())
        return it.value();
    const auto id = uint32_t(FTexts.size());
    FTexts.push_back(s);
    FTextIds.insert(s, id);
    return id;
}

uint32_t TfrxDisplayList::Picture(const QByteArray& bytes)
{
    // Id 0 means no picture. This counts on FPictures already holding an entry 0: with an empty
    // list the first decoded image would get id 0 and not be stored.
    if (bytes.isEmpty())
        return 0;
    const auto it = FPictureIds.constFind(bytes);
    if (it != FPictureIds.constEnd())
        return it.value();
    // Decoded once however many pages print it; bytes that are no picture leave the place empty.
    const QImage img = QImage::fromData(bytes);
    const uint32_t id = img.isNull() ? 0 : uint32_t(FPictures.size());
    if (id)
        FPictures.push_back(img);
    // Bytes that failed to decode are remembered as 0 too, so they are not tried again on every
    // printing.
    FPictureIds.insert(bytes, id);
    return id;
}

void TfrxDisplayList::Forget()
{
    // Called after each page that is not kept. Texts and their ids must go together, or Text would
    // return ids past the end of FTexts. Pictures stay for later pages until the list exceeds 32
    // entries; then entry 0 alone survives. Bands stay because the layout's BandIds still index
    // them.
    FTexts.clear();
    FTextIds.clear();
    if (FPictures.size() > 32) {
        FPictures.resize(1);
        FPictureIds.clear();
    }
}

namespace {

QRectF ProtoRect(const TfrxDisplayList::TProto& pr, double left, double top)
{
    // The prototype's rectangle is relative to its band; left and top place this printing. An
    // object at (5, 2) sized 40 x 10, in a band printed at left 10 and top 100, gives (15, 102,
    // 40, 10). Its edBottom line is a rectangle of no height from (15, 112) to (55, 112).
    const QRectF& b = pr.Style.Rect;
    const QRectF r(left + b.x(), top + b.y(), b.width(), b.height());
    switch (pr.Edge) {
    case TfrxDisplayList::edNone: return r;
    case TfrxDisplayList::edTop: return QRectF(r.topLeft(), r.topRight());
    case TfrxDisplayList::edBottom: return QRectF(r.bottomLeft(), r.bottomRight());
    case TfrxDisplayList::edLeft: return QRectF(r.topLeft(), r.bottomLeft());
    case TfrxDisplayList::edRight: return QRectF(r.topRight(), r.bottomRight());
    }
    return r;
}

}  // namespace

void TfrxPreparedPage::ForEach(const TVisitor& f) const
{
    static const QString none;
    if (!FList)
        return;
    const TfrxDisplayList& l = *FList;
    for (const TBandPrint& bp : FPrints) {
        // Walks prints in the order they were laid down and, within a band, prototypes in the
        // order BandId built them, so later ones are visited last.
        for (const auto& pr : l.Bands[bp.Band].Protos) {
            const QRectF r = ProtoRect(pr, l.Left, bp.Top);
            // No slot: the primitive is the same in every printing, so its picture, if it has one,
            // comes from the style.
            if (pr.Slot < 0) {
                f(pr.Style, r, none, pr.Style.Image, pr.Id);
                continue;
            }
            // Slots count from the printing's first value: FirstValue 7 and Slot 2 read
            // FValues[9]. The primitive's kind then tells whether that number is a text id or a
            // picture id.
            const uint32_t v = FValues[bp.FirstValue + uint32_t(pr.Slot)];
            if (pr.Style.Kind == pkText)
                f(pr.Style, r, l.TextAt(v), pr.Style.Image, pr.Id);
            else
                f(pr.Style, r, none, l.PictureAt(v), pr.Id);
        }
    }
}

std::vector<TfrxPrimitive> TfrxPreparedPage::Items() const
{
    std::vector<TfrxPrimitive> out;
    // Each item is a full copy with this printing's place, text and picture filled in, so it does
    // not depend on the display list afterwards.
    ForEach([&](const TfrxPrimitive& style, const QRectF& r, const QString& text, const QImage& img, int) {
        TfrxPrimitive p = style;
        p.Rect = r;
        p.Text = text;
        p.Image = img;
        out.push_back(std::move(p));
    });
    return out;
}

QStringList TfrxPreparedPage::TextsOf(const QString& objectName) const
{
    QStringList out;
    ForEach([&](const TfrxPrimitive& style, const QRectF&, const QString& text, const QImage&, int) {
        // The object name must match in case here, unlike in FindObject.
        if (style.Kind == pkText && style.ObjectName == objectName)
            out << text;
    });
    return out;
}

QStringList TfrxPreparedPage::Texts() const
{
    QStringList out;
    ForEach([&](const TfrxPrimitive& style, const QRectF&, const QString& text, const QImage&, int) {
        if (style.Kind == pkText)
            out << text;
    });
    return out;
}

// ---- Layout ----------------------------------------------------------------------------------------

// One run of PrepareReport: walks the master dataset and places the bands page by page. With a
// sink, each page goes to it when complete and is dropped; counting only, nothing is evaluated:
// the bands' heights alone place the page breaks.
class TfrxLayout {
public:
    TfrxLayout(TfrxReport& r, int totalPages, int firstPage, const TfrxPageSink* sink = nullptr, bool countOnly = false)
        : R(r), P(r.FPage), TotalPages(totalPages), FirstPage(firstPage), Sink(sink), CountOnly(countOnly)
    {}

    std::vector<TfrxPreparedPage> Run();
    bool AskedTotalPages = false;  // some text printed the page count
    int Made = 0;                  // pages begun in this run

private:
    TfrxReport& R;
    // A reference to the report's own template: bands must not be added or altered while a run
    // lasts, since BandIds keys on their addresses and builds each one once.
    const TfrxReportPage& P;
    int TotalPages;
    int FirstPage;  // number of pages prepared before this run
    const TfrxPageSink* Sink;
    bool CountOnly;
    std::vector<TfrxPreparedPage> Pages;
    // Shared with every page through FList, so kept pages can still resolve their ids after the
    // layout is gone.
    std::shared_ptr<TfrxDisplayList> List = std::make_shared<TfrxDisplayList>();
    std::map<const TfrxBand*, uint32_t> BandIds;
    std::map<QString, int> Counts;  // master band name, upper case -> blocks printed
    // Y is where the next band goes; BodyTop is where Y stood after the headers. Y above BodyTop
    // therefore means the page already holds a body band.
    double Y = 0;
    double BodyTop = 0;

    double Bottom() const { return P.PaperHeight - P.BottomMargin; }
    double FooterTop() const
    {
        // The body must end here: a page 297 high with a bottom margin of 10 and a footer of 15
        // gives 272. Without a footer it is the bottom margin's edge, 287.
        const TfrxBand* f = P.Band(btPageFooter);
        return Bottom() - (f ? f->Height : 0);
    }
    void NewPage();
    void EndPage();
    void PrintBand(const TfrxBand* band, double top);
    uint32_t BandId(const TfrxBand* band);
    QString Expand(const QString& text);
    QString Evaluate(const QString& expr, const QString& text);
    TField* FieldOf(const QString& dataSetName, const QString& fieldName);
};

void TfrxLayout::NewPage()
{
    TfrxPreparedPage page;
    page.Width = P.PaperWidth;
    page.Height = P.PaperHeight;
    page.FList = List;
    // The page must be in Pages, and Made raised, before the headers print: PrintBand writes into
    // Pages.back() and PAGE# reads Made.
    Pages.push_back(std::move(page));
    ++Made;
    Y = P.TopMargin;
    for (TfrxBandType t : {btPageHeader, btColumnHeader})
        if (const TfrxBand* b = P.Band(t)) {
            PrintBand(b, Y);
            Y += b->Height;
        }
    BodyTop = Y;
}

void TfrxLayout::EndPage()
{
    // The footer sits at its fixed place however little the body filled. It prints last, so a
    // COUNT in it includes the rows of its own page.
    if (const TfrxBand* f = P.Band(btPageFooter))
        PrintBand(f, FooterTop());
    if (Sink || CountOnly) {
        if (Sink)
            (*Sink)(Pages.back());
        // The sink has returned by now. Forget invalidates the text ids of the page just handed
        // over, so a sink that needs the page later must take what it needs during the call. Kept
        // pages never get here, and their list keeps everything.
        Pages.clear();
        List->Forget();
    }
}

std::vector<TfrxPreparedPage> TfrxLayout::Run()
{
    const TfrxBand* master = P.Band(btMasterData);
    TDataSet* ds = nullptr;
    std::function<bool(bool)> part;
    std::function<void()> endWalk;
    // Runs on every way out, the errors raised before the try block included. It does nothing
    // until endWalk is set, which happens once a walk has really started.
    const auto ended = qScopeGuard([&] {
        if (endWalk)
            endWalk();
    });
    if (master) {
        TfrxDBDataset* rds = R.FindDataSet(master->DataSetName);
        if (!rds)
            throw EReportError(
                QStringLiteral("La banda «%1» nombra el conjunto de datos «%2», que no está en el reporte.")
                    .arg(master->Name, master->DataSetName));
        // OnReadPart comes first. Otherwise OnStartWalk may supply the reader of parts; if it
        // returns none, the dataset is read whole and OnEndWalk is not called.
        part = rds->OnReadPart;
        if (!part && rds->OnStartWalk) {
            part = rds->OnStartWalk();
            if (part && rds->OnEndWalk)
                endWalk = rds->OnEndWalk;
        }
        ds = rds->DataSet();
        if (!ds)
            throw EReportError(
                QStringLiteral("El conjunto de datos del reporte «%1» no tiene un conjunto de datos asignado.")
                    .arg(rds->UserName));
        // Read whole, a closed dataset is opened here and left open afterwards. Read in parts, it
        // is left to the reader to fill it.
        if (!part && !ds->Active())
            ds->Open();
    }

    // Read in parts, the dataset ends on another part: there is no place to go back to. The first
    // part is there before any band prints.
    const int saved = ds && !part ? ds->RecNo() : 0;
    // part(true) asks for the first part and part(false) for each later one; false means there is
    // none. With no rows at all the page is still made, with its headers, summary and footer.
    bool more = ds && (!part || part(true));
    List->Left = P.LeftMargin;
    NewPage();
    if (ds) {
        const double limit = FooterTop();
        ds->DisableControls();
        try {
            if (more)
                ds->First();
            // The end of the data is tested at the top, since each part ends with its own Eof: the
            // next part is fetched and read from its first row. A part that arrives without rows
            // ends the walk even if the reader said true.
            for (; more; ds->Next()) {
                if (ds->Eof()) {
                    more = part && part(false);
                    if (more)
                        ds->First();
                    if (!more || ds->Eof())
                        break;
                }
                // With a limit of 272 and a band of height 10, Y = 262 still fits and 263 starts a
                // new page; the 1e-9 absorbs rounding in the sums. The second test lets a band
                // taller than the body print on a fresh page, where otherwise an empty page would
                // come before it.
                if (Y + master->Height > limit + 1e-9 && Y > BodyTop + 1e-9) {
                    EndPage();
                    NewPage();
                }
                // Raised before printing, so COUNT inside the band numbers its own row: the first
                // one prints 1.
                const int placed = ++Counts[master->Name.toUpper()];
                PrintBand(master, Y);
                Y += master->Height;
                // Reports the rows placed and the current page number. A handler may end the run
                // by raising: the catch below restores the dataset first.
                if (R.OnProgress && !CountOnly)
                    R.OnProgress(placed, FirstPage + Made);
            }
        } catch (...) {
            // A saved position of 0 means there was none to keep, or that the data came in parts.
            if (saved > 0)
                ds->SetRecNo(saved);
            ds->EnableControls();
            throw;
        }
        if (saved > 0)
            ds->SetRecNo(saved);
        ds->EnableControls();
    }
    if (const TfrxBand* s = P.Band(btReportSummary)) {
        // The summary follows the last row and moves whole to a new page when it does not fit, by
        // the same rule as a row. It prints even when the template has no master band.
        if (Y + s->Height > FooterTop() + 1e-9 && Y > BodyTop + 1e-9) {
            EndPage();
            NewPage();
        }
        PrintBand(s, Y);
        Y += s->Height;
    }
    EndPage();
    // Moves the pages out of the layout, so a TfrxLayout serves one run. With a sink or when
    // counting, the list is already empty here.
    return std::move(Pages);
}

// The primitives every printing of the band makes, built when the band first prints.
uint32_t TfrxLayout::BandId(const TfrxBand* band)
{
    if (const auto it = BandIds.find(band); it != BandIds.end())
        return it->second;
    TfrxDisplayList::TBand out;
    // Slots are numbered in the order they are added, and PrintBand pushes its values in the same
    // order without naming the slot. Both must agree on which objects take one; otherwise every
    // later value of the band lands in the wrong object.
    auto add = [&](TfrxPrimitive p, TfrxDisplayList::TEdge edge, bool slot) {
        TfrxDisplayList::TProto pr;
        pr.Style = std::move(p);
        pr.Edge = edge;
        pr.Slot = slot ? out.Slots++ : -1;
        pr.Id = List->ProtoCount++;
        out.Protos.push_back(std::move(pr));
    };
    for (const auto& o : band->Objects()) {
        TfrxPrimitive p;
        p.BandName = band->Name;
        p.ObjectName = o->Name;
        p.Rect = QRectF(o->Left, o->Top, o->Width, o->Height);
        p.PenWidth = o->Frame.Width;
        p.PenColor = o->Frame.Color;
        bool slot = false;
        switch (o->Kind) {
        case vkMemo: {
            const auto* m = static_cast<const TfrxMemoView*>(o.get());
            p.Kind = pkText;
            p.Font = m->Font;
            p.HAlign = m->HAlign;
            p.VAlign = m->VAlign;
            p.WordWrap = m->WordWrap;
            p.GapX = m->GapX;
            p.GapY = m->GapY;
            // Every memo takes a slot, even one whose text has no expression.
            slot = true;
            break;
        }
        case vkPicture: {
            const auto* v = static_cast<const TfrxPictureView*>(o.get());
            p.Kind = pkImage;
            p.Center = v->Center;
            p.KeepAspectRatio = v->KeepAspectRatio;
            p.Stretched = v->Stretched;
            p.Transparent = v->Transparent;
            // A picture bound to a field changes from row to row and takes a slot; a fixed one
            // travels in the style and has no value per printing.
            slot = !v->DataField.isEmpty();
            if (!slot)
                p.Image = v->Picture;
            break;
        }
        case vkShape: {
            const auto* sh = static_cast<const TfrxShapeView*>(o.get());
            p.Kind = pkRect;
            p.Filled = sh->Filled;
            p.FillColor = sh->FillColor;
            break;
        }
        case vkLine: p.Kind = pkLine; break;
        }
        // Copied before p is moved away, because the frame lines below still need its rectangle.
        const TfrxPrimitive style = p;
        add(std::move(p), TfrxDisplayList::edNone, slot);
        // Frames of the non-rectangle objects become lines of their own.
        if (o->Kind != vkShape && o->Kind != vkLine && o->Frame.Typ) {
            TfrxPrimitive l;
            l.Kind = pkLine;
            l.BandName = band->Name;
            l.ObjectName = o->Name;
            l.Rect = style.Rect;
            l.PenWidth = o->Frame.Width;
            l.PenColor = o->Frame.Color;
            // Typ is a set of flags, each giving one line: ftTop and ftLeft together add two. All
            // carry the object's whole rectangle, and ProtoRect reduces it to the edge. They never
            // take a slot, so they leave the numbering of values alone.
            for (auto [flag, edge] :
                 {std::pair{ftTop, TfrxDisplayList::edTop}, std::pair{ftBottom, TfrxDisplayList::edBottom},
                  std::pair{ftLeft, TfrxDisplayList::edLeft}, std::pair{ftRight, TfrxDisplayList::edRight}})
                if (o->Frame.Typ & flag)
                    add(l, edge, false);
        }
    }
    // The band's own frame spans the full band width, not its objects, and its lines carry no
    // object name.
    if (band->Frame.Typ) {
        TfrxPrimitive l;
        l.Kind = pkLine;
        l.BandName = band->Name;
        l.Rect = QRectF(0, 0, P.BandWidth(), band->Height);
        l.PenWidth = band->Frame.Width;
        l.PenColor = band->Frame.Color;
        for (auto [flag, edge] :
             {std::pair{ftTop, TfrxDisplayList::edTop}, std::pair{ftBottom, TfrxDisplayList::edBottom},
              std::pair{ftLeft, TfrxDisplayList::edLeft}, std::pair{ftRight, TfrxDisplayList::edRight}})
            if (band->Frame.Typ & flag)
                add(l, edge, false);
    }
    const auto id = uint32_t(List->Bands.size());
    List->Bands.push_back(std::move(out));
    BandIds[band] = id;
    return id;
}

// Only what differs from one printing to the next is kept: the band's top and the ids of the
// texts and pictures its objects got, evaluated in the objects' order.
void TfrxLayout::PrintBand(const TfrxBand* band, double top)
{
    // Counting evaluates no text and reads no picture, so errors in expressions do not show and
    // AskedTotalPages stays false. This is why StreamReport looks through the template instead.
    if (CountOnly)
        return;
    const uint32_t id = BandId(band);
    TfrxPreparedPage& page = Pages.back();
    // Where this printing's values begin. If an expression or a picture fails halfway, the catch
    // cuts FValues back to this point and no print is recorded, so the page never holds half a
    // band.
    const size_t first = page.FValues.size();
    try {
        for (const auto& o : band->Objects()) {
            if (o->Kind == vkMemo) {
                page.FValues.push_back(List->Text(Expand(static_cast<const TfrxMemoView*>(o.get())->Text)));
            } else if (o->Kind == vkPicture) {
                const auto* v = static_cast<const TfrxPictureView*>(o.get());
                // Must stay the same test as in BandId: a picture without a field has no slot, and
                // a value pushed for it would shift the ones after it.
                if (v->DataField.isEmpty())
                    continue;
                // The cast gives null for any other kind of field, which is reported as an error.
                // A blob field that is null is fine and prints as picture 0.
                auto* blob = dynamic_cast<TBlobField*>(FieldOf(v->DataSetName, v->DataField));
                if (!blob)
                    throw EReportError(QStringLiteral("El campo «%1» de «%2» no guarda una imagen.")
                                           .arg(v->DataField, v->DataSetName));
                page.FValues.push_back(blob->IsNull() ? 0 : List->Picture(blob->AsBytes()));
            }
        }
    } catch (...) {
        page.FValues.resize(first);
        throw;
    }
    page.FPrints.push_back({id, uint32_t(first), top});
}

QString TfrxLayout::Expand(const QString& text)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        // On page 2 of 5, "Pág. [PAGE#]/[TOTALPAGES#]" becomes "Pág. 2/5". The first closing
        // bracket ends an expression, so brackets do not nest, and a closing one without an
        // opening stays as text. Results are not expanded again: brackets inside a field's value
        // print as they are.
        const qsizetype open = text.indexOf(u'[', i);
        if (open < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            throw EReportError(QStringLiteral("Falta el corchete de cierre en el texto del reporte «%1».").arg(text));
        out += Evaluate(text.mid(open + 1, close - open - 1).trimmed(), text);
        i = close + 1;
    }
    return out;
}

TField* TfrxLayout::FieldOf(const QString& dataSetName, const QString& fieldName)
{
    TfrxDBDataset* rds = R.FindDataSet(dataSetName);
    if (!rds)
        throw EReportError(QStringLiteral("El conjunto de datos «%1» no está en el reporte.").arg(dataSetName));
    if (!rds->DataSet())
        throw EReportError(
            QStringLiteral("El conjunto de datos del reporte «%1» no tiene un conjunto de datos asignado.")
                .arg(dataSetName));
    // A field hidden by the aliases is treated exactly like one the dataset lacks. The function
    // never returns null; each failure raises its own message.
    TField* f = rds->OffersField(fieldName) ? rds->DataSet()->FindField(fieldName) : nullptr;
    if (!f)
        throw EReportError(QStringLiteral("El campo «%1» no está en el conjunto de datos del reporte «%2».")
                               .arg(fieldName, dataSetName));
    if (!rds->DataSet()->Active())
        throw EReportError(QStringLiteral("El conjunto de datos del reporte «%1» no está abierto.").arg(dataSetName));
    return f;
}

QString TfrxLayout::Evaluate(const QString& expr, const QString& text)
{
    // Matches Clientes."Nombre": the dataset's name holds no point or quote, and the field's name
    // stands in double quotes. Forms are tried from here down, so a variable named PAGE# or DATE
    // can never be reached.
    static const QRegularExpression fieldRe(QStringLiteral(R"re(^([^".]+)\."([^"]+)"$)re"));
    static const QRegularExpression countRe(QStringLiteral(R"(^COUNT\(\s*([^)\s]+)\s*\)$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (expr.isEmpty())
        throw EReportError(QStringLiteral("Hay una expresión vacía en el texto del reporte «%1».").arg(text));
    if (const auto m = fieldRe.match(expr); m.hasMatch()) {
        TField* f = FieldOf(m.captured(1).trimmed(), m.captured(2));
        // A dataset without rows prints nothing; the field must exist all the same, since FieldOf
        // has already checked it.
        return f->DataSet()->IsEmpty() ? QString() : f->DisplayText();
    }
    if (expr == u"PAGE#")
        return QString::number(FirstPage + Made);
    if (expr == u"TOTALPAGES#") {
        // The flag tells PrepareReport that a second pass is needed; in the first one the number
        // printed here is 0.
        AskedTotalPages = true;
        return QString::number(TotalPages);
    }
    // FNow is taken once, before the layout starts, so every page and both passes show the same
    // moment.
    if (expr == u"DATE")
        return FormatDateTime(FormatSettings().ShortDateFormat, R.FNow);
    if (expr == u"TIME")
        return FormatDateTime(FormatSettings().LongTimeFormat, R.FNow);
    if (const auto m = countRe.match(expr); m.hasMatch()) {
        const TfrxBand* b = P.FindBand(m.captured(1));
        if (!b || b->BandType != btMasterData)
            throw EReportError(
                QStringLiteral("COUNT nombra «%1», que no es una banda de datos del reporte.").arg(m.captured(1)));
        // The rows printed so far, not the total: 0 in the first page's header, the full count in
        // the summary.
        const auto it = Counts.find(b->Name.toUpper());
        return QString::number(it == Counts.end() ? 0 : it->second);
    }
    // The event handler is asked first; the report's variables answer when it leaves the value
    // Empty.
    Variant value;
    if (R.OnGetValue)
        R.OnGetValue(expr, value);
    if (value.IsEmpty())
        value = R.FVariables.Value(expr);
    return VarToStr(value);
}

// ---- The report --------------------------------------------------------------------------------------

TfrxReport::TfrxReport(TComponent* AOwner) : TComponent(AOwner) {}

TfrxReport::~TfrxReport()
{
    // The datasets and the PDF export are not owned: the report withdraws from their notifications
    // and leaves them alive.
    for (TfrxDBDataset* d : FDataSets)
        d->RemoveFreeNotification(this);
    SetPDFExport(nullptr);
}

void TfrxReport::AddDataSet(TfrxDBDataset* ds)
{
    // Null and a dataset already in the list are ignored. Two datasets may not share a name in any
    // casing, as FindDataSet returns the first match; the name is checked on adding, not when
    // UserName changes later.
    if (!ds || std::find(FDataSets.begin(), FDataSets.end(), ds) != FDataSets.end())
        return;
    if (Trim(ds->UserName).isEmpty())
        throw EReportError(QStringLiteral("El conjunto de datos del reporte necesita un nombre (UserName)."));
    if (FindDataSet(ds->UserName))
        throw EReportError(QStringLiteral("Ya hay un conjunto de datos «%1» en el reporte.").arg(ds->UserName));
    FDataSets.push_back(ds);
    ds->FreeNotification(this);
}

void TfrxReport::RemoveDataSet(TfrxDBDataset* ds)
{
    const auto it = std::find(FDataSets.begin(), FDataSets.end(), ds);
    if (it == FDataSets.end())
        return;
    FDataSets.erase(it);
    ds->RemoveFreeNotification(this);
}

TfrxDBDataset* TfrxReport::FindDataSet(const QString& userName) const
{
    for (TfrxDBDataset* d : FDataSets)
        if (d->UserName.compare(userName, Qt::CaseInsensitive) == 0)
            return d;
    return nullptr;
}

void TfrxReport::SetPDFExport(TfrxPDFExport* e)
{
    if (FPDFExport == e)
        return;
    if (FPDFExport)
        FPDFExport->RemoveFreeNotification(this);
    FPDFExport = e;
    if (FPDFExport)
        FPDFExport->FreeNotification(this);
}

void TfrxReport::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    if (op != opRemove)
        return;
    // The component is being destroyed, so its pointer goes without calling it. The same call
    // serves the export and the datasets; one that is neither leaves both as they were.
    if (c == FPDFExport)
        FPDFExport = nullptr;
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), c), FDataSets.end());
}

bool TfrxReport::PrepareReport(bool ClearLastReport)
{
    FNow = Now();
    // When pages are kept, numbering goes on from them: after 4 earlier pages the first new one is
    // page 5.
    const int before = ClearLastReport ? 0 : int(FPages.size());
    // The page count is known only after a first pass; the second one prints it. Whether a text
    // asks for it is what the first pass met, however the brackets are spaced.
    TfrxLayout first(*this, 0, before);
    std::vector<TfrxPreparedPage> pages = first.Run();
    // The second pass breaks pages at the same rows because band heights are fixed and texts do
    // not change them; the total holds as long as the data stays the same. The dataset is walked
    // again and OnProgress counts from 1 once more.
    if (first.AskedTotalPages)
        pages = TfrxLayout(*this, before + int(pages.size()), before).Run();
    // The old pages go after the layout has succeeded, so a run that raises leaves the previous
    // report as it was.
    if (ClearLastReport)
        FPages.clear();
    for (auto& p : pages)
        FPages.push_back(std::move(p));
    return true;
}

namespace {

// Whether some text of the template prints the page count, spaced as the layout reads it.
bool AsksTotalPages(const TfrxReportPage& page)
{
    for (const auto& band : page.Bands())
        for (const auto& o : band->Objects()) {
            if (o->Kind != vkMemo)
                continue;
            const QString& text = static_cast<const TfrxMemoView*>(o.get())->Text;
            // Pairs brackets as Expand does, so "[PAGE#] de [ TOTALPAGES# ]" is found despite the
            // spaces. An unclosed bracket ends the search in this memo; Expand raises the error
            // for it when the band prints.
            for (qsizetype open = text.indexOf(u'['); open >= 0; open = text.indexOf(u'[', open + 1)) {
                const qsizetype close = text.indexOf(u']', open + 1);
                if (close < 0)
                    break;
                if (QStringView(text).mid(open + 1, close - open - 1).trimmed() == u"TOTALPAGES#")
                    return true;
                open = close;
            }
        }
    return false;
}

}  // namespace

int TfrxReport::MasterRecordCount() const
{
    const TfrxBand* master = FPage.Band(btMasterData);
    const TfrxDBDataset* rds = master ? FindDataSet(master->DataSetName) : nullptr;
    // 0 when there is no master band, its dataset is not in the report or unassigned, or it is not
    // open yet; nothing is opened to find out.
    return rds && rds->DataSet() && rds->DataSet()->Active() ? rds->DataSet()->RecordCount() : 0;
}

int TfrxReport::CountPages()
{
    // Still walks the master dataset row by row, with the reader of parts if it has one, but
    // neither prints nor touches the prepared pages.
    TfrxLayout count(*this, 0, 0, nullptr, true);
    count.Run();
    return count.Made;
}

int TfrxReport::StreamReport(const TfrxPageSink& sink, int firstPage)
{
    FNow = Now();
    int total = 0;
    // Streamed pages cannot be revisited, so the total must be known beforehand. The extra walk
    // over the data is made when some memo asks for it.
    if (AsksTotalPages(FPage)) {
        TfrxLayout count(*this, 0, firstPage, nullptr, true);
        count.Run();
        // With firstPage 10 and 5 pages counted, TOTALPAGES# prints 15, while the function returns
        // 5, the pages of this run.
        total = firstPage + count.Made;
    }
    TfrxLayout run(*this, total, firstPage, &sink);
    run.Run();
    return run.Made;
}

void TfrxReport::ShowReport(bool ClearLastReport)
{
    {
        const int total = MasterRecordCount();
        TfrxProgress progress(QStringLiteral("Preparando el reporte…"));
        // The caller's handler is copied, called from the new one and put back on both ways out.
        // The new one refers to local variables and must not stay in OnProgress after this block,
        // whose end also closes the progress before the preview opens.
        const auto own = OnProgress;
        OnProgress = [&](int records, int pages) {
            if (own)
                own(records, pages);
            progress.Step(records, total);
        };
        try {
            PrepareReport(ClearLastReport);
        } catch (...) {
            OnProgress = own;
            throw;
        }
        OnProgress = own;
    }
    TfrxPreviewForm preview(this);
    preview.exec();
}
