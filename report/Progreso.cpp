// The report command's progress on standard error: a bar on a terminal, plain lines otherwise.
#include "report/Progreso.h"

// The total, the tenths and the clock are set by Empresa, which has to be called before the first
// Avance.
TProgreso::TProgreso(std::FILE* out, bool terminal, bool silencioso)
    : FOut(out), FTerminal(terminal), FSilencioso(silencioso)
{}

void TProgreso::Linea(const QString& text)
{
    // A bar still open is ended first, so the line never lands on top of it.
    Cortar();
    std::fprintf(FOut, "%s\n", text.toLocal8Bit().constData());
    std::fflush(FOut);
}

void TProgreso::Cortar()
{
    if (FBarraAbierta) {
        std::fputc('\n', FOut);
        std::fflush(FOut);
        FBarraAbierta = false;
    }
}

void TProgreso::Empresa(int codigo, const QString& nombre, int registros)
{
    FTotal = registros;
    FUltimoDecimo = 0;
    if (FSilencioso)
        return;
    Linea(QStringLiteral("Empresa %1 (%2): %3 registros").arg(codigo).arg(nombre).arg(registros));
    FReloj.start();
    if (FTerminal)
        Barra(0, 0);
}

void TProgreso::Barra(int registros, int paginas)
{
    constexpr int kAncho = 30;
    // Without records the bar shows full, which also avoids dividing by zero. The product is
    // widened to 64 bits before the division. With 45 of 200 records, 45 * 30 / 200 gives 6 marks
    // and 45 * 100 / 200 gives 22 %.
    const int hechos = FTotal > 0 ? int(qint64(registros) * kAncho / FTotal) : kAncho;
    const int porciento = FTotal > 0 ? int(qint64(registros) * 100 / FTotal) : 100;
    const QString barra = QString(hechos, u'#') + QString(kAncho - hechos, u'-');
    // The carriage return goes back to the start of the same line, so each bar covers the one
    // before.
    std::fprintf(FOut, "\r  [%s] %3d %%  %d de %d registros, %d páginas", barra.toLocal8Bit().constData(), porciento,
                 registros, FTotal, paginas);
    std::fflush(FOut);
    FBarraAbierta = true;
}

void TProgreso::Avance(int registros, int paginas)
{
    if (FSilencioso)
        return;
    if (FTerminal) {
        // Redrawn a few times a second, and always at the last record.
        if (registros == FTotal || FReloj.elapsed() >= 100) {
            Barra(registros, paginas);
            FReloj.restart();
        }
        return;
    }
    // Plain lines at every tenth of the records.
    const int decimo = FTotal > 0 ? int(qint64(registros) * 10 / FTotal) : 10;
    // A line comes only when the tenth grows. Called for each of 4 records, the tenths are 2, 5, 7
    // and 10, so four lines come out.
    if (decimo > FUltimoDecimo) {
        FUltimoDecimo = decimo;
        Linea(QStringLiteral("  %1 de %2 registros, %3 páginas").arg(registros).arg(FTotal).arg(paginas));
    }
}

void TProgreso::Escribiendo(const QString& archivo)
{
    if (!FSilencioso)
        Linea(QStringLiteral("  Escribiendo «%1»…").arg(archivo));
}

void TProgreso::Escrito(const QString& archivo, int paginas)
{
    if (!FSilencioso)
        Linea(QStringLiteral("Escrito «%1»: %2 páginas").arg(archivo).arg(paginas));
}

void TProgreso::EscritaHoja(const QString& archivo, long registros)
{
    if (!FSilencioso)
        Linea(QStringLiteral("Escrito «%1»: %2 registros").arg(archivo).arg(registros));
}
