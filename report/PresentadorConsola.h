// The command-line programs' answer to the data code's messages.
#pragma once
#include "platform/ui/Dialogs.h"
#include <QString>
#include <cstdio>

// Messages the data code might show go to standard error: nobody is there to close a box.
class TPresentadorConsola : public IMessagePresenter {
public:
    void ShowMessage(const QString& text) override { Escribir(text); }
    void ShowError(const QString& text, const QString&) override { Escribir(text); }
    bool Confirm(const QString& text, const QString&) override
    {
        Escribir(text);
        return false;
    }
    // Nothing is edited here, so no question can have a pending change behind it: keep it.
    TMessageAnswer Ask(const QString& text, const QString&) override
    {
        Escribir(text);
        return maCancel;
    }

private:
    static void Escribir(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }
};
