// Components with owners and free notifications, and string lists with their comma text.
#include "platform/sysutils/Classes.h"
#include "platform/sysutils/SysUtils.h"
#include <algorithm>

namespace {

// Keeps components in an ownership tree and holds lists of strings. Adding, removing or destroying
// a component sends Notification through its owner and down the subtree, while a second, two-way
// list of links reaches components outside that path. Names are identifiers, distinct within one
// owner regardless of case. The string half builds text and comma text conversions on a few
// virtual primitives, which TStringList supplies over a vector. A shared update counter turns a
// nested batch of edits into one change event.
bool IsValidIdent(const QString& s)
{
    if (s.isEmpty() || !(s[0].isLetter() || s[0] == u'_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

void EraseOne(std::vector<TComponent*>& v, TComponent* c)
{
    const auto it = std::find(v.begin(), v.end(), c);
    if (it != v.end())
        v.erase(it);
}

}  // namespace

// ---- TComponent ------------------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner)
{
    // The new component has no name yet, so the duplicate name check in InsertComponent cannot
    // reject it here.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    FDestroying = true;
    // Those that keep a pointer to this component drop it before anything else goes. The
    // derived parts of this component are already gone: they may compare the pointer, no more.
    while (!FFreeNotifies.empty()) {
        TComponent* other = FFreeNotifies.back();
        // Both ends of the link go before the call, so the loop advances and the other side keeps
        // no stale entry even if its Notification override does nothing.
        FFreeNotifies.pop_back();
        EraseOne(other->FFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    // Owned components go while this one is still in its owner's list; only then does it leave the
    // owner, which tells the siblings.
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::SetName(const QString& name)
{
    // The comparison is case-sensitive, so a change from Button1 to BUTTON1 goes on; the lookup
    // below then finds this same component and lets it through.
    if (name == FName)
        return;
    if (!name.isEmpty() && !IsValidIdent(name))
        throw EComponentError(QStringLiteral("\"%1\" no es un nombre de componente válido").arg(name));
    if (FOwner && !name.isEmpty()) {
        TComponent* existing = FOwner->FindComponent(name);
        if (existing && existing != this)
            throw EComponentError(QStringLiteral("Ya existe un componente con el nombre %1").arg(name));
    }
    FName = name;
}

QString TComponent::UniqueName(const TComponent* owner, const QString& name)
{
    if (!owner || !owner->FindComponent(name))
        return name;
    // Tries suffixes from 1 upwards: with Form and form_1 taken, Form gives Form_2, since the
    // lookup ignores case.
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1_%2").arg(name).arg(i);
        if (!owner->FindComponent(candidate))
            return candidate;
    }
}

TComponent* TComponent::FindComponent(const QString& name) const
{
    // Several unnamed components may share an owner, so an empty name must match none of them.
    if (name.isEmpty())
        return nullptr;
    for (TComponent* c : FComponents)
        if (c->FName.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* c)
{
    if (!c || c->FOwner == this)
        return;
    if (c == this)
        throw EComponentError(QStringLiteral("Un componente no puede ser dueño de sí mismo"));
    // Checked before the component leaves its old owner, so a clash throws with both owners
    // unchanged.
    if (!c->FName.isEmpty() && FindComponent(c->FName))
        throw EComponentError(QStringLiteral("Ya existe un componente con el nombre %1").arg(c->FName));
    if (c->FOwner)
        c->FOwner->RemoveComponent(c);
    FComponents.push_back(c);
    c->FOwner = this;
    Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c)
{
    if (!c || c->FOwner != this)
        return;
    // Sent while the component is still listed and owned, so overrides can still see it in its
    // place.
    Notification(c, opRemove);
    EraseOne(FComponents, c);
    c->FOwner = nullptr;
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        FComponents.pop_back();
        // With the owner cleared, the destructor skips RemoveComponent, so the owner gets no
        // removal notice for components freed here.
        c->FOwner = nullptr;
        delete c;
    }
}

void TComponent::FreeNotification(TComponent* c)
{
    // Siblings too: an owner frees its components one by one without telling the others, so
    // only this list reaches a sibling before the memory it points to goes.
    if (!c || c == this)
        return;
    // Each side holds the other at most once, so repeated requests are harmless and a single
    // RemoveFreeNotification ends the link. Recording both sides lets whichever component goes
    // first take itself off the other's list.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), c) == FFreeNotifies.end())
        FFreeNotifies.push_back(c);
    if (std::find(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this) == c->FFreeNotifies.end())
        c->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c)
{
    if (!c)
        return;
    EraseOne(FFreeNotifies, c);
    EraseOne(c->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // Any removal ends the link, including the one InsertComponent makes when a component moves to
    // another owner.
    if (Operation == opRemove && AComponent)
        RemoveFreeNotification(AComponent);
    // Owned components hear of every insertion and removal in their owner.
    for (size_t i = FComponents.size(); i-- > 0;) {
        // A handler may remove components during the walk, so the index is checked again against
        // the current size. Each call repeats this for its own components, so the news reaches the
        // whole subtree except the component concerned.
        if (i < FComponents.size() && FComponents[i] != AComponent)
            FComponents[i]->Notification(AComponent, Operation);
    }
}

// ---- TStrings --------------------------------------------------------------------------------------

int TStrings::Add(const QString& s)
{
    const int index = Count();
    Insert(index, s);
    return index;
}

void TStrings::AddStrings(const TStrings& other)
{
    // Adding from itself would raise Count with each pass and never end, so the lines are copied
    // first.
    if (&other == this) {
        const QStringList copy = other.ToStringList();
        BeginUpdate();
        for (const QString& s : copy)
            Add(s);
        EndUpdate();
        return;
    }
    BeginUpdate();
    for (int i = 0; i < other.Count(); ++i)
        Add(other.Get(i));
    EndUpdate();
}

void TStrings::Assign(const TStrings& other)
{
    // Without this test, Clear would empty the source before it was read.
    if (&other == this)
        return;
    // AddStrings opens a bracket of its own inside this one; only the outer end reports the
    // change.
    BeginUpdate();
    Clear();
    AddStrings(other);
    EndUpdate();
}

int TStrings::IndexOf(const QString& s) const
{
    for (int i = 0; i < Count(); ++i)
        if (Get(i).compare(s, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList TStrings::ToStringList() const
{
    QStringList out;
    out.reserve(Count());
    for (int i = 0; i < Count(); ++i)
        out << Get(i);
    return out;
}

void TStrings::SetStrings(const QStringList& lines)
{
    BeginUpdate();
    Clear();
    for (const QString& s : lines)
        Add(s);
    EndUpdate();
}

QString TStrings::Text() const
{
    QString out;
    for (int i = 0; i < Count(); ++i) {
        out += Get(i);
        out += sLineBreak;
    }
    return out;
}

void TStrings::SetText(const QString& text)
{
    BeginUpdate();
    Clear();
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Each pass takes one line and its break, CRLF counting as one. "a\n\nb" gives a, an empty
    // line and b, while a break at the very end adds no extra line, so the output of Text reads
    // back with the same count.
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i] != u'\r' && text[i] != u'\n')
            ++i;
        Add(text.mid(start, i - start));
        if (i < n && text[i] == u'\r')
            ++i;
        if (i < n && text[i] == u'\n')
            ++i;
    }
    EndUpdate();
}

QString TStrings::CommaText() const
{
    const int n = Count();
    // A list with one empty line would otherwise give the same empty text as a list with no lines.
    if (n == 1 && Get(0).isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (int i = 0; i < n; ++i) {
        const QString s = Get(i);
        // Blanks and commas separate entries when read back, so an entry holding them needs
        // quotes. Inner quotes are doubled: x"y is written as "x""y".
        const bool quote =
            std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= 32 || c == u'"' || c == u','; });
        if (i > 0)
            out += u',';
        if (quote) {
            QString q = s;
            q.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + q + u'"';
        } else {
            out += s;
        }
    }
    return out;
}

void TStrings::SetCommaText(const QString& value)
{
    const qsizetype nul = value.indexOf(QChar(0));
    const QString text = nul < 0 ? value : value.left(nul);
    const qsizetype n = text.size();
    auto isSkip = [&](qsizetype i) { return i < n && text[i].unicode() >= 1 && text[i].unicode() <= 32; };

    BeginUpdate();
    try {
        Clear();
        qsizetype p = 0;
        // Blanks and control characters separate entries as commas do: a b,"c d" reads as a, b and
        // c d.
        while (isSkip(p))
            ++p;
        while (p < n) {
            QString entry;
            if (text[p] == u'"') {
                // Runs to the next quote that is not doubled, or to the end of the text.
                ++p;
                while (p < n) {
                    if (text[p] == u'"') {
                        // A doubled quote stands for one quote inside the entry, and reading goes
                        // on; a single one closes it.
                        if (p + 1 < n && text[p + 1] == u'"') {
                            entry += u'"';
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    entry += text[p++];
                }
            } else {
                const qsizetype start = p;
                while (p < n && text[p].unicode() > 32 && text[p] != u',')
                    ++p;
                entry = text.mid(start, p - start);
            }
            Add(entry);
            while (isSkip(p))
                ++p;
            if (p < n && text[p] == u',') {
                // A comma at the very end means one more, empty entry: "a," gives two entries,
                // matching what CommaText writes for a and an empty line.
                if (p + 1 == n)
                    Add(QString());
                ++p;
                while (isSkip(p))
                    ++p;
            }
        }
    } catch (...) {
        // Closes the bracket before passing the error on; otherwise the counter would stay raised
        // and later changes would go unreported.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the counter never drops below
    // zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        SetUpdateState(false);
}

// ---- TStringList -----------------------------------------------------------------------------------

TStringList::TStringList(std::initializer_list<QString> lines) : FItems(lines) {}

void TStringList::CheckIndex(int index, bool forInsert) const
{
    // Insertion may also point just past the end: with three items it accepts 0 to 3, other access
    // 0 to 2.
    const int limit = forInsert ? Count() : Count() - 1;
    if (index < 0 || index > limit)
        throw EListError(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(index));
}

QString TStringList::Get(int index) const
{
    CheckIndex(index);
    return FItems[size_t(index)];
}

void TStringList::Put(int index, const QString& s)
{
    CheckIndex(index);
    FItems[size_t(index)] = s;
    Changed();
}

void TStringList::Insert(int index, const QString& s)
{
    CheckIndex(index, true);
    FItems.insert(FItems.begin() + index, s);
    Changed();
}

void TStringList::Delete(int index)
{
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear()
{
    // Clearing an empty list fires no event.
    if (FItems.empty())
        return;
    FItems.clear();
    Changed();
}

void TStringList::SetUpdateState(bool updating)
{
    // Fires when the outermost bracket closes, even if nothing changed inside it.
    if (!updating && OnChange)
        OnChange();
}

void TStringList::Changed()
{
    if (FUpdateCount == 0 && OnChange)
        OnChange();
}
