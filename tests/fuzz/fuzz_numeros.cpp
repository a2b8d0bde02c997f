// Number reading and formatting: the strict and the trying readers agree, what is read writes
// and reads back the same, and formats of any pattern stay within bounds.
#include "FuzzCheck.h"
#include "platform/sysutils/SysUtils.h"
#include <cmath>
#include <limits>

namespace {

TFormatSettings Settings(uint8_t which)
{
    // The suite's own settings (comma decimals) and the plain ones.
    TFormatSettings fs = FormatSettings();
    fs.DecimalSeparator = which & 1 ? u',' : u'.';
    fs.ThousandSeparator = which & 1 ? u'.' : u',';
    return fs;
}

bool Close(double a, double b)
{
    return a == b || std::fabs(a - b) <= 1e-14 * std::max(std::fabs(a), std::fabs(b)) || std::fabs(a - b) < 1e-300;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const TFormatSettings fs = Settings(in.Byte());
    const double raw = in.Value<double>();
    const QString format = in.Field();
    const QString text = in.Rest();

    int i = 0;
    const bool isInt = TryStrToInt(text, i);
    try {
        const int j = StrToInt(text);
        FUZZ_CHECK(isInt && i == j, text);
        FUZZ_CHECK(StrToInt(IntToStr(i)) == i, text);
    } catch (const EConvertError&) {
        FUZZ_CHECK(!isInt, text);
    }

    double d = 0;
    const bool isFloat = TryStrToFloat(text, d, fs);
    try {
        const double e = StrToFloat(text, fs);
        FUZZ_CHECK(isFloat && (e == d || (std::isnan(e) && std::isnan(d))), text);
    } catch (const EConvertError&) {
        FUZZ_CHECK(!isFloat, text);
    }
    double typed = 0;
    if (ReadTypedNumber(text, typed, fs) == TTypedNumber::Ok)
        FUZZ_CHECK(std::isfinite(typed), text);
    for (double v : {d, raw}) {
        if (!std::isfinite(v))
            continue;
        const QString written = FloatToStr(v, fs);
        double back = 0;
        // Fifteen digits of the very largest numbers round past the range, as in the classic
        // library: "1.79769313486232E308" is refused as too large.
        if (std::fabs(v) < 1.79769313486231e308)
            FUZZ_CHECK(TryStrToFloat(written, back, fs) && Close(back, v), written);
        // Two decimals: within half a cent of the value's 15 significant digits, which are
        // what is rounded (2.675 shows as 2.68, as a clerk expects, not as its binary 2.67499...).
        if (std::fabs(v) < 1e12) {
            const QString cents = FormatFloat(QStringLiteral("0.00"), v, fs);
            const double fifteenth = v == 0 ? 0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 14);
            const double slack = 8 * std::numeric_limits<double>::epsilon() * std::fabs(v) + 1e-12;
            FUZZ_CHECK(TryStrToFloat(cents, back, fs) && std::fabs(back - v) <= 0.005 + fifteenth + slack, cents);
            // The amount as shown, grouped, is typed back to the same number, never in doubt.
            const QString shown = FormatFloat(QStringLiteral("$ #,##0.00"), v, fs);
            double retyped = 0;
            FUZZ_CHECK(ReadTypedNumber(shown, retyped, fs) == TTypedNumber::Ok && retyped == back, shown);
        }
        // Any pattern: no more than the digits of the number and the pattern's own text.
        const QString out = FormatFloat(format, v, fs);
        FUZZ_CHECK(out.size() <= 4 * format.size() + 700, format);
    }
    return 0;
}
