// Query by example.
#pragma once
#include "suite_export.h"
#include "platform/db/ClientDataSet.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include <vector>

class TEdit;
class TLabel;
class TCheckBox;
class TKSDBQbe;

// One row of a query by example: a value (Desde alone) or a range (Desde and Hasta, either may
// be empty) for one field of the dataset.
struct TQbeCriterio {
    QString Campo;
    QString Desde;
    QString Hasta;
};

// The dialog of the query-by-example button: one row per field that can be queried, titled by
// its display label.
class SUITE_EXPORT TKSDBQbeDialog : public TForm {
public:
    TKSDBQbeDialog(TComponent* AOwner, TKSDBQbe* qbe);

    int RowCount() const { return int(FRows.size()); }
    QString RowTitle(int i) const;
    TEdit* Desde(const QString& campo) const;  // null when the field has no row
    TEdit* Hasta(const QString& campo) const;
    TButton* BtnConsultar() const { return FConsultar; }
    TButton* BtnTodos() const { return FTodos; }  // null in query mode
    TButton* BtnCancelar() const { return FCancelar; }

    std::vector<TQbeCriterio> Criterios() const;  // the rows the user filled in
    bool SobreConsulta() const;                   // narrow the current query instead of replacing it

private:
    struct TRow {
        QString Campo;
        TLabel* Titulo;
        TEdit* Desde;
        TEdit* Hasta;
    };
    void ConsultarClick();
    TKSDBQbe* FQbe;
    std::vector<TRow> FRows;
    TButton* FConsultar = nullptr;
    TButton* FTodos = nullptr;
    TButton* FCancelar = nullptr;
    TCheckBox* FFiltrar = nullptr;
};

// The query-by-example button. It reopens its dataset with the base statement plus a condition;
// the user's values travel as bound parameters (QBE_1, QBE_2, ...) and never as statement text.
class SUITE_EXPORT TKSDBQbe : public TBitBtn {
public:
    explicit TKSDBQbe(TComponent* AOwner);
    ~TKSDBQbe() override;

    void SetDataset(TClientDataSet* ds);
    TClientDataSet* Dataset() const { return FDataset; }
    // Takes the dataset's CommandText as the base statement. With conservarCondicion the last
    // condition stays when the dataset still runs it.
    void Inicializar(bool conservarCondicion);
    // Reopens the dataset with the base statement and the program's own condition text appended
    // as it stands (" WHERE 1=0", " AND 1=0", empty for all rows). Never pass user input here:
    // that goes through Aplicar.
    void Kquery(const QString& condicion);
    // The dialog, then the dataset open with what the user chose.
    void Click() override;
    // What accepting the dialog does: builds the condition from the criteria and reopens the
    // dataset. Bad values raise before anything is touched.
    void Aplicar(const std::vector<TQbeCriterio>& criterios, bool sobreConsulta = false);
    void Todos();  // clears the condition: all rows of the base statement

    // The condition the criteria give, with its parameters; raises on a bad value or field.
    QString ConstruirCondicion(const std::vector<TQbeCriterio>& criterios, TParams& params) const;
    // The fields the dialog offers: data fields of text, number and date types.
    std::vector<TField*> CamposConsultables() const;

    QString FormatoFecha;
    bool PermiteFiltro = false;  // the dialog may narrow the current query
    bool Refrescar = true;       // reopen even when the condition did not change
    bool SQLUpperCase = false;   // texts compare without regard to case
    bool ModoConsulta = false;   // query mode: the dialog offers no "Todos"
    bool Flat = false;
    // Tag (from TComponent): 1 when the base statement already holds WHERE.
    // Runs before the dataset reopens, once the record has been posted: saves what waits in the
    // change log, raising the refusal. Without it, waiting changes refuse the query.
    std::function<void()> GuardarCambios;

    const QString& SQLBase() const { return FBase; }
    const QString& Condicion() const { return FCondicion; }
    const std::vector<TQbeCriterio>& CriteriosActuales() const { return FCriterios; }
    // The current criteria as the clerk reads them ("Cód. Sede = 3"), empty without any.
    QString DescripcionCriterios() const;
    TKSDBQbeDialog* Dialog() const { return FDialog; }  // while the dialog is shown

protected:
    void Notification(TComponent* c, TOperation op) override;
    bool WidgetEvent(QEvent* e) override;

private:
    void CheckDataset() const;
    void Reopen(const QString& condicion, const TParams& qbeParams);

    TClientDataSet* FDataset = nullptr;
    TKSDBQbeDialog* FDialog = nullptr;
    QString FBase;
    QString FCondicion;
    std::vector<TQbeCriterio> FCriterios;
    bool FInicializado = false;
};
