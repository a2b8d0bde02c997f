// The module library as the host opens it with dlopen: its entry points and its version record.
#include "host/ModuleLibrary.h"
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>

namespace {

// Opens a module with dlopen, turns its exported names into typed function pointers, and
// separately reads a version record out of an ELF file. One table, Entries, drives the listing,
// resolving and looking up of names, so the three agree. Load works on local variables and commits
// them to the object only once the required names have resolved. Close and Abandon both return the
// object to the unloaded state, but only Close calls dlclose.
struct TEntry {
    const char* Name;
    void* (*Get)(const TModuleExports&);
    void (*Set)(TModuleExports&, void*);
};

// Builds the symbol string and both accessors from one token, so the name looked up and the field
// it fills cannot drift apart. The lambdas capture nothing, which lets them convert to the plain
// function pointers of TEntry.
#define NMPASAL_ENTRY(name)                                                                         \
    TEntry                                                                                          \
    {                                                                                               \
#name, [](const TModuleExports& e) { return reinterpret_cast<void*>(e.name); },                   \
           [](TModuleExports& e, void* p) { e.name = reinterpret_cast<decltype(TModuleExports::name)>(p); } \
    }

// Each name here is mandatory: Load refuses a library that lacks one. KOpCloseQuery stays out
// because it is optional.
const std::array<TEntry, 12> Entries{{
    NMPASAL_ENTRY(KOpLoadDll),
    NMPASAL_ENTRY(KOpLoadDllW),
    NMPASAL_ENTRY(KOpUnLoadDll),
    NMPASAL_ENTRY(getServerGuidNet),
    NMPASAL_ENTRY(getServerNameNet),
    NMPASAL_ENTRY(getServerPublicT),
    NMPASAL_ENTRY(getServerGuidNetW),
    NMPASAL_ENTRY(getServerNameNetW),
    NMPASAL_ENTRY(getServerPublicTW),
    NMPASAL_ENTRY(CambiarAltura),
    NMPASAL_ENTRY(CambiarTamano),
    NMPASAL_ENTRY(CambiarTamanoW),
}};

#undef NMPASAL_ENTRY

}  // namespace

TModuleLibrary::~TModuleLibrary() { Close(); }

QStringList TModuleLibrary::ExportNames()
{
    QStringList names;
    for (const auto& e : Entries)
        names << QLatin1String(e.Name);
    return names;
}

std::optional<QString> TModuleLibrary::Load(const QString& path)
{
    // The old library goes first, so a failed Load leaves nothing loaded, not even the previous
    // module.
    Close();
    // Always by path: a bare name would make dlopen search the library path instead.
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("No existe el módulo «%1».").arg(path);
    const QString file = info.absoluteFilePath();

    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols from serving libraries opened later.
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return QStringLiteral("No se pudo cargar el módulo «%1»: %2").arg(file, QString::fromLocal8Bit(dlerror()));

    TModuleExports exports;
    QStringList missing;
    for (const auto& e : Entries) {
        // dlerror holds its message until read, so it is emptied first; a stale error would
        // otherwise count against this name.
        dlerror();
        void* address = dlsym(handle, e.Name);
        if (!address || dlerror())
            missing << QLatin1String(e.Name);
        else
            e.Set(exports, address);
    }
    if (!missing.isEmpty()) {
        dlclose(handle);
        return QStringLiteral("«%1» no es un módulo de Teruvo: no exporta %2.")
            .arg(file, missing.join(QStringLiteral(", ")));
    }
    dlerror();
    exports.KOpCloseQuery = reinterpret_cast<decltype(TModuleExports::KOpCloseQuery)>(dlsym(handle, "KOpCloseQuery"));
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

// With the handle forgotten, a later Close or the destructor finds nothing to unload, and the
// module's code stays mapped.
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

QMap<QString, QString> TModuleLibrary::ReadVersionRecord(const QString& file)
{
    // Read from the file, not the loaded image: section headers are not mapped at run time.
    QMap<QString, QString> record;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() < qint64(sizeof(Elf64_Ehdr)))
        return record;
    const uchar* data = f.map(0, f.size());
    if (!data)
        return record;
    const quint64 size = quint64(f.size());
    // Compares by subtraction because offset + length could wrap around. With size 100, offset 90
    // and length 20, the test is 20 <= 10 and fails.
    auto inside = [size](quint64 offset, quint64 length) { return offset <= size && length <= size - offset; };

    Elf64_Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64
        || eh.e_shentsize != sizeof(Elf64_Shdr) || !inside(eh.e_shoff, quint64(eh.e_shnum) * sizeof(Elf64_Shdr))
        || eh.e_shstrndx >= eh.e_shnum)
        return record;
    auto section = [&](unsigned i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, data + eh.e_shoff + quint64(i) * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    const Elf64_Shdr names = section(eh.e_shstrndx);
    if (!inside(names.sh_offset, names.sh_size))
        return record;
    static constexpr char wanted[] = ".note.nmpasal.version";
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        // sizeof wanted counts the final NUL, 22 bytes in all, so a longer name that merely starts
        // the same does not match.
        if (sh.sh_name >= names.sh_size || names.sh_size - sh.sh_name < sizeof wanted
            || std::memcmp(data + names.sh_offset + sh.sh_name, wanted, sizeof wanted) != 0)
            continue;
        if (sh.sh_type == SHT_NOBITS || !inside(sh.sh_offset, sh.sh_size))
            return record;
        // NUL-separated key=value entries, UTF-8.
        const QList<QByteArray> entries =
            QByteArray(reinterpret_cast<const char*>(data + sh.sh_offset), qsizetype(sh.sh_size)).split('\0');
        // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c". Entries with no key
        // or no '=' are skipped, including the empty one after a trailing NUL, and a repeated key
        // keeps its last value.
        for (const QByteArray& entry : entries) {
            const qsizetype eq = entry.indexOf('=');
            if (eq > 0)
                record.insert(QString::fromUtf8(entry.left(eq)), QString::fromUtf8(entry.mid(eq + 1)));
        }
        return record;
    }
    return record;
}
