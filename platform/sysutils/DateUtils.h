// Date and time values as the datasets keep them, and conversions.
#pragma once
#include <QDateTime>

// The classic date-time: days since 1899-12-30 in the integer part, the time of day as a fraction.
struct TDateTime {
    double Value = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}
    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.Value == b.Value; }
    friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.Value <=> b.Value; }
};

TDateTime Now();
TDateTime Date();
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
QDateTime DateTimeToQDateTime(TDateTime dt);   // local time, millisecond precision
TDateTime QDateTimeToDateTime(const QDateTime& dt);
TDateTime QDateToDateTime(const QDate& d);
