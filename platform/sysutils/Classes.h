// Components (owner, name, free notifications, safe pointers) and string lists.
#pragma once
#include "platform_export.h"
#include "platform/sysutils/Exception.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TComponent;
using TNotifyEvent = std::function<void(TComponent* Sender)>;

// Ownership tree with names, as the classic component model: an owner frees what it owns, in
// reverse order of creation; components that hold references to others are told when those go.
class PLATFORM_EXPORT TComponent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const QString& Name() const { return FName; }
    virtual void SetName(const QString& name);
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    int ComponentCount() const { return int(FComponents.size()); }
    TComponent* Components(int i) const { return FComponents.at(size_t(i)); }
    TComponent* FindComponent(const QString& name) const;  // case-insensitive, owned components only
    // The name itself when the owner has no component by it, else name_1, name_2 ...; a second
    // instance of a form or data module gets a name of its own this way.
    static QString UniqueName(const TComponent* owner, const QString& name);
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);
    void DestroyComponents();  // frees the owned components, newest first

    // Free notification: a component that keeps a pointer to another asks to be told when it goes,
    // whoever owns either of them. The call comes from ~TComponent, when the going component's
    // derived parts are already destroyed: Notification may compare its pointer, never call it.
    void FreeNotification(TComponent* c);
    void RemoveFreeNotification(TComponent* c);
    bool Destroying() const { return FDestroying; }

protected:
    enum TOperation { opInsert, opRemove };
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    TComponent* FOwner = nullptr;
    QString FName;
    int FTag = 0;
    bool FDestroying = false;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
};

// A reference to a component that empties itself when the component goes, so the holder needs no
// notification code of its own.
template <class T> class TComponentPtr {
public:
    TComponentPtr() : FWatcher(this) {}
    ~TComponentPtr() { Set(nullptr); }
    TComponentPtr(const TComponentPtr&) = delete;
    TComponentPtr& operator=(const TComponentPtr&) = delete;
    TComponentPtr& operator=(T* p)
    {
        Set(p);
        return *this;
    }
    T* Get() const { return FPtr; }
    operator T*() const { return FPtr; }
    T* operator->() const { return FPtr; }
    void Set(T* p)
    {
        if (p == FPtr)
            return;
        if (FPtr)
            FPtr->RemoveFreeNotification(&FWatcher);
        FPtr = p;
        if (FPtr)
            FPtr->FreeNotification(&FWatcher);
    }

private:
    class TWatcher : public TComponent {
    public:
        explicit TWatcher(TComponentPtr* ref) : FRef(ref) {}

    protected:
        void Notification(TComponent* c, TOperation op) override
        {
            if (op == opRemove && FRef->FPtr && c == static_cast<TComponent*>(FRef->FPtr))
                FRef->FPtr = nullptr;
        }

    private:
        TComponentPtr* FRef;
    };
    TWatcher FWatcher;
    T* FPtr = nullptr;
};

// A list of texts, each with an optional object pointer.
class PLATFORM_EXPORT TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual QString Get(int index) const = 0;
    virtual void Put(int index, const QString& s) = 0;
    virtual void Insert(int index, const QString& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    QString operator[](int index) const { return Get(index); }
    int Add(const QString& s);
    void AddStrings(const TStrings& other);
    void Assign(const TStrings& other);
    int IndexOf(const QString& s) const;  // case-insensitive, as the classic list
    QStringList ToStringList() const;
    void SetStrings(const QStringList& lines);

    // Each line followed by a line break on read; on write split on CR, LF or CRLF.
    QString Text() const;
    void SetText(const QString& text);
    // Comma text both ways: entries quoted when they hold blanks, commas, quotes or control chars.
    // Reading stops at a NUL character, as the classic scanner does.
    QString CommaText() const;
    void SetCommaText(const QString& text);

    void BeginUpdate();
    void EndUpdate();

protected:
    // Told when the list enters (true) or leaves (false) a bracket of updates.
    virtual void SetUpdateState(bool /*updating*/) {}
    int FUpdateCount = 0;
};

class PLATFORM_EXPORT TStringList : public TStrings {
public:
    TStringList() = default;
    TStringList(std::initializer_list<QString> lines);
    int Count() const override { return int(FItems.size()); }
    QString Get(int index) const override;
    void Put(int index, const QString& s) override;
    void Insert(int index, const QString& s) override;
    void Delete(int index) override;
    void Clear() override;
    std::function<void()> OnChange;  // fired after every change; once after a bracket of updates

protected:
    void SetUpdateState(bool updating) override;

private:
    void CheckIndex(int index, bool forInsert = false) const;
    void Changed();
    std::vector<QString> FItems;
};
