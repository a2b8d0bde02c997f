// The field types a dataset column may have.
#pragma once
#include "platform_export.h"
#include <QString>

enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftDateTime,
    ftBlob,
    ftGraphic,
    ftMemo,
};

PLATFORM_EXPORT QString FieldTypeName(TFieldType t);
