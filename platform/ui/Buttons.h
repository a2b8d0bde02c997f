// Glyph buttons: bit buttons and speed buttons.
#pragma once
#include "platform_export.h"
#include "platform/ui/StdCtrls.h"
#include <QIcon>
#include <QPixmap>

class QToolButton;

// A glyph of one or more images side by side: up, disabled (and, classic, clicked and down).
QIcon GlyphIcon(const QPixmap& glyph, int numGlyphs);

// A tool button that never takes the focus, so clicking it leaves the focus where it was.
class PLATFORM_EXPORT TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* AOwner = nullptr);
    bool Flat() const { return FFlat; }
    void SetFlat(bool v);
    const QPixmap& Glyph() const { return FGlyph; }
    void SetGlyph(const QPixmap& g);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int n);
    // Buttons with one group index act as one set of toggles.
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int g);
    bool Down() const { return FDown; }
    void SetDown(bool v);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool v) { FAllowAllUp = v; }

    void Click() override;
    QToolButton* ToolButton() const;

protected:
    void TextChanged() override;

private:
    void UpdateLook();
    QPixmap FGlyph;
    int FNumGlyphs = 1;
    int FGroupIndex = 0;
    bool FFlat = false;
    bool FDown = false;
    bool FAllowAllUp = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

// A push button with a glyph; its kind gives the classic caption, glyph and modal result.
class PLATFORM_EXPORT TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* AOwner = nullptr);
    TBitBtnKind Kind() const { return FKind; }
    void SetKind(TBitBtnKind k);
    const QPixmap& Glyph() const { return FGlyph; }
    void SetGlyph(const QPixmap& g);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int n);
    void Click() override;

private:
    void UpdateIcon();
    QPixmap FGlyph;
    int FNumGlyphs = 1;
    TBitBtnKind FKind = bkCustom;
};
