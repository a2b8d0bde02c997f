// Date and time values as the datasets keep them, and conversions.
#pragma once
#include "platform_export.h"
#include <QDateTime>

// The classic date-time: days since 1899-12-30 in the integer part, the time of day as a fraction.
struct TDateTime {
    double Value = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}
    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.Value == b.Value; }
    friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.Value <=> b.Value; }
};

PLATFORM_EXPORT TDateTime Now();
PLATFORM_EXPORT TDateTime Date();
PLATFORM_EXPORT TDateTime EncodeDate(int year, int month, int day);
PLATFORM_EXPORT TDateTime EncodeTime(int hour, int minute, int second, int msec);
PLATFORM_EXPORT TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
PLATFORM_EXPORT void DecodeDate(TDateTime dt, int& year, int& month, int& day);
PLATFORM_EXPORT void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
PLATFORM_EXPORT QDateTime DateTimeToQDateTime(TDateTime dt);  // local time, millisecond precision
PLATFORM_EXPORT TDateTime QDateTimeToDateTime(const QDateTime& dt);
PLATFORM_EXPORT TDateTime QDateToDateTime(const QDate& d);
