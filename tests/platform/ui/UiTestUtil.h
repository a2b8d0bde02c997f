// Test helpers for the controls: showing a form active, focus and keys.
#pragma once
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Shows a form and waits until it is the active window, as a user's form would be.
inline ::testing::AssertionResult ShowActive(TForm* f)
{
    f->Show();
    if (!QTest::qWaitForWindowActive(f->Widget()))
        return ::testing::AssertionFailure() << "the form did not become active";
    return ::testing::AssertionSuccess();
}

inline QWidget* FocusWidget() { return QApplication::focusWidget(); }

inline void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key(key), mods);
}

inline void Type(const QString& text)
{
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClicks(w, text);
}

inline void ClickOn(TControl* c, QPoint at = QPoint(-1, -1))
{
    QWidget* w = c->Widget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
}

// What the window shows, as painted into it step by step (not a fresh render).
inline QImage Shown(TForm& f)
{
    QApplication::processEvents();
    QWidget* top = f.Widget()->window();
    return top->screen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of two pictures of one size differ.
inline int PixelsDiffering(const QImage& a, const QImage& b)
{
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}
