// What the host fixture module saw of the host: the last opening's values and every call since.
#pragma once
#include <QList>
#include <QSize>
#include <QString>
#include <cstdint>

class QWidget;

struct TFakeModuleRecord {
    enum TMode {
        Normal,
        Throw,          // the opening raises a std::exception with an accented UTF-8 text
        ThrowUnknown,   // the opening raises something that is not a std::exception
        ReturnZero,     // the opening returns no window
        ThrowOnResize,  // CambiarTamano raises
        KeepWindow,     // KOpUnLoadDll leaves the form alive
        CheckClave      // the opening refuses the login unless the password is FakeModuleGoodClave
    };
    TMode Mode = Normal;
    int LoadCalls = 0;
    int UnloadCalls = 0;
    int CloseQueryCalls = 0;
    int32_t CloseQueryAnswer = 1;  // what KOpCloseQuery answers, where the fixture exports it
    int32_t Reserved = -1;
    QString Protocolo, Alias, Servidor, Usuario, Clave, Empresa, Parametros, Version;
    bool ParametrosNull = false;
    QList<QSize> Resizes;
    uint32_t Handle = 0;
    QWidget* Form = nullptr;  // the form the handle designated, while it lives
};

// Exported by the fixture beside the twelve entry points; resolved with dlsym by the tests.
using TFakeModuleRecordProc = TFakeModuleRecord* (*)();
inline constexpr const char* FakeModuleRecordName = "FakeModuleRecord";
inline constexpr const char* FakeModuleOpenError = "La contraseña del usuario «DEMO» no es válida";
inline constexpr const char* FakeModuleGoodClave = "la buena";
inline constexpr const char* FakeModuleResizeError = "Tamaño no admitido";
