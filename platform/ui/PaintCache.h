// The style's drawings that look the same from one record to the next, kept as pixmaps.
#pragma once

class QStyle;
class QWidget;

// Gives w the application's style with the frames of edits and group boxes and the check and
// radio indicators drawn once per look (size, state, palette) and copied after that: the
// antialiased frames are most of what repainting an edit costs. The copies are exact only where
// the painting lands on whole pixels of a raster device; anywhere else the style draws as usual.
// A widget keeps the application's style where that style cannot be made again by its name.
void UsePaintCache(QWidget* w);

// The shared style UsePaintCache gives, made for the application's current style; null where it
// cannot be made.
QStyle* PaintCacheStyle();
