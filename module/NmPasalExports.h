/* The entry points of the food-subsidy parameters module, exported by name with C linkage.
   Ordinals, as the export table numbers them:
     1 CambiarTamanoW       5 getServerNameNetW    9 getServerNameNet
     2 CambiarTamano        6 getServerGuidNetW   10 getServerGuidNet
     3 CambiarAltura        7 KOpLoadDllW         11 KOpUnLoadDll
     4 getServerPublicTW    8 getServerPublicT    12 KOpLoadDll
   Beside them, KOpCloseQuery: the host asks it before KOpUnLoadDll (see the README).
   "W" entries take plain UTF-16 pointers (CambiarTamanoW takes the suite runtime's string form);
   the others take automation strings (BSTR) as the suite runtime's hosts do. */
#ifndef NMPASAL_EXPORTS_H
#define NMPASAL_EXPORTS_H
#include "suite/TeruvoStrings.h"
#include <stdint.h>

#if defined(_WIN32)
#define NMPASAL_STDCALL __stdcall
#define NMPASAL_EXPORT __declspec(dllexport)
#else
/* One calling convention for both families on this platform. */
#define NMPASAL_STDCALL
#define NMPASAL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

NMPASAL_EXPORT uint32_t NMPASAL_STDCALL KOpLoadDll(int32_t reserved, BSTR protocolo, BSTR alias, BSTR servidor,
                                                   BSTR usuario, BSTR clave, BSTR empresa, BSTR parametros,
                                                   BSTR version);
NMPASAL_EXPORT uint32_t NMPASAL_STDCALL KOpLoadDllW(int32_t reserved, const TeruvoWideChar* protocolo,
                                                    const TeruvoWideChar* alias, const TeruvoWideChar* servidor,
                                                    const TeruvoWideChar* usuario, const TeruvoWideChar* clave,
                                                    const TeruvoWideChar* empresa, const TeruvoWideChar* parametros,
                                                    const TeruvoWideChar* version);
NMPASAL_EXPORT void NMPASAL_STDCALL KOpUnLoadDll(void);
/* Before closing: with unsaved work the module asks the user whether to save it (Sí, No,
   Cancelar). 1: the module may be unloaded now, nothing is left unsaved; 0: the user chose to
   stay, or the save was refused: keep the module open. */
NMPASAL_EXPORT int32_t NMPASAL_STDCALL KOpCloseQuery(void);
NMPASAL_EXPORT void NMPASAL_STDCALL getServerGuidNet(BSTR* value);
NMPASAL_EXPORT void NMPASAL_STDCALL getServerNameNet(BSTR* value);
NMPASAL_EXPORT void NMPASAL_STDCALL getServerPublicT(BSTR* value);
NMPASAL_EXPORT void NMPASAL_STDCALL getServerGuidNetW(const TeruvoWideChar** value);
NMPASAL_EXPORT void NMPASAL_STDCALL getServerNameNetW(const TeruvoWideChar** value);
NMPASAL_EXPORT void NMPASAL_STDCALL getServerPublicTW(const TeruvoWideChar** value);
NMPASAL_EXPORT void NMPASAL_STDCALL CambiarAltura(int32_t alto);
NMPASAL_EXPORT void NMPASAL_STDCALL CambiarTamano(int32_t ancho, int32_t alto);
NMPASAL_EXPORT void NMPASAL_STDCALL CambiarTamanoW(TeruvoUString ancho, TeruvoUString alto);

/* Function pointer types, for hosts that load the library at run time. */
typedef uint32_t(NMPASAL_STDCALL* KOpLoadDllWProc)(int32_t, const TeruvoWideChar*, const TeruvoWideChar*,
                                                   const TeruvoWideChar*, const TeruvoWideChar*, const TeruvoWideChar*,
                                                   const TeruvoWideChar*, const TeruvoWideChar*, const TeruvoWideChar*);
typedef void(NMPASAL_STDCALL* KOpUnLoadDllProc)(void);
typedef int32_t(NMPASAL_STDCALL* KOpCloseQueryProc)(void);
typedef void(NMPASAL_STDCALL* GetServerTextWProc)(const TeruvoWideChar**);
typedef void(NMPASAL_STDCALL* CambiarTamanoProc)(int32_t, int32_t);
typedef void(NMPASAL_STDCALL* CambiarAlturaProc)(int32_t);

#ifdef __cplusplus
}
#endif
#endif
