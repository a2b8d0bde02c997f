// The host's main window: the module embedded, the module's menus merged into the host's, the close question.
#include "host/HostWindow.h"
#include "host/ArchivoSalida.h"
#include "host/LoginDialog.h"
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Messages carry accented letters, so they are converted to the locale's encoding before they
// reach the terminal.
void PrintError(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString OrMissing(const QString& s) { return s.isEmpty() ? QStringLiteral("(no disponible)") : s; }

}  // namespace

// FHost connects to the area's Resized signal in its constructor, so FArea must exist first; the
// declaration order of the two members in the class guarantees this.
THostWindow::THostWindow(QWidget* parent) : QMainWindow(parent), FArea(new TModuleArea(this)), FHost(FArea)
{
    setWindowTitle(QStringLiteral("Teruvo"));
    setCentralWidget(FArea);
    QMenu* archivo = menuBar()->addMenu(QStringLiteral("&Archivo"));
    FQuit = archivo->addAction(QStringLiteral("&Salir"), this, &QWidget::close);
    FAyuda = menuBar()->addMenu(QStringLiteral("A&yuda"));
    FAbout = FAyuda->addAction(QStringLiteral("&Acerca de..."), this,
                               [this] { QMessageBox::about(this, QStringLiteral("Acerca de..."), AboutText()); });
    // Both signals are emitted synchronously: Embedded from inside Open, and Unloading before the
    // module is told to close, while its menus still exist.
    connect(&FHost, &TModuleHost::Embedded, this, &THostWindow::MergeModuleMenus);
    connect(&FHost, &TModuleHost::Unloading, this, &THostWindow::UnmergeModuleMenus);
}

namespace {

// A caption as the menu shows it: without its mnemonic mark and its keys.
QString Plain(const QAction* a) { return a->text().section(u'\t', 0, 0).remove(u'&').trimmed(); }

}  // namespace

// Moves nothing out of the module: the same QAction objects are added to our menus as well, so
// they stay the module's and leave our menus when it destroys them.
void THostWindow::MergeModuleMenus(QWidget* form)
{
    // A second merge without this would leave the separators of the first one behind.
    UnmergeModuleMenus();
    // Only a menu bar placed directly on the form counts; one nested deeper in it is left alone.
    QMenuBar* theirs = form ? form->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!theirs)
        return;
    for (QAction* top : theirs->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        QMenu* ours = nullptr;
        // The bar is read again for each of the module's menus, so two of them with the same
        // caption end up in one menu.
        for (QAction* a : menuBar()->actions())
            if (a->menu() && Plain(a) == Plain(top))
                ours = a->menu();
        if (!ours) {
            // Inserting each one just before "Ayuda" keeps the module's own order: A, then B,
            // gives A, B, Ayuda.
            menuBar()->insertAction(FAyuda->menuAction(), top);
            continue;
        }
        QList<QAction*> taken;
        // One copy of the list: actions() returns a new one at every call.
        const QList<QAction*> present = ours->actions();
        for (QAction* a : menu->actions()) {
            // Separators have no caption to compare and are kept here. With Abrir, separator,
            // Salir against our Salir, the list becomes Abrir, separator, and the loop below then
            // trims it to Abrir.
            const bool same = std::any_of(present.begin(), present.end(),
                                          [a](const QAction* o) { return !a->isSeparator() && Plain(o) == Plain(a); });
            if (!same)
                taken << a;
        }
        // A separator that stood before the dropped entry would end the list.
        while (!taken.isEmpty() && taken.last()->isSeparator())
            taken.removeLast();
        // Nothing left to add, so no separator of ours is needed either.
        if (taken.isEmpty())
            continue;
        // Read before inserting, so that the entries and then the separator land ahead of our
        // original first entry. In an empty menu it is null, and both inserts append.
        QAction* first = ours->actions().value(0);
        ours->insertActions(first, taken);
        // Only the separator is recorded, because it is the one action created here and so the one
        // we must delete.
        FMerged << ours->insertSeparator(first);
    }
    theirs->hide();
}

void THostWindow::UnmergeModuleMenus()
{
    // A separator already destroyed with its menu reads as null here, and deleting null does
    // nothing.
    for (const QPointer<QAction>& a : FMerged)
        delete a.data();
    FMerged.clear();
}

// Unloading here, not in FHost's own destructor, lets the Unloading signal reach
// UnmergeModuleMenus while FMerged and the menu bar still exist.
THostWindow::~THostWindow() { FHost.Unload(); }

// Reads the host's state at the moment of the call, so it has to be called again after each
// opening or unloading.
void THostWindow::UpdateCaption()
{
    setWindowTitle(FHost.IsOpen() ? QStringLiteral("Teruvo - ") + FHost.ModuleDescription() : QStringLiteral("Teruvo"));
}

QString THostWindow::AboutText()
{
    if (!FHost.Library().IsLoaded())
        return QStringLiteral("Teruvo\n\nNo hay ningún módulo cargado.");
    // Needs the library loaded, not open. A query that fails is reported through the presenter and
    // its field shows "(no disponible)".
    const TServerIdentity id = FHost.ServerIdentity();
    const auto record = TModuleLibrary::ReadVersionRecord(FHost.Library().Path());
    const QString version = record.value(QStringLiteral("FileVersion"));
    // Before the module opens the caption is bare; the library's own description still names it.
    QString heading = windowTitle();
    if (!FHost.IsOpen() && !record.value(QStringLiteral("FileDescription")).isEmpty())
        heading = QStringLiteral("Teruvo - ") + record.value(QStringLiteral("FileDescription"));
    // One arg() call with all the values replaces the marks in a single pass, so a "%2" inside a
    // path or name is not taken for a mark.
    return QStringLiteral(
               "%1\n\nMódulo: %2\nVersión: %3\n\nServidor .NET del módulo\nIdentificador de clase: %4\nNombre: %5\n"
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
    // Unload comes after the module has agreed and before the caption, which falls back to
    // "Teruvo" only once IsOpen() is false.
    FHost.Unload();
    UpdateCaption();
    event->accept();
}

bool OpenWithLogin(TModuleHost& host, THostValues& values, std::optional<QString> password, const TAskLogin& ask)
{
    const bool asking = !password.has_value();
    // The loop ends only through its returns. With MaxLoginAttempts at 3, refusals on tries 1 and
    // 2 ask again and one on try 3 returns false.
    for (int attempt = 1;; ++attempt) {
        QString clave;
        if (asking) {
            // A further try is reached only when the last error was a login refusal, so that is
            // the text passed on.
            const QString refusal = attempt > 1 && !host.Errors().isEmpty() ? host.Errors().last() : QString();
            auto answer = ask(values.Usuario, refusal);
            if (!answer)
                return false;
            // Kept in the caller's values, so the next login window starts with the user just
            // typed.
            values.Usuario = answer->Usuario;
            clave = std::move(answer->Clave);
        } else {
            clave = std::move(*password);
        }
        // The Unload below closes the library after a failed opening, so a further try loads it
        // again.
        if (!host.Library().IsLoaded() && !host.Load(values.Modulo))
            return false;
        if (host.Open(values, clave))
            return true;
        // Required even though Open failed: the host still counts the opening as made, and another
        // Open would answer that the module is already open.
        host.Unload();
        // A password taken from the environment cannot be typed again.
        if (!asking || attempt >= MaxLoginAttempts || host.Errors().isEmpty() || !IsLoginRefusal(host.Errors().last()))
            return false;
    }
}

int RunHost(const QStringList& arguments)
{
    const TParseOutcome parsed =
        ParseHostArguments(arguments, DefaultModulePath(QCoreApplication::applicationDirPath()), QDate::currentDate());
    if (parsed.Kind == TParseOutcome::Help || parsed.Kind == TParseOutcome::Version) {
        std::fputs(parsed.Message.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parsed.Kind == TParseOutcome::Error) {
        PrintError(parsed.Message);
        return 2;
    }
    for (const QString& warning : parsed.Options.Avisos)
        PrintError(warning);
    const QString screenshot = parsed.Options.Screenshot;
    const bool overwrite = parsed.Options.Sobrescribir;
    THostValues values = parsed.Options.Values;
    UseRegion(values.Region);  // before the module formats its first number
    HandWaitLimitToModule(values);

    std::optional<QString> password = TakePasswordFromEnvironment();
    if (!password && !screenshot.isEmpty()) {
        // Nobody is there to type it in.
        PrintError(QStringLiteral(
                       "Con --screenshot no se muestra la ventana de ingreso: ponga la contraseña en la variable de "
                       "entorno %1.")
                       .arg(QLatin1String(PasswordVariable)));
        return 2;
    }

    THostWindow window;
    const bool interactive = screenshot.isEmpty();
    // A refused login is told inside the next login window, not in a box of its own.
    bool quietLogin = false;
    window.Host().SetPresenter([&window, interactive, &quietLogin](const QString& message) {
        PrintError(message);
        if (interactive && !(quietLogin && IsLoginRefusal(message)))
            QMessageBox::critical(&window, QStringLiteral("Teruvo"), message);
    });
    window.resize(730, 600);
    quietLogin = !password.has_value();
    const bool opened =
        OpenWithLogin(window.Host(), values, password, [](const QString& usuario, const QString& refusal) {
            std::optional<TLoginAnswer> answer;
            TLoginDialog login(usuario);
            login.SetError(refusal);
            if (login.exec() == QDialog::Accepted)
                answer = TLoginAnswer{login.Usuario(), login.TakeClave()};
            return answer;
        });
    quietLogin = false;
    if (!opened) {
        // A company the database does not have is a wrong argument, as a mistyped option is.
        const bool unknownCompany =
            !window.Host().Errors().isEmpty() && IsUnknownCompany(window.Host().Errors().last());
        window.Host().Unload();
        return unknownCompany ? 2 : 1;
    }
    window.UpdateCaption();
    window.show();

    if (!screenshot.isEmpty()) {
        qApp->setQuitOnLastWindowClosed(false);
        // Let the module paint its data first.
        QTimer::singleShot(500, &window, [&window, screenshot, overwrite, values] {
            const QImage image = window.grab().toImage();
            // Checked again at the moment of writing: the file may have appeared meanwhile.
            std::optional<QString> error =
                RevisarSalida(screenshot, ArchivosDeBase(values.Protocolo, values.Alias), overwrite);
            if (!error)
                error = EscribirEntero(screenshot, [&image](QIODevice& d) { return image.save(&d, "PNG"); });
            if (error)
                PrintError(*error);
            window.close();
            QCoreApplication::exit(error ? 1 : 0);
        });
    }
    return QApplication::exec();
}
