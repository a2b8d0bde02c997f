// Record notes, kept per form, field, value and company.
#pragma once
#include "suite_export.h"
#include "suite/SClientDataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include <vector>

class QTableWidget;
class QPlainTextEdit;

struct TKNota {
    TDateTime Fecha;
    QString Usuario;
    QString Texto;
};

// Where the notes of one record are kept: form, field, the field's value and the company.
struct TKNotasLlave {
    QString Forma;
    QString Campo;
    QString Valor;
    int Empresa = 0;
};

// The list of notes: date, user, text.
class SUITE_EXPORT TKNotasLista : public TWinControl {
public:
    explicit TKNotasLista(TComponent* AOwner = nullptr);
    QTableWidget* Table() const;
};

// The text of a new note.
class SUITE_EXPORT TKNotasTexto : public TWinControl {
public:
    explicit TKNotasTexto(TComponent* AOwner = nullptr);
    QPlainTextEdit* Editor() const;
    QString Text() const override;
    void SetText(const QString& t) override;
    bool WantReturns() const override { return true; }
};

// The notes window of one record: the notes kept so far and the text of a new one.
class SUITE_EXPORT TKNotasForma : public TForm {
public:
    TKNotasForma(TComponent* AOwner, TCustomRemoteServer* servidor, const TKNotasLlave& llave,
                 const QString& tituloForma, const QString& usuario);

    // Reads the record's notes again from the server.
    void Refrescar();
    // Stores the typed text as a new note; false (with a message) when there is nothing to store
    // or it does not fit. A refusal of the server raises, and the text stays typed.
    bool Agregar();
    const std::vector<TKNota>& Notas() const { return FNotas; }

    TLabel* LblRegistro;
    TLabel* LblUsuario;
    TKNotasLista* Lista;
    TKNotasTexto* Texto;
    TBitBtn* BtnAgregar;
    TBitBtn* BtnCerrar;

    static constexpr int MaxTexto = 2000;

private:
    SClientDataSet* FQry;
    TKNotasLlave FLlave;
    QString FUsuario;
    std::vector<TKNota> FNotas;
};

// The notes button: notes per record, kept by the application server.
class SUITE_EXPORT TKNotas : public TSpeedButton {
public:
    explicit TKNotas(TComponent* AOwner = nullptr);

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* ds);
    QString TituloForma, Forma, Campo;
    QString Usuario;  // the user code shown and stamped on new notes

    void Click() override;  // OnClick, then the notes window
    // Shows the notes window of the current record modally; a message when there is no record.
    void MostrarNotas();
    // The key of the current record; false (with a message) when there is no record to key.
    bool Llave(TKNotasLlave& llave) const;
    TCustomRemoteServer* Servidor() const;
    // The window while it is shown, else null.
    TKNotasForma* Ventana() const { return FVentana; }

private:
    TComponentPtr<TDataSet> FDataSet;
    TKNotasForma* FVentana = nullptr;
};
