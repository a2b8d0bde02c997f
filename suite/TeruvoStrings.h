/* Text forms that hosts built on the suite runtime pass to modules: automation strings (BSTR)
   and the runtime's own reference-counted UTF-16 strings. Plain C, so any host can use it. */
#ifndef TERUVO_STRINGS_H
#define TERUVO_STRINGS_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t TeruvoWideChar;

/* A BSTR points at NUL-terminated UTF-16 characters preceded by their byte length (32 bits). */
typedef TeruvoWideChar* BSTR;
BSTR SysAllocString(const TeruvoWideChar* text);             /* NULL gives NULL */
BSTR SysAllocStringLen(const TeruvoWideChar* text, uint32_t length);
void SysFreeString(BSTR text);                               /* NULL is ignored */
uint32_t SysStringLen(BSTR text);                            /* characters; 0 for NULL */

/* The runtime's string: a header {code page 16 bits, element size 16 bits, reference count 32
   bits, length 32 bits} before NUL-terminated UTF-16 characters; the pointer is to the
   characters. A NULL pointer is the empty string. */
typedef TeruvoWideChar* TeruvoUString;
TeruvoUString TeruvoUStrNew(const TeruvoWideChar* text, int32_t length);
void TeruvoUStrAddRef(TeruvoUString text);
void TeruvoUStrRelease(TeruvoUString text);
int32_t TeruvoUStrLength(TeruvoUString text);
int32_t TeruvoUStrRefCount(TeruvoUString text);

#ifdef __cplusplus
}
#endif
#endif
