// The suite runtime's strings as hosts pass them: BSTRs and counted UTF-16 strings, read and made.
#include "suite/TeruvoStrings.h"
#include <QString>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Both string forms live in one malloc block: a prefix, the characters and a terminating zero.
// Callers hold the pointer to the characters, so reading a length or a count and freeing all step
// back over the prefix first. A BSTR is freed outright by SysFreeString; a counted string starts
// at one reference and goes with its last release. The two prefixes differ in size, so a string
// must go back to the functions of its own form.
struct UStrHeader {
    uint16_t CodePage;
    uint16_t ElemSize;
    std::atomic<int32_t> RefCount;
    int32_t Length;
};

UStrHeader* HeaderOf(TeruvoUString s)
{
    return reinterpret_cast<UStrHeader*>(reinterpret_cast<char*>(s) - sizeof(UStrHeader));
}

}  // namespace

extern "C" {

BSTR SysAllocStringLen(const TeruvoWideChar* text, uint32_t length)
{
    // The prefix holds bytes, not characters: three characters store 6 and take 4 + 8 = 12 bytes
    // with the terminator.
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * 2));
    if (!block)
        return nullptr;
    const uint32_t bytes = length * 2;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<TeruvoWideChar*>(block + sizeof(uint32_t));
    // Without text the caller gets a zeroed buffer of that length to fill in.
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const TeruvoWideChar* text)
{
    if (!text)
        return nullptr;
    uint32_t n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / 2;
}

TeruvoUString TeruvoUStrNew(const TeruvoWideChar* text, int32_t length)
{
    if (length <= 0)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(sizeof(UStrHeader) + (size_t(length) + 1) * 2));
    if (!block)
        return nullptr;
    // The first reference belongs to the caller.
    auto* h = new (block) UStrHeader{1200, 2, {1}, length};
    auto* chars = reinterpret_cast<TeruvoWideChar*>(block + sizeof(UStrHeader));
    std::memcpy(chars, text, size_t(length) * 2);
    chars[length] = 0;
    (void)h;
    return chars;
}

void TeruvoUStrAddRef(TeruvoUString text)
{
    if (text)
        HeaderOf(text)->RefCount.fetch_add(1);
}

void TeruvoUStrRelease(TeruvoUString text)
{
    if (!text)
        return;
    UStrHeader* h = HeaderOf(text);
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // holder.
    if (h->RefCount.fetch_sub(1) == 1) {
        h->~UStrHeader();
        std::free(h);
    }
}

int32_t TeruvoUStrLength(TeruvoUString text) { return text ? HeaderOf(text)->Length : 0; }
int32_t TeruvoUStrRefCount(TeruvoUString text) { return text ? HeaderOf(text)->RefCount.load() : 0; }

}  // extern "C"
