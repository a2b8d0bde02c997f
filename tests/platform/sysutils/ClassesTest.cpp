// Tests of components and string lists.
#include "fixtures/QtPrinters.h"
#include "platform/sysutils/Classes.h"
#include <gtest/gtest.h>

namespace {

// Reads into a fresh list on each call, so no strings from an earlier case can carry over. The
// result is a QStringList, which EXPECT_EQ can compare whole. The write test uses the same path to
// read back what CommaText produced.
QStringList FromCommaText(const QString& text)
{
    TStringList l;
    l.SetCommaText(text);
    return l.ToStringList();
}

}  // namespace

TEST(CommaText, ReadsByTheClassicRules)
{
    // Blanks and control characters split like commas, so "ab cd" gives two items, while each
    // comma counts even with nothing beside it: "," gives two empty items. Inside quotes a doubled
    // quote stands for one, and a closing quote ends the item without a comma. In the control
    // character case the literal is cut after \x01 because a hex escape takes in following hex
    // digits and would swallow the b.
    const struct {
        QString in;
        QStringList out;
    } cases[] = {
        {QStringLiteral("\"Dastemi\", \"Folmaru\", \"Gavrinto\", \"Hulpera\""),
         {QStringLiteral("Dastemi"), QStringLiteral("Folmaru"), QStringLiteral("Gavrinto"), QStringLiteral("Hulpera")}},
        {QStringLiteral("C:\\p\\uno.exe,C:\\p\\dos.exe"),
         {QStringLiteral("C:\\p\\uno.exe"), QStringLiteral("C:\\p\\dos.exe")}},
        {QStringLiteral("\"a, b\",c"), {QStringLiteral("a, b"), QStringLiteral("c")}},
        {QStringLiteral("\"say \"\"hi\"\"\",x"), {QStringLiteral("say \"hi\""), QStringLiteral("x")}},
        {QStringLiteral("ab cd"), {QStringLiteral("ab"), QStringLiteral("cd")}},
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a,"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a, "), {QStringLiteral("a")}},  // the comma is not the last character
        {QStringLiteral(","), {QString(), QString()}},
        {QStringLiteral("\"abc, def"), {QStringLiteral("abc, def")}},  // unclosed quote runs to the end
        {QStringLiteral("\"ab\"cd"), {QStringLiteral("ab"), QStringLiteral("cd")}},
        {QString(), {}},
        {QStringLiteral(" \t "), {}},
        {QStringLiteral("\t\r\n a ,\x01"
                        "b\x1f"),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a , b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("x,x"), {QStringLiteral("x"), QStringLiteral("x")}},
        {QStringLiteral("\"\""), {QString()}},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b,c"), {QStringLiteral("a")}},  // NUL ends the text
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromCommaText(c.in), c.out) << c.in.toStdString();
}

TEST(CommaText, WritesQuotedWhereNeededAndReadsBackTheSameList)
{
    // The first list holds one item for each thing that can go wrong: a space, a quote, nothing at
    // all, a comma and a tab. A single empty item and an empty list are separate entries because
    // they must not turn into each other.
    const QStringList lists[] = {
        {QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d\"e"), QString(), QStringLiteral("f,g"),
         QStringLiteral("tab\there")},
        {QString()},
        {QStringLiteral("a"), QString()},
        {},
    };
    TStringList l;
    l.SetStrings(lists[0]);
    // Only "a" and the empty item stay bare; the latter is simply nothing between two commas. The
    // quote inside d"e is doubled within its quoted item.
    EXPECT_EQ(l.CommaText(), QStringLiteral("a,\"b c\",\"d\"\"e\",,\"f,g\",\"tab\there\""));
    l.SetStrings(lists[1]);
    // Left bare, one empty item would be an empty text, which reads back as no items at all, so
    // here the quotes are needed.
    EXPECT_EQ(l.CommaText(), QStringLiteral("\"\""));
    for (const QStringList& list : lists) {
        // The list is reused, so SetStrings must replace what it holds; appending would break the
        // comparison from the second list on.
        l.SetStrings(list);
        EXPECT_EQ(FromCommaText(l.CommaText()), list) << l.CommaText().toStdString();
    }
}

TEST(StringsText, LinesEndWithABreakAndAnyBreakSplits)
{
    TStringList l{QStringLiteral("SELECT A"), QStringLiteral("FROM T")};
    // The last line gets its break too, so two items give two CR LF pairs.
    EXPECT_EQ(l.Text(), QStringLiteral("SELECT A\r\nFROM T\r\n"));
    // A final break closes its line and does not open another, so "a\r\n" is one item. CR LF
    // counts as one break, but LF CR as two: in "a\n\r" the LF ends "a" and the CR ends an empty
    // line. A lone break is one empty line, while an empty text has no lines.
    const struct {
        QString in;
        QStringList out;
    } cases[] = {
        {QStringLiteral("a\r\nb\nc\rd"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("\r\n"), {QString()}},
        {QStringLiteral("a\n\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\n\r"), {QStringLiteral("a"), QString()}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        l.SetText(c.in);
        EXPECT_EQ(l.ToStringList(), c.out) << c.in.toStdString();
    }
}

TEST(StringList, EditingIndexingAndChangeEvents)
{
    TStringList l;
    int changes = 0;
    l.OnChange = [&] { ++changes; };
    EXPECT_EQ(l.Add(QStringLiteral("uno")), 0);
    EXPECT_EQ(l.Add(QStringLiteral("tres")), 1);
    l.Insert(1, QStringLiteral("dos"));
    // Two adds and one insert, each reported once.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(l.ToStringList(), QStringList({QStringLiteral("uno"), QStringLiteral("dos"), QStringLiteral("tres")}));
    // The search ignores case, so DOS finds the "dos" inserted at 1; a miss gives -1.
    EXPECT_EQ(l.IndexOf(QStringLiteral("DOS")), 1);
    EXPECT_EQ(l.IndexOf(QStringLiteral("cuatro")), -1);
    l.Put(0, QStringLiteral("cero"));
    EXPECT_EQ(l[0], QStringLiteral("cero"));
    l.Delete(0);
    EXPECT_EQ(l.Count(), 2);

    // With two items, 2 is the first index past the end for Get, and 3 lies beyond even the end
    // position for Insert.
    EXPECT_THROW(l.Get(2), EListError);
    EXPECT_THROW(l.Delete(-1), EListError);
    EXPECT_THROW(l.Insert(3, QStringLiteral("x")), EListError);
    // A refused call must leave the list as it was, not half edited.
    EXPECT_EQ(l.Count(), 2);

    // A whole fill counts as one change.
    changes = 0;
    l.SetCommaText(QStringLiteral("a,b,c"));
    // Replacing two items with three is reported once, not once for every item removed or added.
    EXPECT_EQ(changes, 1);
    l.SetText(QStringLiteral("x\ny"));
    EXPECT_EQ(changes, 2);

    TStringList copy;
    copy.Assign(l);
    // Adding a list to itself must stop at the two items it had at the start; a loop that checked
    // the growing count would never end.
    copy.AddStrings(copy);
    EXPECT_EQ(copy.ToStringList(),
              QStringList({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("y")}));
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
}

namespace {

// Records its destruction and the removals it hears of.
class TProbe : public TComponent {
public:
    // The name is set in the body, when the base part already knows the owner, so it goes through
    // the same check for clashes as a later rename. Tests that read no log pass null.
    TProbe(TComponent* owner, const QString& name, QStringList* log) : TComponent(owner), FLog(log) { SetName(name); }
    // This body runs before the TComponent destructor, so a probe logs its own line before the
    // components it owns are freed.
    ~TProbe() override
    {
        // Reads the watched component's name as a destructor that uses its pointer would.
        if (FLog)
            FLog->append(QStringLiteral("free ") + Name()
                         + (Watched ? QStringLiteral(" watching ") + Watched->Name() : QString()));
    }
    // Set by hand in the tests. A plain pointer does not notice that its target has gone;
    // Notification has to clear it.
    TComponent* Watched = nullptr;

protected:
    // The base class hears the news first. Only the removal of the watched component clears the
    // pointer; other removals leave it alone.
    void Notification(TComponent* c, TOperation op) override
    {
        TComponent::Notification(c, op);
        if (op == opRemove && c == Watched)
            Watched = nullptr;
    }

private:
    // Not owned; when not null it must outlive the probe, whose destructor still writes to it.
    QStringList* FLog;
};

}  // namespace

TEST(Component, OwnerFreesOwnedInReverseOrderOfCreation)
{
    QStringList log;
    auto* owner = new TProbe(nullptr, QStringLiteral("Forma"), &log);
    new TProbe(owner, QStringLiteral("Primero"), &log);
    auto* second = new TProbe(owner, QStringLiteral("Segundo"), &log);
    new TProbe(second, QStringLiteral("Nieto"), &log);
    new TProbe(owner, QStringLiteral("Tercero"), &log);
    // Only direct children count. Nieto belongs to Segundo and is left out.
    EXPECT_EQ(owner->ComponentCount(), 3);
    delete owner;
    // Forma logs first and then its children go, newest first. Nieto comes right after Segundo
    // because it is freed within Segundo's destruction, before the outer owner gets to Primero.
    EXPECT_EQ(log,
              QStringList({QStringLiteral("free Forma"), QStringLiteral("free Tercero"), QStringLiteral("free Segundo"),
                           QStringLiteral("free Nieto"), QStringLiteral("free Primero")}));
}

TEST(Component, SiblingsThatReferToEachOtherHearOfTheOtherGoingInEitherCreationOrder)
{
    // One sibling watches the other, or both watch each other; whichever the owner frees first,
    // the survivor has dropped its pointer by the time it goes.
    for (bool watcherFirst : {true, false}) {
        for (bool mutual : {false, true}) {
            SCOPED_TRACE(QStringLiteral("watcher first %1, mutual %2").arg(watcherFirst).arg(mutual).toStdString());
            QStringList log;
            // A plain component, so its own end adds no line to the log.
            auto* owner = new TComponent;
            TProbe* watcher = nullptr;
            TProbe* watched = nullptr;
            if (watcherFirst) {
                watcher = new TProbe(owner, QStringLiteral("Reporte"), &log);
                watched = new TProbe(owner, QStringLiteral("Datos"), &log);
            } else {
                watched = new TProbe(owner, QStringLiteral("Datos"), &log);
                watcher = new TProbe(owner, QStringLiteral("Reporte"), &log);
            }
            watcher->Watched = watched;
            // Called on the component that will go, with the one to be told as the argument.
            watched->FreeNotification(watcher);
            if (mutual) {
                watched->Watched = watcher;
                watcher->FreeNotification(watched);
            }
            delete owner;
            const QString reporte = QStringLiteral("free Reporte");
            const QString datos = QStringLiteral("free Datos");
            // The newest goes first.
            const QStringList expected = watcherFirst
                ? QStringList({datos + (mutual ? QStringLiteral(" watching Reporte") : QString()), reporte})
                : QStringList({reporte + QStringLiteral(" watching Datos"), datos});
            // With the watcher created first, Datos is newer and goes first, and Reporte then logs
            // no watched name. In the other order Reporte goes first while Datos is still alive,
            // so it may name it; Datos follows without a name even when the two watch each other.
            EXPECT_EQ(log, expected);
        }
    }

    // Freed directly, not by the owner, with the watcher in another owner.
    TComponent formA, formB;
    auto* watcher = new TProbe(&formA, QStringLiteral("Boton"), nullptr);
    auto* watched = new TProbe(&formB, QStringLiteral("Datos"), nullptr);
    watcher->Watched = watched;
    watched->FreeNotification(watcher);
    // The probes have different owners, so the news can only travel through the FreeNotification
    // registration.
    formB.DestroyComponents();
    EXPECT_EQ(watcher->Watched, nullptr);
}

TEST(Component, NamesAreCheckedAndFoundCaseInsensitively)
{
    TComponent owner;
    auto* a = new TProbe(&owner, QStringLiteral("DBECodGrun"), nullptr);
    auto* b = new TProbe(&owner, QStringLiteral("DBECodSede"), nullptr);
    a->SetTag(7);
    EXPECT_EQ(owner.FindComponent(QStringLiteral("dbecodgrun")), a);
    EXPECT_EQ(owner.FindComponent(QStringLiteral("nada")), nullptr);
    // An empty name matches nothing.
    EXPECT_EQ(owner.FindComponent(QString()), nullptr);
    EXPECT_EQ(owner.Components(1), b);

    EXPECT_THROW(b->SetName(QStringLiteral("DBECODGRUN")), EComponentError);
    // The clash is found before the name changes, so the refused rename leaves the old one. The
    // same holds below for a leading digit and for a space.
    EXPECT_EQ(b->Name(), QStringLiteral("DBECodSede"));
    EXPECT_THROW(b->SetName(QStringLiteral("1abc")), EComponentError);
    EXPECT_THROW(b->SetName(QStringLiteral("a b")), EComponentError);
    EXPECT_EQ(b->Name(), QStringLiteral("DBECodSede"));
    b->SetName(QStringLiteral("dbecodsede"));  // its own name in another case is no clash
    EXPECT_EQ(b->Name(), QStringLiteral("dbecodsede"));

    delete a;  // leaves its owner
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.FindComponent(QStringLiteral("DBECodGrun")), nullptr);

    TComponent other;
    // The old owner must let go of b; otherwise both owners would free it when they are destroyed.
    other.InsertComponent(b);  // moves between owners
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(b->Owner(), &other);
}

TEST(Component, FreeNotificationTellsHoldersOfPointers)
{
    TComponent formA, formB;
    auto* holder = new TProbe(&formA, QStringLiteral("Boton"), nullptr);
    auto* target = new TProbe(&formB, QStringLiteral("Datos"), nullptr);
    holder->Watched = target;
    target->FreeNotification(holder);
    delete target;
    EXPECT_EQ(holder->Watched, nullptr);

    // Siblings hear of each other through their owner.
    auto* sibling = new TProbe(&formA, QStringLiteral("Fuente"), nullptr);
    holder->Watched = sibling;
    // No FreeNotification call was made for this pair; the shared owner formA passes the news on.
    delete sibling;
    EXPECT_EQ(holder->Watched, nullptr);

    // A holder that goes first leaves no dangling registration behind.
    auto* t2 = new TProbe(&formB, QStringLiteral("Otro"), nullptr);
    // Both are called Otro without a clash, since names need to differ only within one owner.
    auto* h2 = new TProbe(&formA, QStringLiteral("Otro"), nullptr);
    h2->Watched = t2;
    t2->FreeNotification(h2);
    // If t2 still had h2 registered after this, deleting t2 would notify an object that no longer
    // exists.
    delete h2;
    delete t2;
    EXPECT_EQ(formB.ComponentCount(), 0);
}
