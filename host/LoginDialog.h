// Asks for the password; the text typed is never shown.
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;

class TLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit TLoginDialog(const QString& user, QWidget* parent = nullptr);
    QString Usuario() const;
    // Why the last try was refused; empty hides the line.
    void SetError(const QString& text);
    QLabel* ErrorLabel() const { return FError; }
    // Hands the password over once and clears the field.
    QString TakeClave();
    QLineEdit* UsuarioEdit() const { return FUsuario; }
    QLineEdit* ClaveEdit() const { return FClave; }

private:
    QLineEdit* FUsuario;
    QLineEdit* FClave;
    QLabel* FError;
};
