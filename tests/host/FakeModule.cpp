// A module for testing the host: it exports the twelve entry points, shows a small form with the
// values it got and records every call. It is not a stand-in for the real module.
#include "FakeModuleRecord.h"
#include "module/NmPasalExports.h"
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <stdexcept>

namespace {

// Plays the module's part in host tests, keeping what it receives in one static Record and its
// window in Form. Loading stores the arguments, then either fails as Record.Mode asks or builds a
// form and returns its window id; resizing acts on that form and unloading deletes it. A test in
// the same process sets the mode and reads the results through FakeModuleRecord. A test that runs
// the host as a child process steers it with environment variables and reads the log file instead.
TFakeModuleRecord Record;
// Turns null by itself when the form is destroyed, even by a parent widget, so a later resize does
// nothing and a later unload deletes null.
QPointer<QWidget> Form;

// A null pointer and an empty text both come out as an empty QString.
QString FromWide(const TeruvoWideChar* text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text)) : QString();
}

// The host runs as a separate process in some tests; they read this log afterwards.
void Log(const QString& line)
{
    // Without the variable nothing is written. The file is opened for append and closed again on
    // each call, so earlier lines stay and each one is handed over before the module goes on.
    const QString path = qEnvironmentVariable("NMPASAL_FAKE_LOG");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + u'\n').toUtf8());
}

const char16_t GuidNet[] = u"{6F1C2E1A-0B7D-4C55-9E2A-3D5B7A9C1E00}";
const char16_t NameNet[] = u"Prueba.Anfitrion";
const char16_t PublicToken[] = u"0123456789abcdef";

#ifdef NMPASAL_FAKE_VERSION_RECORD
// A version record like a module's, where the host reads its description.
__attribute__((section(".note.nmpasal.version"), used)) const char VersionRecord[] =
    "FileVersion=9.8.7.6\0FileDescription=Anfitrión: módulo de prueba\0";
#endif

}  // namespace

// Returns the address of the static, not a copy, so a test can set Mode before a call and read the
// counters after it. The explicit visibility keeps the symbol within reach of dlsym even in a
// build that hides symbols by default.
extern "C" __attribute__((visibility("default"))) TFakeModuleRecord* FakeModuleRecord() { return &Record; }

extern "C" {

uint32_t KOpLoadDllW(int32_t reserved, const TeruvoWideChar* protocolo, const TeruvoWideChar* alias,
                     const TeruvoWideChar* servidor, const TeruvoWideChar* usuario, const TeruvoWideChar* clave,
                     const TeruvoWideChar* empresa, const TeruvoWideChar* parametros, const TeruvoWideChar* version)
{
    // The variable can only switch Throw on; any other value leaves the mode a test set in Record.
    const QByteArray mode = qgetenv("NMPASAL_FAKE_MODE");
    if (mode == "throw")
        Record.Mode = TFakeModuleRecord::Throw;
    // Recording and logging come before the mode is acted on, so a refused opening still leaves
    // its values and counts as a load.
    ++Record.LoadCalls;
    Record.Reserved = reserved;
    Record.Protocolo = FromWide(protocolo);
    Record.Alias = FromWide(alias);
    Record.Servidor = FromWide(servidor);
    Record.Usuario = FromWide(usuario);
    Record.Clave = FromWide(clave);
    Record.Empresa = FromWide(empresa);
    Record.Parametros = FromWide(parametros);
    // Kept apart because FromWide makes null and empty look the same.
    Record.ParametrosNull = parametros == nullptr;
    Record.Version = FromWide(version);
    // The password itself never goes to the log: only whether it is the one the test expects, and
    // whether the host took it out of the environment before calling.
    Log(QStringLiteral("load usuario=%1 empresa=%2 clave-esperada=%3 entorno-sin-clave=%4")
            .arg(Record.Usuario, Record.Empresa,
                 Record.Clave == qEnvironmentVariable("NMPASAL_FAKE_EXPECTED_CLAVE") ? QStringLiteral("si")
                                                                                     : QStringLiteral("no"),
                 qEnvironmentVariableIsSet("NMPASAL_PASSWORD") ? QStringLiteral("no") : QStringLiteral("si")));

    // The failing cases leave before a form exists, so the unload that may follow finds nothing to
    // delete.
    switch (Record.Mode) {
    case TFakeModuleRecord::Throw: throw std::runtime_error(FakeModuleOpenError);
    case TFakeModuleRecord::ThrowUnknown: throw 42;
    case TFakeModuleRecord::ReturnZero: return 0;
    // With the right password this goes on to build the form, as Normal does.
    case TFakeModuleRecord::CheckClave:
        if (Record.Clave != QLatin1String(FakeModuleGoodClave))
            throw std::runtime_error("Usuario o contraseña incorrectos");
        break;
    default: break;
    }
    auto* form = new QWidget;
    form->setWindowTitle(QStringLiteral("Módulo de prueba"));
    auto* layout = new QVBoxLayout(form);
    auto* title = new QLabel(QStringLiteral("Módulo de prueba del anfitrión"), form);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* values = new QFormLayout;
    values->addRow(QStringLiteral("Protocolo:"), new QLabel(Record.Protocolo, form));
    values->addRow(QStringLiteral("Alias:"), new QLabel(Record.Alias, form));
    values->addRow(QStringLiteral("Usuario:"), new QLabel(Record.Usuario, form));
    values->addRow(QStringLiteral("Empresa:"), new QLabel(Record.Empresa, form));
    values->addRow(QStringLiteral("Versión:"), new QLabel(Record.Version, form));
    layout->addLayout(values);
    layout->addStretch();
    form->setAutoFillBackground(true);
    // HostProcessTests looks for this exact colour in the screenshot, so the two must change
    // together.
    form->setStyleSheet(QStringLiteral("QWidget { background: #e8f0e0; }"));
    Form = form;
    Record.Form = form;
    // winId() creates the native window if there is none yet, so the handle is valid before the
    // form is shown. It is narrowed to the 32 bits the entry point returns.
    Record.Handle = uint32_t(form->winId());
    return Record.Handle;
}

uint32_t KOpLoadDll(int32_t reserved, BSTR protocolo, BSTR alias, BSTR servidor, BSTR usuario, BSTR clave, BSTR empresa,
                    BSTR parametros, BSTR version)
{
    return KOpLoadDllW(reserved, protocolo, alias, servidor, usuario, clave, empresa, parametros, version);
}

#ifdef NMPASAL_FAKE_CLOSE_QUERY
// Answers 0 to keep the window open and 1 to let it close. A build without the macro lacks the
// symbol altogether, which lets tests cover a host that finds no such question.
int32_t KOpCloseQuery(void)
{
    ++Record.CloseQueryCalls;
    Log(QStringLiteral("closequery"));
    return Record.CloseQueryAnswer;
}
#endif

void KOpUnLoadDll(void)
{
    ++Record.UnloadCalls;
    Log(QStringLiteral("unload"));
    // In KeepWindow both pointers stay set. Otherwise Record.Form is cleared by hand, being a
    // plain pointer that would be left dangling.
    if (Record.Mode != TFakeModuleRecord::KeepWindow) {
        delete Form.data();
        Record.Form = nullptr;
    }
}

// The host never calls the BSTR forms; they exist so that the library is a complete module.
void getServerGuidNet(BSTR* value) { *value = nullptr; }
void getServerNameNet(BSTR* value) { *value = nullptr; }
void getServerPublicT(BSTR* value) { *value = nullptr; }

// The pointers lead to static arrays: the caller must not free them, and they last as long as the
// library stays loaded.
void getServerGuidNetW(const TeruvoWideChar** value) { *value = reinterpret_cast<const TeruvoWideChar*>(GuidNet); }
void getServerNameNetW(const TeruvoWideChar** value) { *value = reinterpret_cast<const TeruvoWideChar*>(NameNet); }
void getServerPublicTW(const TeruvoWideChar** value) { *value = reinterpret_cast<const TeruvoWideChar*>(PublicToken); }

// Keeps the width and, unlike CambiarTamano, leaves no trace in Record.Resizes.
void CambiarAltura(int32_t alto)
{
    if (Form)
        Form->resize(Form->width(), alto);
}

void CambiarTamano(int32_t ancho, int32_t alto)
{
    // Noted before the throw, so a test can see the size that was refused.
    Record.Resizes << QSize(ancho, alto);
    if (Record.Mode == TFakeModuleRecord::ThrowOnResize)
        throw std::runtime_error(FakeModuleResizeError);
    if (Form)
        Form->resize(ancho, alto);
}

void CambiarTamanoW(TeruvoUString ancho, TeruvoUString alto)
{
    // Texts "730" and "600" become a 730 by 600 resize; a text that is no number counts as 0.
    CambiarTamano(FromWide(ancho).toInt(), FromWide(alto).toInt());
}

}  // extern "C"
