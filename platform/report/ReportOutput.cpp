// The report's output: drawing pages, printing and the PDF export with its document information.
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/sysutils/OutputFile.h"
#include "platform/sysutils/SysUtils.h"
#include "platform/ui/Forms.h"
#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextLayout>
#include <cmath>
#include <optional>

// ---- Rendering ------------------------------------------------------------------------------------

namespace {

// Turns a template colour into the QColor that Qt's pens and brushes take; RenderPage sends its
// text, pen and fill colours through here.
QColor ToColor(TColor c) { return ColorToQColor(c); }

// Maps the memo's alignment to Qt flags, with left and top as the fallback. Both text paths use
// the result: QPainter reads it for wrapped text, while DrawOneLine tests the alignment bits
// itself.
int TextFlags(const TfrxPrimitive& p)
{
    int f = 0;
    f |= p.HAlign == haRight ? Qt::AlignRight : p.HAlign == haCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    f |= p.VAlign == vaBottom ? Qt::AlignBottom : p.VAlign == vaCenter ? Qt::AlignVCenter : Qt::AlignTop;
    if (p.WordWrap)
        f |= Qt::TextWordWrap;
    return f;
}

// Each break character becomes one blank, so the length stays the same and a CR LF pair leaves two
// blanks.
QString OneLine(QString text)
{
    text.replace(u'\r', u' ').replace(u'\n', u' ').replace(QChar::LineSeparator, u' ');
    return text;
}

// The lines of a wrapped text that fit whole in size, one per row; when some are left out, the
// last one kept takes as much of the rest as fits and ends in an ellipsis. The first line is kept
// even where it is taller than the place.
QString WholeLines(const QString& text, const QFont& font, QPaintDevice* dev, QSizeF size)
{
    QString flow = text;
    // QTextLayout breaks lines at the line separator character, not at a newline. The swap is one
    // character for one, so positions found in flow hold for text too.
    flow.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(flow, font, dev);
    QTextOption opt;
    // A word wider than the box is split inside the word; otherwise it would run past the edge.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    QStringList lines;
    double y = 0;
    qsizetype end = 0;
    bool cut = false;
    layout.beginLayout();
    // createLine gives an invalid line once the text is used up, which ends the loop when
    // everything fits.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(size.width());
        if (!lines.isEmpty() && y + line.height() > size.height() + 1e-6) {
            cut = true;
            break;
        }
        y += line.height();
        lines << OneLine(flow.mid(line.textStart(), line.textLength())).trimmed();
        // Marks where the text not yet placed begins, for the ellipsis step below.
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // When everything fits, the text goes back untouched, with its own breaks, and the painter
    // wraps it.
    if (!cut)
        return text;
    // The last kept line is joined with all the remaining text and then shortened to the width, so
    // it fills its row before the ellipsis. A cut needs at least one kept line, so last() has
    // something to return.
    lines.last() = QFontMetricsF(font, dev).elidedText(lines.last() + u' ' + OneLine(flow.mid(end)).trimmed(),
                                                       Qt::ElideRight, size.width());
    return lines.join(u'\n');
}

// What drawing keeps from one page to the next on the same device and scale: a font per object
// of the template and, per object and text, the line as it fits and its width.
struct TDrawCache {
    // Indexed by the style id that ForEach passes; an empty slot means that font has not been
    // built yet.
    std::vector<std::optional<QFont>> Fonts;
    // The key is style id and full text, the value the line after cutting and its width in device
    // pixels. The box width is not part of the key, so an id has to come with the same width each
    // time.
    QHash<QPair<int, QString>, QPair<QString, double>> Lines;
};

// One line placed in r by the alignment of flags, cut with an ellipsis where it does not fit.
void DrawOneLine(QPainter& painter, const QFont& font, QPaintDevice* dev, const QRectF& r, int flags,
                 const QString& text, int id, TDrawCache& cache)
{
    const QFontMetricsF fm(font, dev);
    auto it = cache.Lines.constFind({id, text});
    if (it == cache.Lines.constEnd()) {
        QString line = OneLine(text);
        double w = fm.horizontalAdvance(line);
        // Only a line that is too wide is elided, and it is measured again because right and
        // centre alignment need the width actually drawn.
        if (w > r.width() + 1e-6) {
            line = fm.elidedText(line, Qt::ElideRight, r.width());
            w = fm.horizontalAdvance(line);
        }
        // The whole table is dropped at 20000 entries; lines needed again are simply measured
        // anew.
        if (cache.Lines.size() >= 20000)  // texts that never repeat must not pile up
            cache.Lines.clear();
        it = cache.Lines.insert({id, text}, {line, w});
    }
    const auto& [line, w] = *it;
    // Height of the line without leading. With ascent 10 and descent 3 in a box 20 high, centring
    // puts the top at 3.5 and the baseline at 13.5.
    const double h = fm.ascent() + fm.descent();
    const double x = flags & Qt::AlignRight ? r.right() - w
        : flags & Qt::AlignHCenter          ? r.center().x() - w / 2
                                            : r.left();
    const double top = flags & Qt::AlignBottom ? r.bottom() - h
        : flags & Qt::AlignVCenter             ? r.center().y() - h / 2
                                               : r.top();
    // This drawText overload takes the baseline, not the top, hence the added ascent. Nothing
    // checks the height, so a line taller than its box is still drawn.
    painter.drawText(QPointF(x, top + fm.ascent()), line);
}

// Declared ahead because RenderPreparedPage, which stands before the definition, calls it.
void RenderPage(const TfrxPreparedPage& page, QPainter& painter, QRectF target, TDrawCache& cache);

}  // namespace

// Each call starts with an empty cache, so calls may go to different devices and scales. For many
// pages on one device, RenderPage with a shared cache, as in PaintPages, saves rebuilding the
// fonts.
void RenderPreparedPage(const TfrxPreparedPage& page, QPainter& painter, QRectF target)
{
    TDrawCache cache;
    RenderPage(page, painter, target, cache);
}

namespace {

// Scales the page from millimetres to target and paints its primitives in layout order, so later
// ones cover earlier ones. The cache must come from the same device and scale, since its fonts and
// line widths are in device pixels.
void RenderPage(const TfrxPreparedPage& page, QPainter& painter, QRectF target, TDrawCache& cache)
{
    QPaintDevice* dev = painter.device();
    // A null rectangle has neither width nor height, which is what the default argument gives.
    if (target.isNull())
        target = QRectF(0, 0, dev->width(), dev->height());
    // The page's width and height are divisors here and must be above zero. A Letter page 215.9 mm
    // wide on 816 pixels gives about 3.78 pixels per mm.
    const double sx = target.width() / page.Width;  // device pixels per mm
    const double sy = target.height() / page.Height;
    auto map = [&](const QRectF& r) {
        return QRectF(target.left() + r.left() * sx, target.top() + r.top() * sy, r.width() * sx, r.height() * sy);
    };
    // Font pixels count at 96 dpi; the device's vertical resolution comes from the mapping.
    const double fontScale = sy * 25.4 / 96.0;
    std::vector<std::optional<QFont>>& fonts = cache.Fonts;  // one per object, not one per text

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    page.ForEach([&](const TfrxPrimitive& p, const QRectF& rect, const QString& text, const QImage& image, int id) {
        const QRectF r = map(rect);
        switch (p.Kind) {
        case pkText: {
            // An empty text leaves before a font is built for it.
            if (text.isEmpty())
                break;
            if (size_t(id) >= fonts.size())
                fonts.resize(size_t(id) + 1);
            // Built on the object's first text only. The size is set in pixels, at least 1, so the
            // device's own dpi does not scale it a second time.
            if (!fonts[size_t(id)]) {
                QFont f(p.Font.Name);
                f.setPixelSize(std::max(1, int(std::lround(p.Font.Height * fontScale))));
                f.setBold(p.Font.Style & fsBold);
                f.setItalic(p.Font.Style & fsItalic);
                f.setUnderline(p.Font.Style & fsUnderline);
                f.setStrikeOut(p.Font.Style & fsStrikeOut);
                fonts[size_t(id)] = f;
            }
            painter.setFont(*fonts[size_t(id)]);
            painter.setPen(ToColor(p.Font.Color));
            // The gaps narrow the box before any measuring, so wrapping, cutting and alignment all
            // work on the inner width.
            const QRectF inner = r.adjusted(p.GapX * sx, p.GapY * sy, -p.GapX * sx, -p.GapY * sy);
            // Whole lines only, measured with the device's own metrics, so no device prints a
            // line cut in half.
            const QFont& font = *fonts[size_t(id)];
            if (p.WordWrap) {
                // Wrapped texts are not cached; they are laid out again at each drawing.
                const QString lines = WholeLines(text, font, dev, inner.size());
                // Without clipping, a first line taller than the box, which WholeLines keeps,
                // still prints whole.
                painter.drawText(inner, TextFlags(p) | Qt::TextDontClip, lines);
            } else {
                DrawOneLine(painter, font, dev, inner, TextFlags(p), text, id, cache);
            }
            break;
        }
        case pkImage: {
            // The white ground is laid before the check for a missing picture, so an opaque
            // picture object blanks its box even when it has nothing to show.
            if (!p.Transparent)
                painter.fillRect(r, Qt::white);
            if (image.isNull())
                break;
            QRectF dst = r;
            if (!p.Stretched) {
                // Unstretched, the picture's pixels count at 96 dpi: one 96 pixels wide prints
                // 25.4 mm wide whatever the device.
                dst.setSize(QSizeF(image.width() * sx * 25.4 / 96.0, image.height() * sy * 25.4 / 96.0));
            } else if (p.KeepAspectRatio) {
                // The largest size of the same shape that fits: a 200 by 100 picture in a box of
                // 50 by 50 becomes 50 by 25.
                QSizeF s = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                dst.setSize(s);
            }
            // When not centred, the picture stays at the box's top-left corner.
            if (p.Center)
                dst.moveCenter(r.center());
            // The clip cuts an unstretched picture that is larger than its box; the inner save and
            // restore keep it from affecting the primitives that follow.
            painter.save();
            painter.setClipRect(r);
            painter.drawImage(dst, image);
            painter.restore();
            break;
        }
        case pkRect: {
            QPen pen(ToColor(p.PenColor));
            // Never thinner than one device pixel: 0.26 mm is about 6 pixels at 600 dpi but just
            // under 1 at 96 dpi.
            pen.setWidthF(std::max(1.0, p.PenWidth * sy));
            // A width of zero or less means no outline, so a filled rectangle can be drawn by its
            // fill alone.
            painter.setPen(p.PenWidth > 0 ? pen : QPen(Qt::NoPen));
            painter.setBrush(p.Filled ? QBrush(ToColor(p.FillColor)) : QBrush(Qt::NoBrush));
            painter.drawRect(r);
            painter.setBrush(Qt::NoBrush);
            break;
        }
        case pkLine: {
            QPen pen(ToColor(p.PenColor));
            pen.setWidthF(std::max(1.0, p.PenWidth * sy));
            // Qt's default square cap would lengthen each end by half the pen width.
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        }
    });
    painter.restore();
}

}  // namespace

QImage RenderPageToImage(const TfrxPreparedPage& page, double dpi)
{
    // Letter at 96 dpi gives 816 by 1056 pixels.
    const int w = int(std::lround(page.Width / 25.4 * dpi));
    const int h = int(std::lround(page.Height / 25.4 * dpi));
    // At least one pixel each way, because a QImage of size zero is null and cannot be painted on.
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    // QImage states resolution in dots per metre, so 96 dpi is stored as 3780.
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    // A new QImage has undefined contents, and a page paints only its own primitives, so the
    // ground must be filled first.
    img.fill(Qt::white);
    QPainter painter(&img);
    RenderPreparedPage(page, painter);
    return img;
}

// ---- Printing -------------------------------------------------------------------------------------

QString ResolvePrinterName(const QString& name)
{
    // Checked first, so that a system without printers gets this message and not one about the
    // default or the name.
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        throw EReportError(QStringLiteral("No hay una impresora disponible."));
    // A blank name also means the default printer. The comparison with the fixed word is exact,
    // case included.
    if (Trim(name).isEmpty() || name == u"Por defecto") {
        const QPrinterInfo def = QPrinterInfo::defaultPrinter();
        if (def.isNull())
            throw EReportError(QStringLiteral("No hay una impresora predeterminada en el sistema."));
        return def.printerName();
    }
    if (QPrinterInfo::printerInfo(name).isNull())
        throw EReportError(QStringLiteral("La impresora «%1» no está disponible.").arg(name));
    return name;
}

namespace {

QPageLayout PageLayoutOf(const TfrxReportPage& page)
{
    // Fuzzy matching takes a size within a small tolerance of a standard one as that standard
    // size, so 215.9 by 279.4 mm counts as Letter.
    const QPageSize size(QSizeF(page.PaperWidth, page.PaperHeight), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    // The prepared pages carry their own margins; the device gets the whole sheet.
    return QPageLayout(size, page.PaperWidth > page.PaperHeight ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Paints pages one after another on a device already set up, the kept ones or each as it is
// prepared.
class TPagePainter {
public:
    TPagePainter(QPagedPaintDevice& device, QPainter& painter, TfrxProgress* progress)
        : FDevice(device), FPainter(painter), FProgress(progress)
    {}
    void Paint(const TfrxPreparedPage& page)
    {
        if (FDone > 0)
            FDevice.newPage();
        RenderPage(page, FPainter, QRectF(0, 0, FDevice.width(), FDevice.height()), FCache);
        ++FDone;
        if (FProgress && FTotal > 0 && FDone % 8 == 0)
            FProgress->Step(FDone, FTotal);
    }
    void PaintAll(const std::vector<TfrxPreparedPage>& pages)
    {
        FTotal = int(pages.size());
        for (const TfrxPreparedPage& p : pages)
            Paint(p);
    }
    // Preparations of the report one after another, each page painted as it is made; the
    // progress shows the records placed, the pages to come being unknown.
    void PaintRuns(TfrxReport& report, const std::function<bool(int)>* nextRun)
    {
        const auto own = report.OnProgress;
        auto restore = qScopeGuard([&] { report.OnProgress = own; });
        int total = 0;
        if (FProgress)
            report.OnProgress = [&](int records, int pages) {
                if (own)
                    own(records, pages);
                FProgress->Step(records, total);
            };
        for (int i = 0; !nextRun || (*nextRun)(i); ++i) {
            total = report.MasterRecordCount();
            report.StreamReport([this](const TfrxPreparedPage& p) { Paint(p); }, FDone);
            if (!nextRun)
                break;
        }
    }
    int Done() const { return FDone; }

private:
    QPagedPaintDevice& FDevice;
    QPainter& FPainter;
    TfrxProgress* FProgress;
    TDrawCache FCache;  // every page of one device has the same scale
    int FDone = 0;
    int FTotal = 0;
};

}  // namespace

bool TfrxReport::Print(QWidget* dialogParent)
{
    const QString printerName = ResolvePrinterName(PrintOptions.PrinterName);
    QPrinter printer(QPrinterInfo::printerInfo(printerName), QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageLayout(PageLayoutOf(FPage));
    printer.setCopyCount(std::max(1, PrintOptions.Copies));
    printer.setDocName(ReportTitle.isEmpty() ? Name() : ReportTitle);
    if (PrintOptions.ShowDialog) {
        QPrintDialog dialog(&printer, dialogParent);
        dialog.setMinMax(1, FPages.empty() ? std::max(1, CountPages()) : PageCount());
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw EReportError(QStringLiteral("No se pudo empezar a imprimir en «%1».").arg(printer.printerName()));
    TPagePainter pages(printer, painter, nullptr);
    if (FPages.empty())
        pages.PaintRuns(*this, nullptr);
    else
        pages.PaintAll(FPages);
    FPagesWritten = pages.Done();
    if (!painter.end())
        throw EReportError(QStringLiteral("La impresión en «%1» no terminó.").arg(printer.printerName()));
    return true;
}

// ---- PDF export ---------------------------------------------------------------------------------------

TfrxPDFExport::TfrxPDFExport(TComponent* AOwner) : TComponent(AOwner) {}

namespace {

// HTML escaping covers the markup characters and the double quote. The values stand only in
// element content, where a single quote needs no escape.
QString XmlEscape(const QString& s) { return s.toHtmlEscaped(); }

// Filled once in Export and read by both XmpOf and AppendDocumentInfo, so the metadata and the
// information dictionary carry the same values.
struct TDocumentInfo {
    QString Title, Author, Subject, Creator, Producer;
    QDateTime Created;  // UTC
};

QByteArray XmpOf(const TDocumentInfo& d)
{
    // The values go in through one arg call with several arguments, which replaces all markers in
    // a single pass; a title containing "%2" therefore stays as written.
    const QString xmp =
        QStringLiteral("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                       "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                       "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                       "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
                       " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
                       "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
                       "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
                       "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%3</rdf:li></rdf:Alt></dc:description>\n"
                       "<xmp:CreatorTool>%4</xmp:CreatorTool>\n"
                       "<xmp:CreateDate>%5</xmp:CreateDate>\n"
                       "<pdf:Producer>%6</pdf:Producer>\n"
                       "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>")
            .arg(XmlEscape(d.Title), XmlEscape(d.Author), XmlEscape(d.Subject), XmlEscape(d.Creator),
                 d.Created.toString(Qt::ISODate), XmlEscape(d.Producer));
    return xmp.toUtf8();
}

// A PDF text string: UTF-16BE with its byte-order mark, in hex, which needs no escaping.
QByteArray PdfText(const QString& s)
{
    QByteArray bytes("\xFE\xFF", 2);
    // Two bytes for each UTF-16 unit, high byte first, so "A" gives <FEFF0041>. A character
    // outside the basic plane is already two units in QString and comes out as its surrogate pair.
    for (const QChar c : s) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

// Passes the writer's bytes on to the file and keeps the last few, where the trailer is.
class TTailKeeper : public QIODevice {
public:
    // Opens itself for writing at once; the target must be open already and must outlive this
    // object.
    explicit TTailKeeper(QIODevice* target) : FTarget(target) { open(QIODevice::WriteOnly); }
    QByteArray Tail() const { return FTail; }
    qint64 Written() const { return FWritten; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 n = FTarget->write(data, len);
        if (n > 0) {
            // Counts only what the target accepted, so Written is the offset at which the next
            // byte lands, as AppendDocumentInfo needs for its cross-reference.
            FWritten += n;
            FTail.append(data, n);
            // Past 64 KB the buffer is cut back to its last 4096 bytes, so a longer file always
            // has at least that much of its end at hand.
            if (FTail.size() > 64 * 1024)  // trimmed now and then, not at every small write
                FTail.remove(0, FTail.size() - 4096);
        }
        return n;
    }

private:
    QIODevice* FTarget;
    QByteArray FTail;
    qint64 FWritten = 0;
};

// Qt's writer puts only the title, creator and producer in the document information dictionary,
// where readers look for the author and subject too. The dictionary is replaced by an incremental
// update: its new revision and a cross-reference section for it are appended, the PDF way of
// amending a written file, so nothing Qt wrote moves. Raises when the file does not end in the
// classic trailer Qt writes.
void AppendDocumentInfo(TTailKeeper& file, const TDocumentInfo& d)
{
    // Taken before the append below, because writing through file moves the count.
    const qint64 size = file.Written();
    const QString tail = QString::fromLatin1(file.Tail());
    // Captures the trailer dictionary and the startxref offset, and only where nothing but white
    // space follows the end marker.
    static const QRegularExpression trailerRe(QStringLiteral(R"(trailer\s*<<(.*)>>\s*startxref\s+(\d+)\s*%%EOF\s*$)"),
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression sizeRe(QStringLiteral(R"(/Size\s+(\d+))")),
        infoRe(QStringLiteral(R"(/Info\s+(\d+)\s+0\s+R)")), rootRe(QStringLiteral(R"(/Root\s+(\d+)\s+0\s+R)"));
    const auto t = trailerRe.match(tail);
    const QString dict = t.captured(1);
    const auto sz = sizeRe.match(dict), info = infoRe.match(dict), root = rootRe.match(dict);
    if (!t.hasMatch() || !sz.hasMatch() || !info.hasMatch() || !root.hasMatch())
        throw EReportError(
            QStringLiteral("El archivo PDF no termina como se esperaba; no se pudo escribir su información."));

    // The new object reuses the old dictionary's number, so readers that follow the newest
    // cross-reference section find this one in its place.
    const QByteArray infoObj = info.captured(1).toLatin1();
    QByteArray out = "\n";
    // One past the old end, for the leading newline: after 50000 bytes the object starts at 50001.
    const qint64 objAt = size + out.size();
    out += infoObj + " 0 obj\n<<\n/Title " + PdfText(d.Title) + "\n/Author " + PdfText(d.Author) + "\n/Subject "
        + PdfText(d.Subject) + "\n/Creator " + PdfText(d.Creator) + "\n/Producer " + PdfText(d.Producer)
        + "\n/CreationDate (D:" + d.Created.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)\n>>\nendobj\n";
    const qint64 xrefAt = size + out.size();
    // A section with one entry. The offset is padded to ten digits and the blank before the
    // newline is part of the format, which fixes an entry at 20 bytes.
    out += "xref\n" + infoObj + " 1\n" + QByteArray::number(objAt).rightJustified(10, '0') + " 00000 n \n";
    // Size stays as it was, since no object number is added. Prev points to the table Qt wrote,
    // through which readers reach all the other objects.
    out += "trailer\n<<\n/Size " + sz.captured(1).toLatin1() + "\n/Info " + infoObj + " 0 R\n/Root "
        + root.captured(1).toLatin1() + " 0 R\n/Prev " + t.captured(2).toLatin1() + "\n>>\nstartxref\n"
        + QByteArray::number(xrefAt) + "\n%%EOF\n";
    if (file.write(out) != out.size())
        throw EReportError(QStringLiteral("No se pudo completar el archivo PDF."));
}

}  // namespace

void TfrxPDFExport::Export(TfrxReport* report, const QString& fileName) { Write(report, fileName, nullptr); }

void TfrxPDFExport::ExportJoined(TfrxReport* report, const QString& fileName, const std::function<bool(int)>& nextRun)
{
    Write(report, fileName, &nextRun);
}

void TfrxPDFExport::Write(TfrxReport* report, const QString& fileName, const std::function<bool(int)>* nextRun)
{
    if (!report)
        throw EReportError(QStringLiteral("La exportación a PDF necesita un reporte."));
    const QString target = fileName.isEmpty() ? FileName : fileName;
    if (Trim(target).isEmpty())
        throw EReportError(QStringLiteral("Falta el nombre del archivo PDF."));
    // Joined runs: the first one's data is ready before the document says whose it is.
    bool firstReady = false;
    std::function<bool(int)> runs;
    if (nextRun) {
        report->ClearPreparedPages();
        if (!(*nextRun)(0))
            throw EReportError(QStringLiteral("El reporte no tiene datos que exportar."));
        firstReady = true;
        runs = [&](int i) { return i == 0 || (*nextRun)(i); };
    }
    const bool streamed = report->PreparedPages().empty();
    if (OnBeforeExport)
        OnBeforeExport(this);

    // Never over the open database, whoever names the file.
    if (auto error = RevisarExportacion(target))
        throw EReportError(*error);
    TDocumentInfo info;
    info.Title = Title.isEmpty() ? (report->ReportTitle.isEmpty() ? report->Name() : report->ReportTitle) : Title;
    info.Author = Author;
    info.Subject = Subject;
    info.Creator = Creator;
    info.Producer = QStringLiteral("Qt " QT_VERSION_STR);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    info.Created = now.addMSecs(-now.time().msec());
    // Written aside and put in place at the end, so a failed export leaves an earlier file whole.
    const auto error = EscribirEntero(
        target,
        [&](QIODevice& file) {
            TTailKeeper kept(&file);
            {
                QPdfWriter writer(&kept);
                writer.setTitle(info.Title);
                writer.setCreator(Creator);
                writer.setDocumentXmpMetadata(XmpOf(info));
                if (PDFA)
                    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
                writer.setResolution(std::max(72, Resolution));
                writer.setPageLayout(PageLayoutOf(report->Page()));
                QPainter painter;
                if (!painter.begin(&writer))
                    throw EReportError(QStringLiteral("No se pudo escribir el archivo PDF «%1».").arg(target));
                std::optional<TfrxProgress> progress;
                if (ShowProgress)
                    progress.emplace(QStringLiteral("Exportando a PDF…"));
                TPagePainter pages(writer, painter, progress ? &*progress : nullptr);
                if (streamed)
                    pages.PaintRuns(*report, firstReady ? &runs : nullptr);
                else
                    pages.PaintAll(report->PreparedPages());
                report->FPagesWritten = pages.Done();
                painter.end();
            }
            AppendDocumentInfo(kept, info);
            return true;
        },
        QStringLiteral("el archivo PDF «%1»").arg(target));
    if (error)
        throw EReportError(*error);
}

void TfrxReport::ExportToPdf(const QString& FileName)
{
    if (FPDFExport) {
        FPDFExport->Export(this, FileName);
    } else {
        // A temporary export with default settings has no file name of its own, so an empty
        // FileName raises here, while a set PDFExport can supply one.
        TfrxPDFExport defaults;
        defaults.Export(this, FileName);
    }
}

void TfrxReport::ExportJoinedToPdf(const QString& FileName, const std::function<bool(int)>& nextRun)
{
    if (FPDFExport) {
        FPDFExport->ExportJoined(this, FileName, nextRun);
    } else {
        TfrxPDFExport defaults;
        defaults.ExportJoined(this, FileName, nextRun);
    }
}

// ---- Printer setup ---------------------------------------------------------------------------------------

namespace {

// The printer the setup dialog edits lives as long as the process, as the classic Printer object.
QPrinter& SetupPrinter()
{
    // Created at the first call and never deleted, so no printer destructor runs at exit, after
    // the application object is gone.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

}  // namespace

TPrinterSetupDialog::TPrinterSetupDialog(TComponent* AOwner) : TComponent(AOwner) {}

bool TPrinterSetupDialog::Execute(TForm* parent)
{
    // Raises before a dialog appears when there is no printer or no default one.
    const QString name = ResolvePrinterName(QStringLiteral("Por defecto"));
    QPrinter& printer = SetupPrinter();
    // Only a printer without a name yet gets the default, so one set in an earlier call is kept.
    if (printer.printerName().isEmpty())
        printer.setPrinterName(name);
    QPageSetupDialog dialog(&printer, parent ? parent->Widget() : nullptr);
    return dialog.exec() == QDialog::Accepted;
}
