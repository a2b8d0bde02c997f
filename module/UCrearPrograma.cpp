// The module's C entry points: load with the host's values, create the forms, close query, unload.
#include "module/UCrearPrograma.h"
#include "module/SepararParametros.h"
#include "data/DNmPasal.h"
#include "form/UNmPasal.h"
#include "lookup/DLLUFORM.h"
#include "suite/Empresas.h"
#include "suite/Globals.h"
#include "suite/SDCOMConnection.h"
#include "platform/sysutils/SysUtils.h"

// Lets a host program load, size, close and unload the module through C functions. Both load
// functions turn the host's strings into one THostValues and pass it to Abrir, which fills the
// suite globals, creates the forms and returns the main form's handle. The sizing calls work
// through FormaPrincipal and do nothing while it is null. Unloading asks about unsaved work, then
// deletes the forms and clears their pointers. The identity functions hand out constants, so they
// need no load first.
TFrmNmPasal* FormaPrincipal = nullptr;

namespace {

constexpr char16_t kServerGUID[] = u"{6D9A6342-44A7-4C04-A301-9F2088C04C88}";
constexpr char16_t kServerName[] = u"Brevalo.BrevaloDmr";
// The texts that the W identity functions hand out: constants at a fixed address.
constexpr char16_t kServerGUIDNet[] = u"{C6238511-9860-49FC-A1A2-60677D2C50BC}";
constexpr char16_t kServerNameNet[] = u"BrevaloBD.Brevalo";
constexpr char16_t kPublicKeyToken[] = u"9c47f0b3a18e62d5";

// Reads up to the terminating zero, so the host's text must have one. Null becomes an empty text.
QString FromWide(const TeruvoWideChar* p)
{
    return p ? QString::fromUtf16(reinterpret_cast<const char16_t*>(p)) : QString();
}

// The length comes from the BSTR itself, so a zero character inside the text does not cut it
// short.
QString FromBstr(BSTR b)
{
    return b ? QString(reinterpret_cast<const QChar*>(b), qsizetype(SysStringLen(b))) : QString();
}

QString FromUString(TeruvoUString s)
{
    return s ? QString(reinterpret_cast<const QChar*>(s), qsizetype(TeruvoUStrLength(s))) : QString();
}

// The old string is freed before the new one is stored, so the slot must hold null or a valid BSTR
// on entry. The caller owns the new string and frees it with SysFreeString.
void StoreBstr(BSTR* target, const char16_t* text)
{
    if (!target)
        return;
    SysFreeString(*target);
    *target = SysAllocString(reinterpret_cast<const TeruvoWideChar*>(text));
}

struct THostValues {
    QString Protocolo, Alias, Servidor, Usuario, Clave, Empresa, Parametros, Version;
};

// The opening steps shared by both entry points.
uint32_t Abrir(const THostValues& v)
{
    gStParSrv = v.Servidor;
    gStParUsu = v.Usuario;
    gStParPas = v.Clave;
    gStParEmp = v.Empresa;
    gStParHpv = v.Parametros;
    gStAliasCnx = v.Alias;
    if (!Trim(gStParHpv).isEmpty())
        SepararParametros(gStParHpv);
    gStProtocolo = v.Protocolo;
    gStServerGUID = QString::fromUtf16(kServerGUID);
    gStServerName = QString::fromUtf16(kServerName);
    gStServerGUIDNet = QString::fromUtf16(kServerGUIDNet);
    gStServerNameNet = QString::fromUtf16(kServerNameNet);
    gStPublicKeyToken = QString::fromUtf16(kPublicKeyToken);
    SepararVersion(v.Version, gStVersionCliente, gStFechaCliente);
    // Message boxes carry the module's name, not the host program's.
    Application->SetTitle(QString::fromUtf8(VersionModulo().FileDescription));
    // The login's derivation runs while the forms are built; the form's connection takes it.
    const TConexionAnticipada anticipada(gStServerName, gStServerGUID, LoginDelHost());
    CrearFormas();
    return FormaPrincipal->Handle();
}

}  // namespace

void CrearFormas()
{
    Application->CreateForm(DtmNmPasal);
    Application->CreateForm(FrmNmPasal);
    Application->CreateForm(Captura);
    // Copied after the form is created, since an earlier copy would miss it. Two pointers now lead
    // to one form, so KOpUnLoadDll has to clear both.
    FormaPrincipal = FrmNmPasal;
}

const TVersionModulo& VersionModulo()
{
    // Built on the first call and kept, so the returned reference stays valid while the library is
    // loaded. kVersionRecord repeats these texts: change both together.
    static const TVersionModulo v{NMPASAL_VERSION, "21.0.0.0", "Parámetros Subsidio de Alimentación", "Teruvo Software",
                                  "Teruvo - Gestión Administrativa de Recursos Humanos"};
    return v;
}

// The same record in a section of its own, so tools can read it from the file without loading it.
__attribute__((section(".note.nmpasal.version"), used)) static const char kVersionRecord[] =
    "FileVersion=" NMPASAL_VERSION "\0ProductVersion=21.0.0.0\0FileDescription=Parámetros Subsidio de Alimentación\0"
    "CompanyName=Teruvo Software\0ProductName=Teruvo - Gestión Administrativa de Recursos Humanos\0";

extern "C" {

uint32_t NMPASAL_STDCALL KOpLoadDll(int32_t, BSTR protocolo, BSTR alias, BSTR servidor, BSTR usuario, BSTR clave,
                                    BSTR empresa, BSTR parametros, BSTR version)
{
    // Copies of the host's texts; the host keeps its own strings.
    const THostValues v{FromBstr(protocolo), FromBstr(alias),   FromBstr(servidor),   FromBstr(usuario),
                        FromBstr(clave),     FromBstr(empresa), FromBstr(parametros), FromBstr(version)};
    return Abrir(v);
}

uint32_t NMPASAL_STDCALL KOpLoadDllW(int32_t, const TeruvoWideChar* protocolo, const TeruvoWideChar* alias,
                                     const TeruvoWideChar* servidor, const TeruvoWideChar* usuario,
                                     const TeruvoWideChar* clave, const TeruvoWideChar* empresa,
                                     const TeruvoWideChar* parametros, const TeruvoWideChar* version)
{
    const THostValues v{FromWide(protocolo), FromWide(alias),   FromWide(servidor),   FromWide(usuario),
                        FromWide(clave),     FromWide(empresa), FromWide(parametros), FromWide(version)};
    return Abrir(v);
}

// With no form there is nothing to save and the answer is 1. Passing true lets the user cancel,
// unlike the call in KOpUnLoadDll.
int32_t NMPASAL_STDCALL KOpCloseQuery(void) { return !FrmNmPasal || FrmNmPasal->PuedeCerrar(true) ? 1 : 0; }

// A host that did not ask first still loses nothing silently: the question comes here, without
// Cancelar, since the module goes whatever the answer.
void NMPASAL_STDCALL KOpUnLoadDll(void)
{
    if (FrmNmPasal) {
        // The answer is ignored because the unload goes on regardless. It is asked first, while
        // the form, the dialog and the data module still exist.
        FrmNmPasal->PuedeCerrar(false);
        FrmNmPasal->Close();
        delete FrmNmPasal;
        FrmNmPasal = nullptr;
    }
    FormaPrincipal = nullptr;
    delete Captura;
    Captura = nullptr;
    // The data module was created first and is deleted last, so it outlives both forms.
    delete DtmNmPasal;
    DtmNmPasal = nullptr;
    Application->SetTitle(QString());
}

void NMPASAL_STDCALL getServerGuidNet(BSTR* value) { StoreBstr(value, kServerGUIDNet); }
void NMPASAL_STDCALL getServerNameNet(BSTR* value) { StoreBstr(value, kServerNameNet); }
void NMPASAL_STDCALL getServerPublicT(BSTR* value) { StoreBstr(value, kPublicKeyToken); }

// Nothing is allocated: the host gets the address of a constant, must not free it, and can use it
// only while the library stays loaded.
void NMPASAL_STDCALL getServerGuidNetW(const TeruvoWideChar** value)
{
    if (value)
        *value = reinterpret_cast<const TeruvoWideChar*>(kServerGUIDNet);
}

void NMPASAL_STDCALL getServerNameNetW(const TeruvoWideChar** value)
{
    if (value)
        *value = reinterpret_cast<const TeruvoWideChar*>(kServerNameNet);
}

void NMPASAL_STDCALL getServerPublicTW(const TeruvoWideChar** value)
{
    if (value)
        *value = reinterpret_cast<const TeruvoWideChar*>(kPublicKeyToken);
}

void NMPASAL_STDCALL CambiarAltura(int32_t alto)
{
    if (FormaPrincipal)
        FormaPrincipal->CambiarAltura(alto);
}

void NMPASAL_STDCALL CambiarTamano(int32_t ancho, int32_t alto)
{
    if (FormaPrincipal)
        FormaPrincipal->CambiarTamano(ancho, alto);
}

void NMPASAL_STDCALL CambiarTamanoW(TeruvoUString ancho, TeruvoUString alto)
{
    // Both texts are converted before anything is resized, so a conversion that raises leaves the
    // form at its old size.
    const int w = StrToInt(FromUString(ancho));
    const int h = StrToInt(FromUString(alto));
    CambiarTamano(w, h);
}

}  // extern "C"
