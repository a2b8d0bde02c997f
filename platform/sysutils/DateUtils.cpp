// Date and time values: days since 1899-12-30 as a double, and their parts.
#include "platform/sysutils/DateUtils.h"
#include "platform/sysutils/Exception.h"
#include <cmath>

namespace {

// Converts between calendar parts, Qt date types and a double that counts days, with the time of
// day as its fraction. Decoding goes through Split, which yields whole days and milliseconds;
// Combine does the reverse, and both follow the same sign rule before the base date. Invalid input
// raises EConvertError.
constexpr qint64 MSecsPerDay = 86400000;
const QDate& BaseDate()
{
    static const QDate base(1899, 12, 30);
    return base;
}

// Before the base date the integer part still counts days and the fraction is the time of day
// taken as a positive amount (-1.25 is 1899-12-29 06:00), as the classic type does.
void Split(TDateTime dt, qint64& days, qint64& msOfDay)
{
    // NaN, infinities and huge values must be stopped before the cast to an integer, which is
    // undefined for them.
    if (!std::isfinite(dt.Value) || std::fabs(dt.Value) > 2958466.0)
        throw EConvertError(QStringLiteral("El valor %1 no es una fecha y hora válida").arg(dt.Value));
    const double whole = std::trunc(dt.Value);
    days = qint64(whole);
    msOfDay = std::llround(std::fabs(dt.Value - whole) * double(MSecsPerDay));
    // Rounding to milliseconds can reach a full day: 2.9999999999 gives 86400000, which becomes
    // day 3 at midnight.
    if (msOfDay >= MSecsPerDay) {
        msOfDay -= MSecsPerDay;
        days += dt.Value < 0 ? -1 : 1;
    }
}

TDateTime Combine(qint64 days, qint64 msOfDay)
{
    const double t = double(msOfDay) / double(MSecsPerDay);
    // On negative days the time moves the value away from zero: day -1 at 06:00 is -1 - 0.25 =
    // -1.25.
    return TDateTime(days >= 0 ? double(days) + t : double(days) - t);
}

}  // namespace

TDateTime Now() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }

TDateTime Date() { return QDateToDateTime(QDate::currentDate()); }

TDateTime EncodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        throw EConvertError(QStringLiteral("La fecha %1-%2-%3 no es válida").arg(year).arg(month).arg(day));
    return QDateToDateTime(QDate(year, month, day));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw EConvertError(
            QStringLiteral("La hora %1:%2:%3.%4 no es válida").arg(hour).arg(minute).arg(second).arg(msec));
    return Combine(0, ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const qint64 days = qint64(EncodeDate(year, month, day).Value);
    qint64 d = 0, ms = 0;
    // The time goes back to milliseconds so that Combine can apply its sign; plainly adding 0.25
    // to day -1 would give -0.75, a different date.
    Split(EncodeTime(hour, minute, second, msec), d, ms);
    return Combine(days, ms);
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    qint64 days = 0, ms = 0;
    Split(dt, days, ms);
    BaseDate().addDays(days).getDate(&year, &month, &day);
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec)
{
    qint64 days = 0, ms = 0;
    Split(dt, days, ms);
    // For example, 23400500 splits into 500 ms, 0 s, 30 min and 6 h.
    msec = int(ms % 1000);
    second = int(ms / 1000 % 60);
    minute = int(ms / 60000 % 60);
    hour = int(ms / 3600000);
}

QDateTime DateTimeToQDateTime(TDateTime dt)
{
    qint64 days = 0, ms = 0;
    Split(dt, days, ms);
    return QDateTime(BaseDate().addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime QDateTimeToDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        throw EConvertError(QStringLiteral("La fecha y hora no es válida"));
    // The result holds local clock time; the zone of the input is not kept.
    const QDateTime local = dt.toLocalTime();
    return Combine(BaseDate().daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

TDateTime QDateToDateTime(const QDate& d)
{
    if (!d.isValid())
        throw EConvertError(QStringLiteral("La fecha no es válida"));
    // A date alone is a whole number, midnight: 1900-01-01 gives 2.
    return TDateTime(double(BaseDate().daysTo(d)));
}
