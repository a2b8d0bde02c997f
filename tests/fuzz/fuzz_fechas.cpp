// Date reading and formatting: the strict and the trying readers agree, a date read writes and
// reads back the same, and formats of any pattern stay within bounds.
#include "FuzzCheck.h"
#include "platform/sysutils/SysUtils.h"
#include <QRegularExpression>
#include <cmath>

namespace {

TFormatSettings Settings(uint8_t which)
{
    TFormatSettings fs = FormatSettings();
    static const char* const dates[] = {"dd/mm/yyyy", "yyyy-mm-dd", "m/d/yyyy", "dd.mm.yy"};
    fs.ShortDateFormat = QString::fromLatin1(dates[which % 4]);
    fs.DateSeparator = fs.ShortDateFormat.at(fs.ShortDateFormat.indexOf(QRegularExpression(QStringLiteral("[^dmy]"))));
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.TimeSeparator = u':';
    return fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput in(data, size);
    const TFormatSettings fs = Settings(in.Byte());
    const double raw = in.Value<double>();
    const QString format = in.Field();
    const QString text = in.Rest();
    const bool fourDigitYears = fs.ShortDateFormat.contains(QLatin1String("yyyy"));

    TDateTime dt;
    const bool isDateTime = TryStrToDateTime(text, dt, fs);
    try {
        const TDateTime d = StrToDate(text, fs);
        FUZZ_CHECK(isDateTime && d.Value == dt.Value, text);
        FUZZ_CHECK(d.Value == std::trunc(d.Value), text);
        if (fourDigitYears) {
            const QString written = DateToStr(d, fs);
            FUZZ_CHECK(StrToDate(written, fs).Value == d.Value, written);
        }
    } catch (const EConvertError&) {}
    if (isDateTime && fourDigitYears) {
        // Back to the second: the long time format has no milliseconds.
        const QString written = DateTimeToStr(dt, fs);
        TDateTime back;
        FUZZ_CHECK(TryStrToDateTime(written, back, fs), written);
        FUZZ_CHECK(std::fabs(back.Value - dt.Value) <= 1.0 / 86400, written);
    }

    // Any pattern on any date the classic range holds.
    if (std::isfinite(raw) && std::fabs(raw) < 2958466) {
        const QString out = FormatDateTime(format, TDateTime(raw), fs);
        FUZZ_CHECK(out.size() <= 40 * (format.size() + 1), format);
    }
    return 0;
}
