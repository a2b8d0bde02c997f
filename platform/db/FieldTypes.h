// The field types a dataset column may have.
#pragma once
#include <QString>

enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftLargeint, ftBoolean, ftFloat, ftDateTime,
    ftBlob, ftGraphic, ftMemo,
};

QString FieldTypeName(TFieldType t);
