// The report command's progress output.
#pragma once
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

// Progress of a long run on standard error: a bar redrawn in place on a terminal, a few plain
// lines otherwise (a log file or a scheduler's mail), nothing when silent.
class TProgreso {
public:
    TProgreso(std::FILE* out, bool terminal, bool silencioso);

    void Empresa(int codigo, const QString& nombre, int registros);
    void Avance(int registros, int paginas);
    void Escribiendo(const QString& archivo);
    void Escrito(const QString& archivo, int paginas);
    void EscritaHoja(const QString& archivo, long registros);
    // Ends a bar left open, so that an error starts on a line of its own.
    void Cortar();

private:
    void Linea(const QString& text);
    void Barra(int registros, int paginas);

    std::FILE* FOut;
    bool FTerminal;
    bool FSilencioso;
    bool FBarraAbierta = false;
    int FTotal = 0;
    int FUltimoDecimo = 0;
    QElapsedTimer FReloj;
};
