// Panels and images.
#pragma once
#include "platform_export.h"
#include "platform/ui/Controls.h"
#include <QPixmap>

// Declares a bevelled container and a picture control, whose look is held in private fields that
// setters change and Paint reads. The panel also feeds its frame settings into AlignRect, which
// keeps aligned children off the frame.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TBorderStyle { bsNoBorder, bsSingleBorder };

// A container drawn with the classic bevels: outer bevel, border, inner bevel, then the face.
class PLATFORM_EXPORT TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner = nullptr);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut b);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int w);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int w);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle s);
    TTextAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TTextAlignment a);
    QRect AlignRect() const override;

    // Public because the widget that receives the paint event calls it from outside the class.
    void Paint(QPainter& p);

protected:
    // The caption is painted by Paint, so new text shows only after a repaint.
    void TextChanged() override { Invalidate(); }

private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    // One width serves both bevels; the setter keeps it at 1 or more.
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    TBorderStyle FBorderStyle = bsNoBorder;
    TTextAlignment FAlignment = taCentre;
};

// Shows a pixmap at its own size from the top left corner unless the flags say otherwise; a null
// pixmap draws nothing.
class PLATFORM_EXPORT TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner = nullptr);
    // Refers to the member itself, so a later SetPicture changes what the caller sees.
    const QPixmap& Picture() const { return FPicture; }
    void SetPicture(const QPixmap& p);
    void LoadFromFile(const QString& path);  // an unreadable file raises
    bool Stretch() const { return FStretch; }
    void SetStretch(bool v);
    bool Center() const { return FCenter; }
    void SetCenter(bool v);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool v);

    void Paint(QPainter& p);

private:
    QPixmap FPicture;
    bool FStretch = false;
    bool FCenter = false;
    bool FProportional = false;
};
