// Names of the field types, for messages.
#include "platform/db/FieldTypes.h"

// Gives the Spanish word that messages use for a field type; ftUnknown and values outside the enum
// leave the switch and give "desconocido". Without a default case, compilers can warn when a new
// type has no name.
QString FieldTypeName(TFieldType t)
{
    switch (t) {
    case ftString: return QStringLiteral("texto");
    case ftSmallint: return QStringLiteral("entero corto");
    case ftInteger: return QStringLiteral("entero");
    case ftLargeint: return QStringLiteral("entero largo");
    case ftBoolean: return QStringLiteral("lógico");
    case ftFloat: return QStringLiteral("número");
    case ftDateTime: return QStringLiteral("fecha y hora");
    case ftBlob: return QStringLiteral("binario");
    case ftGraphic: return QStringLiteral("imagen");
    case ftMemo: return QStringLiteral("memo");
    case ftUnknown: break;
    }
    return QStringLiteral("desconocido");
}
