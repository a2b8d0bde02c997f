// The lookup button.
#pragma once
#include "suite_export.h"
#include "platform/db/DB.h"
#include "platform/db/Provider.h"
#include "platform/ui/Buttons.h"
#include <QColor>
#include <functional>

class QPainter;

// The lookup button: it only describes a lookup (statement, columns to take, target fields,
// titles); the form's click handler sets its statement and opens the lookup dialog with it.
class SUITE_EXPORT TKPField : public TSpeedButton {
public:
    explicit TKPField(TComponent* AOwner = nullptr);

    TStringList& Variables() { return FVariables; }
    TStringList& Destino() { return FDestino; }
    TStringList& Titulos() { return FTitulos; }
    TStringList& SQL() { return FSQL; }
    TStringList& Valores() { return FValores; }

    QString Titulo;
    QString DataBaseName;
    QString LookUpField;
    QString LookUpValue;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* ds);
    TCustomRemoteServer* Conexion() const { return FConexion; }
    void SetConexion(TCustomRemoteServer* c);

    // A glyph of two images side by side, normal and disabled, 16 x 16 each, drawn by `draw`
    // with the ink it is given; the suite's buttons share this look.
    static QPixmap TwoStateGlyph(const std::function<void(QPainter& p, const QColor& ink)>& draw);
    static QPixmap MagnifierGlyph();

private:
    TStringList FVariables, FDestino, FTitulos, FSQL, FValores;
    TComponentPtr<TDataSet> FDataSet;
    TComponentPtr<TCustomRemoteServer> FConexion;
};
