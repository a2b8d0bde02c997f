// The exception classes every layer raises; the application object catches them at one boundary.
#pragma once
#include "platform_export.h"
#include <QString>
#include <exception>
#include <QByteArray>

// The platform's exception family. Every error inside the module is one of these; the boundary
// where Qt calls our code hands them to TApplication::HandleException.
class PLATFORM_EXPORT Exception : public std::exception {
public:
    explicit Exception(const QString& message) : FMessage(message), FUtf8(message.toUtf8()) {}
    ~Exception() override = default;
    const QString& Message() const { return FMessage; }
    void SetMessage(const QString& message)
    {
        FMessage = message;
        FUtf8 = message.toUtf8();
    }
    const char* what() const noexcept override { return FUtf8.constData(); }
    virtual const char* ClassName() const { return "Exception"; }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Exported: they are thrown in one library and caught in another, which must agree on their type.
#define NMPASAL_EXCEPTION(Name, Base)                            \
    class PLATFORM_EXPORT Name : public Base {                   \
    public:                                                      \
        using Base::Base;                                        \
        const char* ClassName() const override { return #Name; } \
    };

// Silent exception: ends an operation without any message.
NMPASAL_EXCEPTION(EAbort, Exception)
NMPASAL_EXCEPTION(EConvertError, Exception)
NMPASAL_EXCEPTION(EDatabaseError, Exception)
NMPASAL_EXCEPTION(EVariantError, Exception)
NMPASAL_EXCEPTION(EVariantTypeCastError, EVariantError)
// A value too large for the target type is one more value that does not convert.
NMPASAL_EXCEPTION(EVariantOverflowError, EVariantTypeCastError)
NMPASAL_EXCEPTION(EOleError, Exception)
NMPASAL_EXCEPTION(EListError, Exception)
NMPASAL_EXCEPTION(EInvalidOperation, Exception)
NMPASAL_EXCEPTION(EComponentError, Exception)

[[noreturn]] PLATFORM_EXPORT void Abort();
[[noreturn]] PLATFORM_EXPORT void DatabaseError(const QString& message);
