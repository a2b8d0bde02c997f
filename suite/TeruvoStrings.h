/* Text forms that hosts built on the suite runtime pass to modules: automation strings (BSTR)
   and the runtime's own reference-counted UTF-16 strings. Plain C, so any host can use it. */
#ifndef TERUVO_STRINGS_H
#define TERUVO_STRINGS_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The suite's library exports these. The macro is written here, not generated, because hosts
   take this header alone. */
#if defined(__GNUC__)
#define TERUVO_STRINGS_EXPORT __attribute__((visibility("default")))
#else
#define TERUVO_STRINGS_EXPORT
#endif

typedef uint16_t TeruvoWideChar;

/* A BSTR points at NUL-terminated UTF-16 characters preceded by their byte length (32 bits). */
typedef TeruvoWideChar* BSTR;
TERUVO_STRINGS_EXPORT BSTR SysAllocString(const TeruvoWideChar* text); /* NULL gives NULL */
TERUVO_STRINGS_EXPORT BSTR SysAllocStringLen(const TeruvoWideChar* text, uint32_t length);
TERUVO_STRINGS_EXPORT void SysFreeString(BSTR text);    /* NULL is ignored */
TERUVO_STRINGS_EXPORT uint32_t SysStringLen(BSTR text); /* characters; 0 for NULL */

/* The runtime's string: a header {code page 16 bits, element size 16 bits, reference count 32
   bits, length 32 bits} before NUL-terminated UTF-16 characters; the pointer is to the
   characters. A NULL pointer is the empty string. */
typedef TeruvoWideChar* TeruvoUString;
TERUVO_STRINGS_EXPORT TeruvoUString TeruvoUStrNew(const TeruvoWideChar* text, int32_t length);
TERUVO_STRINGS_EXPORT void TeruvoUStrAddRef(TeruvoUString text);
TERUVO_STRINGS_EXPORT void TeruvoUStrRelease(TeruvoUString text);
TERUVO_STRINGS_EXPORT int32_t TeruvoUStrLength(TeruvoUString text);
TERUVO_STRINGS_EXPORT int32_t TeruvoUStrRefCount(TeruvoUString text);

#ifdef __cplusplus
}
#endif
#endif
