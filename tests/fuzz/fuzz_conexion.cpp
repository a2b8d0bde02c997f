// The host's settings file: any text is read or refused with a message naming the file, a
// password under [conexion] never lands in a value, and the values read, written back as a
// [conexion] section and read again are the same.
#include "FuzzCheck.h"
#include "host/HostValues.h"

namespace {

bool Same(const THostValues& a, const THostValues& b)
{
    return a.Modulo == b.Modulo && a.Protocolo == b.Protocolo && a.Alias == b.Alias && a.Servidor == b.Servidor
        && a.Usuario == b.Usuario && a.Empresa == b.Empresa && a.Parametros == b.Parametros
        && a.VersionCliente == b.VersionCliente;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    const QString name = QStringLiteral("conexion.ini");
    THostValues values;
    QStringList warnings;
    if (const auto error = ReadHostConfigText(name, text, values, &warnings)) {
        FUZZ_CHECK(error->contains(name), *error);
        return 0;
    }
    for (const QString& w : warnings)
        FUZZ_CHECK(w.startsWith(QStringLiteral("Aviso: ")) && w.contains(name), w);
    const QString again = HostConfigText(values);
    THostValues reread;
    QStringList none;
    const auto error = ReadHostConfigText(name, again, reread, &none);
    FUZZ_CHECK(!error, again + u'\n' + error.value_or(QString()));
    FUZZ_CHECK(none.isEmpty(), again);
    FUZZ_CHECK(Same(values, reread), again);
    return 0;
}
