// A module library opened by path, with its twelve entry points resolved by name, and the
// optional close question.
#pragma once
#include "module/NmPasalExports.h"
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

struct TModuleExports {
    decltype(&::KOpLoadDll) KOpLoadDll = nullptr;
    decltype(&::KOpLoadDllW) KOpLoadDllW = nullptr;
    decltype(&::KOpUnLoadDll) KOpUnLoadDll = nullptr;
    decltype(&::getServerGuidNet) getServerGuidNet = nullptr;
    decltype(&::getServerNameNet) getServerNameNet = nullptr;
    decltype(&::getServerPublicT) getServerPublicT = nullptr;
    decltype(&::getServerGuidNetW) getServerGuidNetW = nullptr;
    decltype(&::getServerNameNetW) getServerNameNetW = nullptr;
    decltype(&::getServerPublicTW) getServerPublicTW = nullptr;
    decltype(&::CambiarAltura) CambiarAltura = nullptr;
    decltype(&::CambiarTamano) CambiarTamano = nullptr;
    decltype(&::CambiarTamanoW) CambiarTamanoW = nullptr;
    // Optional: a module without it asks (if it must) inside KOpUnLoadDll.
    decltype(&::KOpCloseQuery) KOpCloseQuery = nullptr;
};

class TModuleLibrary {
public:
    TModuleLibrary() = default;
    TModuleLibrary(const TModuleLibrary&) = delete;
    TModuleLibrary& operator=(const TModuleLibrary&) = delete;
    ~TModuleLibrary();

    // Opens the library and resolves every entry point; on failure nothing stays open and the
    // result is the reason, in the user's words.
    std::optional<QString> Load(const QString& path);
    void Close();
    // Forgets the library without unloading it, for when objects of its code are still alive.
    void Abandon();

    bool IsLoaded() const { return FHandle != nullptr; }
    const QString& Path() const { return FPath; }
    const TModuleExports& Exports() const { return FExports; }
    // The address that a name resolved to; null when not loaded or unknown.
    void* Resolved(const QString& name) const;

    static QStringList ExportNames();
    // The module's version record (FileVersion, FileDescription, ...), read from the section
    // ".note.nmpasal.version" of the file; empty when the file has none.
    static QMap<QString, QString> ReadVersionRecord(const QString& file);

private:
    void* FHandle = nullptr;
    QString FPath;
    TModuleExports FExports;
};
