// Placing a form's controls as a stored form description would.
#pragma once
#include "platform/ui/StdCtrls.h"

// What a stored form description does for each control: create it owned by the form, name it,
// put it on its parent and place it.
template <class T>
T* NewControl(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height)
{
    auto* c = new T(owner);
    c->SetName(QString::fromLatin1(name));
    if (parent)
        c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

inline TLabel* NewLabel(TComponent* owner, TWinControl* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height)
{
    auto* l = NewControl<TLabel>(owner, parent, name, left, top, width, height);
    l->SetCaption(caption);
    return l;
}
