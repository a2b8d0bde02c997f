// Loads the module, hands it the connection values, embeds its window and asks it before closing.
#include "host/ModuleHost.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace {

const TeruvoWideChar* Text(const QString& s)
{
    // A value nobody gave travels as a null pointer, which the module reads as the empty text.
    return s.isNull() ? nullptr : reinterpret_cast<const TeruvoWideChar*>(s.utf16());
}

// A text that may live in the module's own memory (a literal there) is copied, so that it stays
// valid after dlclose.
QString OwnCopy(const QString& s) { return s.isEmpty() ? QString() : QString(s.constData(), s.size()); }

void Wipe(QString& s)
{
    std::fill(s.begin(), s.end(), QChar(u'\0'));
    s.clear();
}

// The module's errors reach us as exceptions; what() is UTF-8.
template <typename F> std::optional<QString> Call(F&& call)
{
    try {
        call();
        return std::nullopt;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? QStringLiteral("El módulo informó un error sin descripción.") : text;
    } catch (...) {
        return QStringLiteral("El módulo terminó con un error desconocido.");
    }
}

}  // namespace

void TModuleArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit Resized(event->size());
}

TModuleHost::TModuleHost(TModuleArea* area, QObject* parent) : QObject(parent), FArea(area)
{
    connect(FArea, &TModuleArea::Resized, this, &TModuleHost::Resize);
}

TModuleHost::~TModuleHost() { Unload(); }

QWidget* TModuleHost::ModuleWidget() const { return FWidget ? FWidget.data() : FContainer.data(); }

void TModuleHost::Report(const QString& message, bool deferred)
{
    FErrors << message;
    if (!FPresenter)
        return;
    // From inside a resize a modal box would re-enter the layout; show it once the event is done.
    if (deferred)
        QMetaObject::invokeMethod(
            this, [this, message] { FPresenter(message); }, Qt::QueuedConnection);
    else
        FPresenter(message);
}

bool TModuleHost::Load(const QString& path)
{
    if (FOpenCalled)
        Unload();
    if (auto error = FLibrary.Load(path)) {
        Report(*error);
        return false;
    }
    return true;
}

bool TModuleHost::Open(const THostValues& v, QString& password)
{
    if (!FLibrary.IsLoaded()) {
        Wipe(password);
        Report(QStringLiteral("No hay ningún módulo cargado."));
        return false;
    }
    if (FOpenCalled) {
        Wipe(password);
        Report(QStringLiteral("El módulo ya está abierto."));
        return false;
    }
    uint32_t handle = 0;
    FOpenCalled = true;
    const auto& e = FLibrary.Exports();
    // The first argument is a value the module never reads.
    const auto error = Call([&] {
        handle = e.KOpLoadDllW(0, Text(v.Protocolo), Text(v.Alias), Text(v.Servidor), Text(v.Usuario), Text(password),
                               Text(v.Empresa), Text(v.Parametros), Text(v.VersionCliente));
    });
    Wipe(password);
    if (error) {
        Report(QStringLiteral("No se pudo abrir el módulo:\n%1").arg(*error));
        return false;
    }
    if (!Embed(handle))
        return false;
    FOpen = true;
    Resize(FArea->size());
    return true;
}

bool TModuleHost::Embed(uint32_t handle)
{
    if (handle == 0) {
        Report(QStringLiteral("El módulo se abrió pero no devolvió ninguna ventana."));
        return false;
    }
    // Same process, same Qt: the handle is the form's own window, so the form itself moves in.
    if (QWidget* form = QWidget::find(WId(handle))) {
        FDescription = OwnCopy(form->windowTitle());
        // winId() made it native only to hand us a handle; as an ordinary child it paints, grabs
        // and takes focus with the rest of the host's window.
        if (form->isWindow())
            form->setAttribute(Qt::WA_NativeWindow, false);
        form->setParent(FArea, Qt::Widget);
        form->move(0, 0);
        form->show();
        FWidget = form;
        emit Embedded(form);
    } else {
        QWindow* foreign = QWindow::fromWinId(WId(handle));
        if (!foreign) {
            Report(QStringLiteral("No se encontró la ventana %1 que devolvió el módulo.").arg(handle));
            return false;
        }
        FDescription = OwnCopy(foreign->title());
        FContainer = QWidget::createWindowContainer(foreign, FArea);
        FContainer->setGeometry(FArea->rect());
        FContainer->show();
    }
    // The library's own description comes first, as the version resource of a module does.
    const QString fromRecord =
        TModuleLibrary::ReadVersionRecord(FLibrary.Path()).value(QStringLiteral("FileDescription"));
    if (!fromRecord.trimmed().isEmpty())
        FDescription = fromRecord;
    else if (FDescription.trimmed().isEmpty())
        FDescription = QFileInfo(FLibrary.Path()).completeBaseName();
    return true;
}

void TModuleHost::Resize(QSize size)
{
    if (!FOpen)
        return;
    if (FContainer)
        FContainer->setGeometry(0, 0, size.width(), size.height());
    const auto error = Call([&] { FLibrary.Exports().CambiarTamano(size.width(), size.height()); });
    if (!error) {
        FLastResizeError.clear();
        return;
    }
    // A drag resizes many times; one message per distinct failure is enough.
    if (*error != FLastResizeError)
        Report(QStringLiteral("El módulo no pudo cambiar de tamaño:\n%1").arg(*error), true);
    FLastResizeError = *error;
}

bool TModuleHost::CloseQuery()
{
    if (!FOpen || !FLibrary.IsLoaded() || !FLibrary.Exports().KOpCloseQuery)
        return true;
    int32_t puede = 0;
    // A module that fails while asking keeps its window: closing could lose what it holds.
    if (const auto error = Call([&] { puede = FLibrary.Exports().KOpCloseQuery(); })) {
        Report(QStringLiteral("El módulo no pudo confirmar el cierre:\n%1").arg(*error));
        return false;
    }
    return puede != 0;
}

void TModuleHost::Unload()
{
    if (FOpenCalled)
        emit Unloading();
    FOpen = false;
    if (FOpenCalled && FLibrary.IsLoaded()) {
        FOpenCalled = false;
        if (const auto error = Call([&] { FLibrary.Exports().KOpUnLoadDll(); }))
            Report(QStringLiteral("El módulo no se cerró correctamente:\n%1").arg(*error));
    }
    FOpenCalled = false;
    delete FContainer.data();
    // A form freed with deleteLater is gone only after the deferred deletions run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (FWidget) {
        // Its code lives in the library: unloading now would leave a window without code behind it.
        FWidget->hide();
        FWidget->setParent(nullptr);
        FWidget = nullptr;
        FLibrary.Abandon();
        Report(QStringLiteral(
            "El módulo no liberó su ventana al cerrarse; queda en memoria hasta que termine el programa."));
        return;
    }
    FLibrary.Close();
}

QString TModuleHost::CallText(void(NMPASAL_STDCALL* fn)(const TeruvoWideChar**), const char* name)
{
    const TeruvoWideChar* text = nullptr;
    if (const auto error = Call([&] { fn(&text); })) {
        Report(QStringLiteral("El módulo no informó %1:\n%2").arg(QString::fromUtf8(name), *error));
        return {};
    }
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text)) : QString();
}

TServerIdentity TModuleHost::ServerIdentity()
{
    TServerIdentity id;
    if (!FLibrary.IsLoaded())
        return id;
    const auto& e = FLibrary.Exports();
    id.Guid = CallText(e.getServerGuidNetW, "el identificador de su servidor .NET");
    id.Name = CallText(e.getServerNameNetW, "el nombre de su servidor .NET");
    id.PublicKeyToken = CallText(e.getServerPublicTW, "el token de clave pública de su servidor .NET");
    return id;
}
