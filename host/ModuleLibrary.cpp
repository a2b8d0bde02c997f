#include "ModuleLibrary.h"
#include <QFile>
#include <QFileInfo>
#include <array>
#include <dlfcn.h>

namespace {

struct TEntry {
    const char* Name;
    void* (*Get)(const TModuleExports&);
    void (*Set)(TModuleExports&, void*);
};

#define NMPASAL_ENTRY(name)                                                                                    \
    TEntry{#name, [](const TModuleExports& e) { return reinterpret_cast<void*>(e.name); },                   \
           [](TModuleExports& e, void* p) { e.name = reinterpret_cast<decltype(TModuleExports::name)>(p); }}

const std::array<TEntry, 12> Entries{{
    NMPASAL_ENTRY(KOpLoadDll),        NMPASAL_ENTRY(KOpLoadDllW),       NMPASAL_ENTRY(KOpUnLoadDll),
    NMPASAL_ENTRY(getServerGuidNet),  NMPASAL_ENTRY(getServerNameNet),  NMPASAL_ENTRY(getServerPublicT),
    NMPASAL_ENTRY(getServerGuidNetW), NMPASAL_ENTRY(getServerNameNetW), NMPASAL_ENTRY(getServerPublicTW),
    NMPASAL_ENTRY(CambiarAltura),     NMPASAL_ENTRY(CambiarTamano),     NMPASAL_ENTRY(CambiarTamanoW),
}};

#undef NMPASAL_ENTRY

} // namespace

TModuleLibrary::~TModuleLibrary()
{
    Close();
}

QStringList TModuleLibrary::ExportNames()
{
    QStringList names;
    for (const auto& e : Entries)
        names << QLatin1String(e.Name);
    return names;
}

std::optional<QString> TModuleLibrary::Load(const QString& path)
{
    Close();
    // Always by path: a bare name would make dlopen search the library path instead.
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("No existe el módulo «%1».").arg(path);
    const QString file = info.absoluteFilePath();

    dlerror();
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return QStringLiteral("No se pudo cargar el módulo «%1»: %2").arg(file, QString::fromLocal8Bit(dlerror()));

    TModuleExports exports;
    QStringList missing;
    for (const auto& e : Entries) {
        dlerror();
        void* address = dlsym(handle, e.Name);
        if (!address || dlerror())
            missing << QLatin1String(e.Name);
        else
            e.Set(exports, address);
    }
    if (!missing.isEmpty()) {
        dlclose(handle);
        return QStringLiteral("«%1» no es un módulo de Teruvo: no exporta %2.").arg(file, missing.join(QStringLiteral(", ")));
    }
    FHandle = handle;
    FPath = file;
    FExports = exports;
    return std::nullopt;
}

void TModuleLibrary::Close()
{
    if (!FHandle)
        return;
    FExports = {};
    dlclose(FHandle);
    FHandle = nullptr;
    FPath.clear();
}

void TModuleLibrary::Abandon()
{
    FHandle = nullptr;
    FExports = {};
    FPath.clear();
}

void* TModuleLibrary::Resolved(const QString& name) const
{
    for (const auto& e : Entries)
        if (name == QLatin1String(e.Name))
            return e.Get(FExports);
    return nullptr;
}
