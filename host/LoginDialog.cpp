// The host's login window: user and password, an error line, the password taken once.
#include "host/LoginDialog.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The error label starts hidden and takes no room in the layout until SetError gives it a text.
TLoginDialog::TLoginDialog(const QString& user, QWidget* parent)
    : QDialog(parent), FUsuario(new QLineEdit(user, this)), FClave(new QLineEdit(this)), FError(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Ingreso"));
    FClave->setEchoMode(QLineEdit::Password);
    FUsuario->setObjectName(QStringLiteral("EdtUsuario"));
    FUsuario->setAccessibleName(QStringLiteral("Usuario"));
    FClave->setObjectName(QStringLiteral("EdtClave"));
    FClave->setAccessibleName(QStringLiteral("Contraseña"));
    FError->setObjectName(QStringLiteral("LblError"));
    FError->setWordWrap(true);
    FError->setStyleSheet(QStringLiteral("color: #b00020;"));
    FError->hide();
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Usuario"), FUsuario);
    form->addRow(QStringLiteral("Contraseña"), FClave);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FError);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // With the user already filled in, only the password is left to type.
    if (!user.isEmpty())
        FClave->setFocus();
}

// Spaces around the user name are dropped; the password is handed over exactly as typed.
QString TLoginDialog::Usuario() const { return FUsuario->text().trimmed(); }

// Keeps the last line of the message and replaces its final dots: "No se pudo abrir el
// módulo:\nClave incorrecta." becomes "Clave incorrecta. Inténtelo de nuevo." A blank last line
// counts as no error.
void TLoginDialog::SetError(const QString& text)
{
    // The host's own wrapping ("No se pudo abrir el módulo:") says nothing to the user here.
    QString reason = text.section(u'\n', -1).trimmed();
    // Removes every trailing dot, so that the one added below does not double it.
    while (reason.endsWith(u'.'))
        reason.chop(1);
    FError->setText(reason.isEmpty() ? QString() : reason + QStringLiteral(". Inténtelo de nuevo."));
    FError->setVisible(!reason.isEmpty());
    // Only a refusal empties the password; an empty text leaves both the field and the focus as
    // they were.
    if (!reason.isEmpty()) {
        FClave->clear();
        FClave->setFocus();
    }
}

// A second call returns an empty text unless something has been typed since.
QString TLoginDialog::TakeClave()
{
    // The copy must be taken before the field is cleared; clearing the field does not change it.
    QString clave = FClave->text();
    FClave->clear();
    return clave;
}
