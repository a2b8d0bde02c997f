#include "HostWindow.h"
#include "LoginDialog.h"
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

namespace {

void PrintError(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString OrMissing(const QString& s)
{
    return s.isEmpty() ? QStringLiteral("(no disponible)") : s;
}

} // namespace

THostWindow::THostWindow(QWidget* parent) : QMainWindow(parent), FArea(new TModuleArea(this)), FHost(FArea)
{
    setWindowTitle(QStringLiteral("Teruvo"));
    setCentralWidget(FArea);
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("Archivo"));
    FQuit = archivo->addAction(QStringLiteral("Salir"), this, &QWidget::close);
    QMenu* ayuda = menuBar()->addMenu(QStringLiteral("Ayuda"));
    FAbout = ayuda->addAction(QStringLiteral("Acerca de..."), this,
                              [this] { QMessageBox::about(this, QStringLiteral("Acerca de..."), AboutText()); });
}

THostWindow::~THostWindow()
{
    FHost.Unload();
}

void THostWindow::UpdateCaption()
{
    setWindowTitle(FHost.IsOpen() ? QStringLiteral("Teruvo - ") + FHost.ModuleDescription() : QStringLiteral("Teruvo"));
}

QString THostWindow::AboutText()
{
    if (!FHost.Library().IsLoaded())
        return QStringLiteral("Teruvo\n\nNo hay ningún módulo cargado.");
    const TServerIdentity id = FHost.ServerIdentity();
    const auto record = TModuleLibrary::ReadVersionRecord(FHost.Library().Path());
    const QString version = record.value(QStringLiteral("FileVersion"));
    // Before the module opens the caption is bare; the library's own description still names it.
    QString heading = windowTitle();
    if (!FHost.IsOpen() && !record.value(QStringLiteral("FileDescription")).isEmpty())
        heading = QStringLiteral("Teruvo - ") + record.value(QStringLiteral("FileDescription"));
    return QStringLiteral("%1\n\nMódulo: %2\nVersión: %3\n\nServidor .NET del módulo\nIdentificador de clase: %4\nNombre: %5\n"
                          "Token de clave pública: %6")
        .arg(heading, FHost.Library().Path(), OrMissing(version), OrMissing(id.Guid), OrMissing(id.Name),
             OrMissing(id.PublicKeyToken));
}

void THostWindow::closeEvent(QCloseEvent* event)
{
    // The window, either Salir: the module asks about unsaved work first, and may keep us open.
    if (!FHost.CloseQuery()) {
        event->ignore();
        return;
    }
    FHost.Unload();
    UpdateCaption();
    event->accept();
}

int RunHost(const QStringList& arguments)
{
    const TParseOutcome parsed =
        ParseHostArguments(arguments, QCoreApplication::applicationDirPath() + QStringLiteral("/libnmpasal.so"), QDate::currentDate());
    if (parsed.Kind == TParseOutcome::Help) {
        std::fputs(parsed.Message.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.Kind == TParseOutcome::Error) {
        PrintError(parsed.Message);
        return 2;
    }
    const QString screenshot = parsed.Options.Screenshot;
    THostValues values = parsed.Options.Values;

    QString password;
    if (auto fromEnvironment = TakePasswordFromEnvironment()) {
        password = *fromEnvironment;
    } else if (!screenshot.isEmpty()) {
        // Nobody is there to type it in.
        PrintError(QStringLiteral("Con --screenshot no se muestra la ventana de ingreso: ponga la contraseña en la variable de "
                                  "entorno %1.")
                       .arg(QLatin1String(PasswordVariable)));
        return 2;
    } else {
        TLoginDialog login(values.Usuario);
        if (login.exec() != QDialog::Accepted)
            return 1;
        values.Usuario = login.Usuario();
        password = login.TakeClave();
    }

    THostWindow window;
    if (screenshot.isEmpty())
        window.Host().SetPresenter([&window](const QString& message) {
            PrintError(message);
            QMessageBox::critical(&window, QStringLiteral("Teruvo"), message);
        });
    else
        window.Host().SetPresenter(PrintError);
    window.resize(730, 600);
    if (!window.Host().Load(values.Modulo))
        return 1;
    if (!window.Host().Open(values, password)) {
        window.Host().Unload();
        return 1;
    }
    window.UpdateCaption();
    window.show();

    if (!screenshot.isEmpty()) {
        qApp->setQuitOnLastWindowClosed(false);
        // Let the module paint its data first.
        QTimer::singleShot(500, &window, [&window, screenshot] {
            const bool saved = window.grab().save(screenshot, "PNG");
            if (!saved)
                PrintError(QStringLiteral("No se pudo guardar la imagen «%1».").arg(screenshot));
            window.close();
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
