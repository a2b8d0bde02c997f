// The parameter records of one statement read in parts through the key index, for a report that
// holds one part at a time however many records there are.
#pragma once
#include "suite/SClientDataSet.h"

// Each part starts after the last record of the one before, compared on all the order's columns
// at once (the destination's IndexFieldNames, the record's key last). The engine must order the
// records as the dataset does: a record with a blank in one of them, or on SQLite a moment stored
// in another form than the server writes (a text that sorts otherwise), has no place in such a
// walk, and records that hold one are to be read whole; so are records ordered on texts.
class TLecturaPorPartes {
public:
    static constexpr int kParte = 4096;

    // destino: where each part is loaded, with the fields and the order of the records; its
    // provider and server answer the reads.
    TLecturaPorPartes(SClientDataSet* destino, bool sqlite);

    // The records of a statement that selects them with no order of its own, its lines and
    // values given; false when they are to be read whole.
    bool Preparar(const QStringList& lineas, const TParams& params);
    // The records a prepared statement selects.
    int Total() const { return FTotal; }
    // Loads the first part (primera) or the next into the destination; false when none is left.
    bool operator()(bool primera);

private:
    SClientDataSet* FDestino;
    QStringList FOrden;
    bool FSqlite;
    SClientDataSet FCuenta;
    QStringList FLineas;
    TParams FParams;
    int FTotal = 0;
    bool FUnPrimero = false;  // every record has the same first column of the order
};
