// Fonts: name, size, height, colour and style applied to widgets.
#include "platform/ui/Graphics.h"
#include <QHash>
#include <QStringList>
#include <cmath>

// Turns colour codes into Qt colours and keeps a font description that is converted to a QFont on
// demand. The setters store a value and call OnChange only when it differs, while Assign takes
// over all four values and always reports. Size in points is the one stored measure, and the pixel
// height is computed from it and back.
QColor ColorToQColor(TColor c)
{
    if ((c & 0xFF000000) == clSystemColor) {
        switch (c) {
        case clHighlight: return QColor(0, 120, 215);
        case clHighlightText: return QColor(255, 255, 255);
        case clBtnFace: return QColor(240, 240, 240);
        case clBtnShadow: return QColor(160, 160, 160);
        case clGrayText: return QColor(109, 109, 109);
        case clBtnText: return QColor(0, 0, 0);
        case clBtnHighlight: return QColor(255, 255, 255);
        case clWindow: return QColor(255, 255, 255);
        case clWindowText: return QColor(0, 0, 0);
        case clInfoText: return QColor(0, 0, 0);
        case clInfoBk: return QColor(255, 255, 225);
        // A system number without a case here comes out black.
        default: return QColor(0, 0, 0);
        }
    }
    // Red sits in the lowest byte: 0x00FF0000 gives QColor(0, 0, 255), which is blue.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TFont::TFont() : FName(QStringLiteral("MS Sans Serif")), FSize(8) {}

void TFont::SetName(const QString& n)
{
    if (n != FName) {
        FName = n;
        Changed();
    }
}

void TFont::SetSize(int points)
{
    if (points != FSize) {
        FSize = points;
        Changed();
    }
}

// Pixels at 96 dpi, as the stored descriptions count them: -11 is 8 points.
int TFont::Height() const { return -int(std::lround(FSize * 96.0 / 72.0)); }

// The sign is dropped and the result rounded to whole points, so a height need not read back
// unchanged: -14 gives 10.5, stored as 11, which Height returns as -15.
void TFont::SetHeight(int pixels) { SetSize(int(std::lround(std::abs(pixels) * 72.0 / 96.0))); }

void TFont::SetStyle(TFontStyles s)
{
    if (s != FStyle) {
        FStyle = s;
        Changed();
    }
}

void TFont::SetColor(TColor c)
{
    if (c != FColor) {
        FColor = c;
        Changed();
    }
}

void TFont::Assign(const TFont& other)
{
    FName = other.FName;
    FSize = other.FSize;
    FStyle = other.FStyle;
    FColor = other.FColor;
    // Writing the fields directly makes this one notification instead of up to four.
    Changed();
}

QFont TFont::ToQFont() const
{
    // The classic Windows faces, by the metric-compatible ones installed here, so that texts fit
    // the places the forms give them.
    static const QHash<QString, QStringList> substitutes = {
        {QStringLiteral("ms sans serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}},
        {QStringLiteral("arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}},
        {QStringLiteral("tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("Tahoma")}},
        {QStringLiteral("times new roman"), {QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman")}},
        {QStringLiteral("courier new"), {QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")}},
    };
    QFont f(FName);
    // The table's keys are lower case, so the lookup ignores case; a face not listed keeps its own
    // name.
    if (const auto it = substitutes.find(FName.toLower()); it != substitutes.end())
        f.setFamilies(*it);
    // Qt accepts only positive point sizes; FSize itself stays as it was set.
    f.setPointSize(FSize > 0 ? FSize : 8);
    f.setBold(FStyle & fsBold);
    f.setItalic(FStyle & fsItalic);
    f.setUnderline(FStyle & fsUnderline);
    f.setStrikeOut(FStyle & fsStrikeOut);
    return f;
}

void TFont::Changed()
{
    if (OnChange)
        OnChange();
}
