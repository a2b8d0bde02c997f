// The style's drawings that look the same from one record to the next, kept as pixmaps.
#pragma once
#include "platform_export.h"

class QImage;
class QPainter;
class QPoint;
class QRect;
class QStyle;
class QWidget;

// Gives w the application's style with the edit's frame and a scroll bar drawn once per look
// (size, state, palette, the slider's place, and the colour it lands on) and copied after that,
// and the parts of a group box measured once per title: the antialiased frame is most of what
// repainting an edit costs, and a scroll bar's gradients are handed to threads. The
// copy is used only where it is the same picture to the pixel: whole-pixel offsets on a raster
// surface, over one plain colour where the frame lets the surface show; anywhere else the style
// draws as usual. A widget keeps the application's style where that style cannot be made again
// by its name.
PLATFORM_EXPORT void UsePaintCache(QWidget* w);

// True when nothing drawn inside r, grown by margin pixels, can land in what p is painting now (the
// region being repainted): a drawing there is laid out and clipped away for nothing. False when it
// cannot tell.
bool OutOfPainting(QPainter* p, const QRect& r, int margin);

// The raster image p paints into, when pixels read from it and drawn back through p make the same
// picture: a raster surface of ratio 1, painted plainly (no opacity, source over) at a whole-pixel
// offset, in a 32-bit format. at is where p's point lands on it. Null anywhere else: printing,
// PDF, pictures, scaled or translucent painting.
PLATFORM_EXPORT QImage* PaintSurface(QPainter* p, const QPoint& point, QPoint& at);

// The shared style UsePaintCache gives, made for the application's current style; null where it
// cannot be made.
PLATFORM_EXPORT QStyle* PaintCacheStyle();

// How many frames have been drawn from copies so far, for the tests and the benchmarks.
PLATFORM_EXPORT long PaintCacheCopiesDrawn();
