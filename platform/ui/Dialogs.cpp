// Message boxes, the conflict dialog, and the recorder tests use in their place.
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/sysutils/SysUtils.h"
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QRegularExpression>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>

namespace {

// Falls back in order: the caller's caption, then the application object's title, then Qt's
// application name, so a box opened without a caption still says which program is asking.
QString CaptionOr(const QString& caption)
{
    if (!caption.isEmpty())
        return caption;
    const QString title = Application->Title();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

// One record in conflict: its text, the fields that differ, and the three choices.
TConflictAnswer ConflictDialog(const TConflictView& view, const QString& caption)
{
    // The dialog lives on the stack and its widgets are created with it as parent, so they all go
    // when the function returns. With no active window the parent is null and the dialog stands
    // alone.
    QDialog dlg(QApplication::activeWindow());
    dlg.setObjectName(QStringLiteral("DlgConflicto"));
    dlg.setWindowTitle(caption);
    dlg.setModal(true);
    auto* layout = new QVBoxLayout(&dlg);
    if (!view.Progress.isEmpty()) {
        auto* progress = new QLabel(view.Progress, &dlg);
        progress->setObjectName(QStringLiteral("LblProgreso"));
        QFont f = progress->font();
        f.setBold(true);
        progress->setFont(f);
        layout->addWidget(progress);
    }
    auto* text = new QLabel(view.Text, &dlg);
    text->setObjectName(QStringLiteral("LblConflicto"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* table = new QTableWidget(int(view.Fields.size()), 4, &dlg);
    table->setObjectName(QStringLiteral("GrdConflicto"));
    table->setAccessibleName(QStringLiteral("Campos que difieren"));
    table->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Al consultar"),
                                      QStringLiteral("Guardado ahora"), QStringLiteral("Sus cambios")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < int(view.Fields.size()); ++r) {
        const TConflictField& f = view.Fields[size_t(r)];
        // The order of these four cells must match the header labels above: field, value when
        // read, value stored now, the clerk's value.
        const QString cells[] = {f.Both ? f.Label + QStringLiteral(" (cambiado por ambos)") : f.Label, f.Read, f.Stored,
                                 f.Mine};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (f.Both) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setBackground(QColor(255, 236, 200));
            }
            // The table takes ownership of the item here.
            table->setItem(r, c, item);
        }
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // Reads the header's length, so it has to come after the columns are sized to their contents.
    // Columns adding up to 500 give a minimum of 540; anything from 860 up stops at 900 and the
    // table scrolls.
    table->setMinimumWidth(std::min(900, table->horizontalHeader()->length() + 40));
    layout->addWidget(table);
    // The captions come from the same function as the buttons', so the help names them exactly.
    // Passing all five values to one arg() call replaces them in a single pass: a "%1" inside
    // KeepText or TakeText stays as it is.
    auto* help =
        new QLabel(QStringLiteral("«%1»: %2\n«%3»: %4\n«%5»: deja el cambio pendiente, sin grabar.")
                       .arg(ConflictAnswerCaption(caKeepMine), view.KeepText, ConflictAnswerCaption(caTakeStored),
                            view.TakeText, ConflictAnswerCaption(caCancel)),
                   &dlg);
    help->setObjectName(QStringLiteral("LblOpciones"));
    help->setWordWrap(true);
    layout->addWidget(help);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Starts as caCancel and is written only by a button's click. The click handlers hold it by
    // reference, so it must stay in scope until exec() returns.
    TConflictAnswer answer = caCancel;
    auto add = [&](TConflictAnswer a, const char* name) {
        auto* b = new QPushButton(ConflictAnswerCaption(a), &dlg);
        b->setObjectName(QString::fromLatin1(name));
        // A QDialog's push buttons normally become the default one when they get the focus.
        // Turning that off leaves Enter on Cancelar, so a stray Enter neither overwrites the
        // stored record nor drops the clerk's change.
        b->setAutoDefault(false);
        // The answer is captured by value because the parameter is gone once add() returns, long
        // before the click; the dialog and the result are captured by reference.
        QObject::connect(b, &QPushButton::clicked, &dlg, [&, a] {
            answer = a;
            dlg.done(a == caCancel ? QDialog::Rejected : QDialog::Accepted);
        });
        buttons->addWidget(b);
        return b;
    };
    add(caKeepMine, "BtnConservar");
    add(caTakeStored, "BtnTomar");
    QPushButton* cancel = add(caCancel, "BtnCancelar");
    cancel->setDefault(true);
    layout->addLayout(buttons);
    // Grows by 30 pixels a field up to ten: 3 fields give a height of 290, 12 fields give 500. The
    // width is at least 640, and 930 when the table is at its 900 limit.
    dlg.resize(std::max(640, table->minimumWidth() + 30), 200 + 30 * std::min(10, int(view.Fields.size())));
    // Esc and the window's close button end in Rejected without a click handler running, so they
    // answer the same as Cancelar.
    if (dlg.exec() != QDialog::Accepted)
        return caCancel;
    return answer;
}

// Plain text always: an input quoted in a message is never read as markup.
void SetBoxText(QMessageBox& box, const QString& text)
{
    // Detailed text is set only when there is some, because setting it is what adds the details
    // button to the box.
    const TMessageParts parts = SplitMessage(text);
    box.setTextFormat(Qt::PlainText);
    box.setText(parts.Main);
    if (!parts.Detail.isEmpty())
        box.setDetailedText(parts.Detail);
}

// Keeps no state: each call builds a modal box on the stack, runs it and turns the clicked button
// into an answer, so the caller waits until the user has replied.
class TBoxPresenter : public IMessagePresenter {
public:
    TConflictAnswer ResolveConflict(const TConflictView& view, const QString& caption) override
    {
        return ConflictDialog(view, CaptionOr(caption));
    }
    void ShowMessage(const QString& text) override { Box(QMessageBox::NoIcon, CaptionOr({}), text, false); }
    void ShowError(const QString& text, const QString& caption) override
    {
        Box(QMessageBox::Critical, CaptionOr(caption), text, false);
    }
    bool Confirm(const QString& text, const QString& caption) override
    {
        return Box(QMessageBox::Question, CaptionOr(caption), text, true);
    }
    TMessageAnswer Ask(const QString& text, const QString& caption) override
    {
        // The box is created with an empty text so that the message goes in through SetBoxText,
        // which sets the plain format first and splits off the details.
        QMessageBox box(QMessageBox::Question, CaptionOr(caption), QString(), QMessageBox::NoButton,
                        QApplication::activeWindow());
        SetBoxText(box, text);
        QPushButton* yes = box.addButton(QStringLiteral("&Sí"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
        box.setDefaultButton(yes);
        box.exec();
        // Buttons are told apart by pointer. Whatever is neither Sí nor No counts as cancel,
        // including Esc, which the escape button above maps to Cancelar.
        return box.clickedButton() == yes ? maYes : box.clickedButton() == no ? maNo : maCancel;
    }

private:
    // Shared by messages, errors and confirmations; true only when the accepting button was
    // clicked. Messages and errors ignore the result.
    static bool Box(QMessageBox::Icon icon, const QString& caption, const QString& text, bool question)
    {
        QMessageBox box(icon, caption, QString(), QMessageBox::NoButton, QApplication::activeWindow());
        SetBoxText(box, text);
        QPushButton* yes =
            box.addButton(question ? QStringLiteral("&Sí") : QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
        // A question needs Esc to mean No. A notice has a single button, so Esc presses that one
        // and simply closes the box.
        if (question)
            box.setEscapeButton(box.addButton(QStringLiteral("&No"), QMessageBox::RejectRole));
        else
            box.setEscapeButton(yes);
        box.setDefaultButton(yes);
        box.exec();
        return box.clickedButton() == yes;
    }
};

// The fallback presenter, alive as long as the program. gPresenter starts here and
// SetMessagePresenter turns null into this object, so the functions below call through gPresenter
// without testing it.
TBoxPresenter gBoxes;
IMessagePresenter* gPresenter = &gBoxes;

}  // namespace

// First cuts the text at the marker, then measures what precedes it. A main part within all three
// limits is returned as it is; otherwise it is shortened for the box and its full text is put in
// Detail.
TMessageParts SplitMessage(const QString& text)
{
    // About a dozen lines of a box a third of the screen wide; an unbroken run of characters
    // (a pasted value) wider than the box counts as too long too.
    constexpr qsizetype kMainChars = 600, kMainLines = 15, kRun = 80;
    TMessageParts parts;
    const QString marker = QString::fromUtf16(kDetailMarker);
    const qsizetype at = text.indexOf(marker);
    parts.Main = at < 0 ? text : text.left(at);
    parts.Detail = at < 0 ? QString() : text.mid(at + marker.size()).trimmed();
    // Measures the longest stretch without whitespace, which word wrap could not break: "abc de"
    // gives 3.
    qsizetype run = 0, longest = 0;
    for (const QChar c : parts.Main) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    const QStringList lines = parts.Main.split(u'\n');
    if (parts.Main.size() <= kMainChars && lines.size() <= kMainLines && longest <= kRun)
        return parts;
    // Cuts by lines first, then by characters. Twenty lines of 50 characters become 15 lines, 764
    // characters with their line breaks, and then the first 600 of those.
    QString shown = lines.mid(0, kMainLines).join(u'\n').left(kMainChars);
    if (longest > kRun) {
        // Breaks the long runs: the whole text stays in the details.
        QString broken;
        run = 0;
        for (const QChar c : shown) {
            run = c.isSpace() ? 0 : run + 1;
            // Past the limit characters are dropped until whitespace resets the count: a run of
            // 200 keeps its first 80 and an ellipsis, and the next word is shown normally.
            if (run > kRun)
                continue;
            broken += c;
            if (run == kRun)
                broken += u'…';
        }
        shown = broken;
    }
    // Must run before Main is overwritten below. The whole main text goes first and the engine's
    // words after it, so the details read in the original order.
    parts.Detail = parts.Detail.isEmpty() ? parts.Main : parts.Main + u'\n' + parts.Detail;
    parts.Main = shown.trimmed() + QStringLiteral("…\n\nEl texto completo está en «Mostrar detalles».");
    return parts;
}

namespace {

// Qt's file list names a folder "Folder" whatever translation is loaded, and writes dates in the
// system's locale; this shows both as the rest of the program does.
class TClerkFileModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // Columns 2 and 3 of QFileSystemModel are the kind and the modification date. Other
        // columns and roles, and the kind of a plain file, pass through to the base class.
        if (files && role == Qt::DisplayRole && (index.column() == 2 || index.column() == 3)) {
            // The file model knows only its own indexes, so the proxy's index is mapped back
            // before asking for the file.
            const QFileInfo info = files->fileInfo(mapToSource(index));
            if (index.column() == 3)
                return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
            if (info.isDir())
                return QStringLiteral("Carpeta");
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Icons and kinds by the name alone. Qt's own provider reads a file's first bytes to tell its kind,
// and opening and closing a file drops every POSIX lock this process holds on it: the database's
// locks go with it (SQLite keeps them per process), and another program may then checkpoint and
// remove the log the open connection still reads.
class TNameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(Folder);
        // MatchExtension makes the lookup go by the name only; the default mode may open the file
        // to examine its contents. A kind whose icon the theme lacks gets the generic file icon.
        const QMimeType kind = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(kind.iconName(), QFileIconProvider::icon(File));
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Carpeta");
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

}  // namespace

QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& file, const QString& filter)
{
    TNameOnlyIconProvider names;  // outlives the dialog and its model's gathering thread
    QFileDialog dlg(parent, caption, file, filter);
    dlg.setObjectName(QStringLiteral("DlgGuardarArchivo"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);  // the proxy below needs Qt's own
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setProxyModel(new TClerkFileModel(&dlg));
    dlg.setIconProvider(&names);
    // A name typed without its extension takes the chosen kind's ("Libro (*.xlsx)" gives xlsx).
    auto suffixOf = [](const QString& kind) {
        static const QRegularExpression first(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
        return first.match(kind).captured(1);
    };
    // filterSelected reports only later choices, so the filter selected at the start needs its
    // suffix set here.
    dlg.setDefaultSuffix(suffixOf(dlg.selectedNameFilter()));
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                     [&dlg, suffixOf](const QString& kind) { dlg.setDefaultSuffix(suffixOf(kind)); });
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}

// A presenter that does not override this leaves the conflict unresolved rather than choosing a
// side for the user.
TConflictAnswer IMessagePresenter::ResolveConflict(const TConflictView&, const QString&) { return caCancel; }

QString ConflictAnswerCaption(TConflictAnswer a)
{
    switch (a) {
    case caKeepMine: return QStringLiteral("Conservar mis cambios");
    case caTakeStored: return QStringLiteral("Tomar los datos guardados");
    default: return QStringLiteral("Cancelar");
    }
}

// A field Precio read as 10, stored as 12 and edited to 11, with Both set, gives "Precio (cambiado
// por ambos): al consultar «10», guardado ahora «12», sus cambios «11»". Without fields only the
// record's text is returned.
QString ConflictText(const TConflictView& view)
{
    QStringList lines{view.Text};
    for (const TConflictField& f : view.Fields)
        lines << QStringLiteral("%1%2: al consultar «%3», guardado ahora «%4», sus cambios «%5»")
                     .arg(f.Label, f.Both ? QStringLiteral(" (cambiado por ambos)") : QString(), f.Read, f.Stored,
                          f.Mine);
    return lines.join(u'\n');
}

TConflictAnswer ResolveConflict(const TConflictView& view, const QString& caption)
{
    return gPresenter->ResolveConflict(view, caption);
}

IMessagePresenter* MessagePresenter() { return gPresenter; }

// Only the pointer is kept: the caller still owns p and must put another presenter in place before
// destroying it. The returned one is meant for restoring later.
IMessagePresenter* SetMessagePresenter(IMessagePresenter* p)
{
    IMessagePresenter* previous = gPresenter;
    gPresenter = p ? p : &gBoxes;
    return previous;
}

void ShowMessage(const QString& text) { gPresenter->ShowMessage(text); }
void ShowError(const QString& text, const QString& caption) { gPresenter->ShowError(text, caption); }
bool Confirm(const QString& text, const QString& caption) { return gPresenter->Confirm(text, caption); }
TMessageAnswer AskYesNoCancel(const QString& text, const QString& caption) { return gPresenter->Ask(text, caption); }

// FPrevious is the last member declared, so the answers and lists are already initialized when the
// recorder puts itself in place.
TMessageRecorder::TMessageRecorder(bool confirmAnswer)
    : ConfirmAnswer(confirmAnswer), FPrevious(SetMessagePresenter(this))
{}

TMessageRecorder::~TMessageRecorder()
{
    // Restores only while this recorder is still the current one; a presenter installed over it
    // stays. Nested recorders should therefore end in reverse order, each giving way to the one
    // before.
    if (gPresenter == this)
        SetMessagePresenter(FPrevious);
}

// Stores the message before calling OnMessage, so the callback already finds it in Messages(). The
// reference it receives points into the vector and holds only until another message is recorded or
// Clear runs.
void TMessageRecorder::Record(TMessageKind kind, const QString& text, const QString& caption)
{
    FMessages.push_back({kind, text, caption});
    if (OnMessage)
        OnMessage(FMessages.back());
}

void TMessageRecorder::ShowMessage(const QString& text) { Record(mkMessage, text, QString()); }
void TMessageRecorder::ShowError(const QString& text, const QString& caption) { Record(mkError, text, caption); }

bool TMessageRecorder::Confirm(const QString& text, const QString& caption)
{
    // Recorded before the answer is read, so an OnMessage callback can look at the text and set
    // ConfirmAnswer for this very question. Ask works the same way with AskAnswer.
    Record(mkConfirm, text, caption);
    return ConfirmAnswer;
}

TMessageAnswer TMessageRecorder::Ask(const QString& text, const QString& caption)
{
    Record(mkQuestion, text, caption);
    return AskAnswer;
}

TConflictAnswer TMessageRecorder::ResolveConflict(const TConflictView& view, const QString& caption)
{
    Conflicts.push_back(view);
    Record(mkConflict, ConflictText(view), caption);
    if (ConflictAnswers.empty())
        return caCancel;
    // Copied before the erase, which would destroy it. With caKeepMine and caTakeStored queued,
    // two conflicts get those answers and a third gets caCancel.
    const TConflictAnswer a = ConflictAnswers.front();
    ConflictAnswers.erase(ConflictAnswers.begin());
    return a;
}

QStringList TMessageRecorder::Texts() const
{
    QStringList list;
    for (const auto& m : FMessages)
        list << m.Text;
    return list;
}
