#include "LoginDialog.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLoginDialog::TLoginDialog(const QString& user, QWidget* parent)
    : QDialog(parent), FUsuario(new QLineEdit(user, this)), FClave(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Ingreso"));
    FClave->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Usuario"), FUsuario);
    form->addRow(QStringLiteral("Contraseña"), FClave);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (!user.isEmpty())
        FClave->setFocus();
}

QString TLoginDialog::Usuario() const
{
    return FUsuario->text().trimmed();
}

QString TLoginDialog::TakeClave()
{
    QString clave = FClave->text();
    FClave->clear();
    return clave;
}
