// Format settings and the number and date text functions.
#pragma once
#include "platform_export.h"
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/Exception.h"
#include <QChar>
#include <QString>
#include <QStringList>

class QLocale;

// Process-wide formatting settings, initialised from the clerk's region and settable at run time
// (the lookup dialog changes the short date format for the whole process).
struct PLATFORM_EXPORT TFormatSettings {
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;  // e.g. "dd/MM/yyyy"; always numeric, with the year in four digits
    QString LongDateFormat;
    QString ShortTimeFormat;  // e.g. "hh:nn"
    QString LongTimeFormat;   // e.g. "hh:nn:ss"
    QString CurrencyString;
    QString TimeAMString;
    QString TimePMString;
    QStringList ShortMonthNames;  // 12 entries, January first
    QStringList LongMonthNames;
    QStringList ShortDayNames;  // 7 entries, Sunday first
    QStringList LongDayNames;

    static TFormatSettings FromLocale(const QLocale& locale);
};

// The clerk's region: the process's default locale, which a program sets from its settings file
// before anything is formatted, else the system's; es_CO when neither names one (C, POSIX).
PLATFORM_EXPORT QLocale RegionLocale();
PLATFORM_EXPORT TFormatSettings& FormatSettings();  // the process-wide settings, from RegionLocale
PLATFORM_EXPORT void ResetFormatSettings();         // re-read from RegionLocale

// The classic line break: lists' Text and statements built from lines use it.
inline const QString sLineBreak = QStringLiteral("\r\n");

// Removes characters with codes 0 to 32 at both ends.
PLATFORM_EXPORT QString Trim(const QString& s);
PLATFORM_EXPORT QString TrimLeft(const QString& s);
PLATFORM_EXPORT QString TrimRight(const QString& s);
// Input quoted in a message: «text», cut to about 60 characters with "…", so a pasted page of
// text never makes a box taller than the screen.
PLATFORM_EXPORT QString QuotedInput(const QString& s);
PLATFORM_EXPORT QString CutInput(const QString& s);  // the same cut, without the quotes
// Where a message's text for the clerk ends and the engine's or system's own words begin; the
// message boxes show what follows behind "Mostrar detalles".
inline constexpr char16_t kDetailMarker[] = u"\nDetalle: ";
PLATFORM_EXPORT QString UpperCase(const QString& s);

// Case-insensitive equality, as QString::compare with Qt::CaseInsensitive says, without its
// case folding for the plain ASCII names (fields, parameters, providers) looked up on every read.
inline bool SameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 128 || y >= 128)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        const char16_t lower = x | 0x20;
        if (lower != (y | 0x20) || lower < u'a' || lower > u'z')
            return false;
    }
    return true;
}
QString LowerCase(const QString& s);
PLATFORM_EXPORT QString IntToStr(qint64 value);

// Strict integer literal: optional sign, decimal digits (or $hex), 32-bit range; anything else
// raises EConvertError naming the text.
PLATFORM_EXPORT int StrToInt(const QString& s);
PLATFORM_EXPORT int StrToIntDef(const QString& s, int def);
PLATFORM_EXPORT bool TryStrToInt(const QString& s, int& value);

PLATFORM_EXPORT double StrToFloat(const QString& s, const TFormatSettings& fs = FormatSettings());
PLATFORM_EXPORT bool TryStrToFloat(const QString& s, double& value, const TFormatSettings& fs = FormatSettings());
// A number as a person types it, by the region's separators: a thousands separator only before
// exactly three digits, the decimal separator at most once, an optional sign and "$". A text whose
// only separator is the decimal one before exactly three digits ("12,500" under es_CO) is
// Ambiguous: it is the other region's thousands and is refused rather than read as 12.5.
enum class TTypedNumber { Ok, Invalid, Ambiguous };
PLATFORM_EXPORT TTypedNumber ReadTypedNumber(const QString& s, double& value,
                                             const TFormatSettings& fs = FormatSettings());
// The form a typed number should take, for the messages: "12.500,50" under es_CO.
PLATFORM_EXPORT QString TypedNumberExample(const TFormatSettings& fs = FormatSettings());
// The short date's order in the clerk's words, for the messages: "dd/mm/aaaa".
PLATFORM_EXPORT QString DateFormatHint(const TFormatSettings& fs = FormatSettings());

PLATFORM_EXPORT QString FloatToStr(double value,
                                   const TFormatSettings& fs = FormatSettings());  // general format, 15 digits

// Delphi pattern rules: '#', '0', ',' grouping, '.' decimal point, "E+"/"E-", quoted literals,
// ';' separated positive;negative;zero sections. Separators come from the settings.
PLATFORM_EXPORT QString FormatFloat(const QString& format, double value, const TFormatSettings& fs = FormatSettings());

// yyyy, yy, m/mm/mmm/mmmm, d/dd/ddd/dddd, h/hh, n/nn, s/ss, z/zzz, am/pm, 'c', '/', ':' and
// quoted literals, with the case rules of Delphi ("YY" is the year, "MM" after h is minutes).
PLATFORM_EXPORT QString FormatDateTime(const QString& format, TDateTime dt,
                                       const TFormatSettings& fs = FormatSettings());
PLATFORM_EXPORT QString DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
QString TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
PLATFORM_EXPORT QString DateTimeToStr(TDateTime dt,
                                      const TFormatSettings& fs = FormatSettings());  // time omitted when 0

// Text to date by ShortDateFormat's field order; time part optional by LongTimeFormat. The date may
// also be written without separators, six or eight digits in the same order ("01062026", "010626").
// A two-digit year falls in the fifty years before the current one or the forty-nine after.
PLATFORM_EXPORT TDateTime StrToDate(const QString& s, const TFormatSettings& fs = FormatSettings());
PLATFORM_EXPORT TDateTime StrToDateTime(const QString& s, const TFormatSettings& fs = FormatSettings());
PLATFORM_EXPORT bool TryStrToDateTime(const QString& s, TDateTime& value, const TFormatSettings& fs = FormatSettings());
