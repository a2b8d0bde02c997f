// Asks for the password; the text typed is never shown.
#pragma once
#include <QDialog>

class QLineEdit;

class TLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit TLoginDialog(const QString& user, QWidget* parent = nullptr);
    QString Usuario() const;
    // Hands the password over once and clears the field.
    QString TakeClave();
    QLineEdit* UsuarioEdit() const { return FUsuario; }
    QLineEdit* ClaveEdit() const { return FClave; }

private:
    QLineEdit* FUsuario;
    QLineEdit* FClave;
};
