// A read-only list window: a title, a grid over rows held in memory, Exportar and Cerrar.
#pragma once
#include "suite_export.h"
#include "platform/db/FieldTypes.h"
#include "platform/ui/Forms.h"
#include "platform/variants/Variant.h"
#include <vector>

class TTeruvoDBgrid;
class TClientDataSet;
class TDataSource;
class TLabel;
class TButton;

struct TKColumnaLista {
    TKColumnaLista(const char* nombre, const QString& titulo, int ancho, TFieldType tipo = ftString, int tamano = 200,
                   const QString& formato = {})
        : Nombre(nombre), Titulo(titulo), Ancho(ancho), Tipo(tipo), Tamano(tamano), Formato(formato)
    {}
    const char* Nombre;  // the field's name in the window's dataset
    QString Titulo;
    int Ancho;
    TFieldType Tipo;
    int Tamano;       // characters, for text
    QString Formato;  // a date or number field's display format; empty: the field's own
};

// What a list window is: its names, its size and columns, and the sheet Exportar writes.
struct TKDefinicionLista {
    QString Nombre;     // the form's name
    QString Caption;    // the window's title
    const char* Tallo;  // names the parts: Lbl, Cds, Dts and DBG with it
    int Ancho, Alto;    // client size
    std::vector<TKColumnaLista> Columnas;
    QString Hoja;     // the sheet's name in the file
    QString Archivo;  // the file name Exportar suggests
};

class SUITE_EXPORT TKListaForm : public TForm {
public:
    // filas: one value per column, in the columns' order; a null Variant is an empty cell.
    TKListaForm(TComponent* AOwner, const TKDefinicionLista& def, const QString& titulo,
                const std::vector<std::vector<Variant>>& filas);
    ~TKListaForm() override;

    TTeruvoDBgrid* Grid() const { return FGrid; }
    TClientDataSet* Datos() const { return FDatos; }
    TLabel* Titulo() const { return FTitulo; }
    TButton* Exportar() const { return FExportar; }
    TButton* BtnCerrar() const { return FCerrar; }

private:
    TTeruvoDBgrid* FGrid;
    TClientDataSet* FDatos;
    TDataSource* FFuente;
    TLabel* FTitulo;
    TButton* FExportar;
    TButton* FCerrar;
};
