// Report texts with bracketed expressions: the printed text is the input with each expression
// replaced by its value and nothing else, or the report refuses it with its own error.
#include "FuzzCheck.h"
#include "platform/db/ClientDataSet.h"
#include "platform/report/Report.h"
#include "platform/sysutils/SysUtils.h"
#include <QGuiApplication>
#include <QRegularExpression>
#include <optional>

namespace {

// One report over a single record, built once and used for every input; only the text of Memo
// changes between runs. Owner is declared first because members are initialised in order and the
// others take its address.
struct TFixture {
    TComponent Owner;
    TClientDataSet* Data = new TClientDataSet(&Owner);
    TfrxDBDataset* Rds = new TfrxDBDataset(&Owner);
    TfrxReport* Report = new TfrxReport(&Owner);
    TfrxMemoView* Memo = nullptr;

    TFixture()
    {
        TDataPacket p({{QStringLiteral("NAME"), ftString, 20}});
        p.AppendValues({Variant(QStringLiteral("Ana"))});
        Data->LoadFromPacket(std::move(p));
        Rds->UserName = QStringLiteral("QryPrueba");
        Rds->SetDataSet(Data);
        Report->AddDataSet(Rds);
        // Puts the name in braces, so a name handed to this handler shows up in the print exactly
        // as the last line of ValueOf predicts.
        Report->OnGetValue = [](const QString& name, Variant& value) { value = Variant(u'{' + name + u'}'); };
        TfrxBand* header = Report->Page().AddBand(btPageHeader, QStringLiteral("PageHeader1"), 20);
        Memo = header->AddMemo(QStringLiteral("Memo"), 0, 0, 190, 20, QString());
        TfrxBand* master = Report->Page().AddBand(btMasterData, QStringLiteral("MasterData1"), 10);
        master->DataSetName = QStringLiteral("QryPrueba");
        master->AddMemo(QStringLiteral("Nombre"), 0, 0, 50, 5, QStringLiteral("[QryPrueba.\"NAME\"]"));
    }
};

// The value of one expression in the page header of the one page; nullopt when it is an error.
std::optional<QString> ValueOf(const QString& expr, const TfrxReport& r)
{
    // The part before the dot may hold neither a quote nor a dot, and the quoted part cannot be
    // empty: QryPrueba."NAME" captures QryPrueba and NAME.
    static const QRegularExpression fieldRe(QStringLiteral(R"re(^([^".]+)\."([^"]+)"$)re"));
    static const QRegularExpression countRe(QStringLiteral(R"(^COUNT\(\s*([^)\s]+)\s*\)$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (expr.isEmpty())
        return std::nullopt;
    if (const auto m = fieldRe.match(expr); m.hasMatch()) {
        if (m.captured(1).trimmed().compare(u"QryPrueba", Qt::CaseInsensitive) == 0
            && m.captured(2).compare(u"NAME", Qt::CaseInsensitive) == 0)
            return QStringLiteral("Ana");
        return std::nullopt;
    }
    if (expr == u"PAGE#" || expr == u"TOTALPAGES#")
        return QStringLiteral("1");
    if (expr == u"DATE")
        return FormatDateTime(FormatSettings().ShortDateFormat, r.PrintDateTime());
    if (expr == u"TIME")
        return FormatDateTime(FormatSettings().LongTimeFormat, r.PrintDateTime());
    if (const auto m = countRe.match(expr); m.hasMatch()) {
        if (m.captured(1).compare(u"MasterData1", Qt::CaseInsensitive) == 0)
            return QStringLiteral("0");  // the header prints before any record
        return std::nullopt;
    }
    return u'{' + expr + u'}';
}

// Builds the text the memo should print, or nullopt when one expression is an error or a bracket
// is never closed. "a[PAGE#]b" gives "a1b", and a "]" outside brackets is kept as it is. An
// expression ends at the first "]", so "[[A]" holds the expression "[A" and gives "{[A}".
std::optional<QString> Expected(const QString& text, const TfrxReport& r)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'[', i);
        if (open < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            return std::nullopt;
        // Trimmed first: "[ PAGE# ]" counts as PAGE#, while "[ ]" becomes empty and is an error.
        const auto v = ValueOf(text.mid(open + 1, close - open - 1).trimmed(), r);
        if (!v)
            return std::nullopt;
        out += *v;
        i = close + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Set before the application is built, since Qt picks its platform plugin then; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, so that it outlives this function and is there for every input.
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TFixture f;
    const QString text = FuzzText(data, size);
    f.Memo->Text = text;
    bool refused = false;
    // Only EReportError counts as a refusal; any other exception leaves the function and ends the
    // run.
    try {
        f.Report->PrepareReport();
    } catch (const EReportError&) {
        refused = true;
    }
    // Called after PrepareReport because DATE and TIME are worked out from the report's own
    // PrintDateTime().
    const std::optional<QString> expected = Expected(text, *f.Report);
    // Checks both ways: refusing a good text fails, and so does printing a bad one.
    FUZZ_CHECK(refused == !expected.has_value(), text);
    if (refused)
        return 0;
    FUZZ_CHECK(f.Report->PageCount() == 1, text);
    const QStringList printed = f.Report->PreparedPages().front().TextsOf(QStringLiteral("Memo"));
    // An empty text may print nothing at all.
    FUZZ_CHECK(printed.size() <= 1 && printed.join(QString()) == *expected,
               text + QStringLiteral(" -> ") + printed.join(u'|') + QStringLiteral(" / ") + *expected);
    return 0;
}
