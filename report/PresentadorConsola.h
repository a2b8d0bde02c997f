// What the command-line programs share: the data code's messages on standard error, and the host's
// values set as the module's opening sets them.
#pragma once
#include "host/HostValues.h"
#include "platform/ui/Dialogs.h"
#include "server/BrevaloServer.h"
#include "suite/Globals.h"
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

// The host's values and the password in the globals, as the module's opening stores them, the
// server registered, and the data code's messages on standard error while this lives.
class TProgramaConsola {
public:
    TProgramaConsola(const THostValues& v, const QString& clave, const QString& empresa)
    {
        gStProtocolo = v.Protocolo;
        gStAliasCnx = v.Alias;
        gStParSrv = v.Servidor;
        gStParUsu = v.Usuario;
        gStParPas = clave;
        gStParEmp = empresa;
        gStServerName = QString::fromUtf16(kBrevaloServerName);
        gStServerGUID = QString::fromUtf16(kBrevaloServerGUID);
        RegisterBrevaloServer();
        FAnterior = SetMessagePresenter(&FPresentador);
    }
    ~TProgramaConsola() { SetMessagePresenter(FAnterior); }
    TProgramaConsola(const TProgramaConsola&) = delete;
    TProgramaConsola& operator=(const TProgramaConsola&) = delete;

private:
    TPresentadorConsola FPresentador;
    IMessagePresenter* FAnterior = nullptr;
};
