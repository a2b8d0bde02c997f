// Fonts as controls and reports use them.
#pragma once
#include "platform_export.h"
#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>

// Colours as the classic platform codes them: 0x00BBGGRR for plain colours, 0xFF0000nn for the
// system colour number nn.
using TColor = uint32_t;

constexpr TColor RGB(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clMaroon = RGB(128, 0, 0);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clNavy = RGB(0, 0, 128);
constexpr TColor clGray = RGB(128, 128, 128);
constexpr TColor clSilver = RGB(192, 192, 192);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clWhite = RGB(255, 255, 255);

constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

// System colours resolve to the classic desktop scheme, so forms look the same on every machine.
PLATFORM_EXPORT QColor ColorToQColor(TColor c);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = int;

// A control's font. Size is in points; Height in pixels at 96 dpi (negative: character height).
class PLATFORM_EXPORT TFont {
public:
    TFont();
    const QString& Name() const { return FName; }
    void SetName(const QString& n);
    int Size() const { return FSize; }
    void SetSize(int points);
    int Height() const;
    void SetHeight(int pixels);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles s);
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    void Assign(const TFont& other);

    QFont ToQFont() const;
    std::function<void()> OnChange;

private:
    void Changed();
    QString FName;
    int FSize;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
};
