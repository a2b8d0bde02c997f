// What every fuzz target shares: the input as text, and a check that stops the run on a broken
// property so that libFuzzer keeps the input.
#pragma once
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#define FUZZ_CHECK(cond, what)                                                              \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "%s:%d: no se cumple %s: %s\n", __FILE__, __LINE__, #cond, \
                         QString(what).toLocal8Bit().constData());                          \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

inline QString FuzzText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Reads the input front to back; past the end it yields zeros.
class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    bool Empty() const { return FPos >= FSize; }
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    template <typename T> T Value()
    {
        T v{};
        const size_t n = std::min(sizeof v, FSize - std::min(FPos, FSize));
        std::memcpy(&v, FData + FPos, n);
        FPos += n;
        return v;
    }
    // Up to maxBytes of the input as UTF-8 text.
    QString Text(size_t maxBytes)
    {
        const size_t n = std::min(maxBytes, FSize - std::min(FPos, FSize));
        const QString s = FuzzText(FData + FPos, n);
        FPos += n;
        return s;
    }
    // The input up to the next NUL byte (dropped), or to its end.
    QString Field()
    {
        const size_t from = std::min(FPos, FSize);
        const void* nul = std::memchr(FData + from, 0, FSize - from);
        const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - (FData + from)) : FSize - from;
        const QString s = FuzzText(FData + from, n);
        FPos = from + n + (nul ? 1 : 0);
        return s;
    }
    QString Rest() { return Text(FSize); }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};
