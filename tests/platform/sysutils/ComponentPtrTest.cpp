// Tests of the component pointer that clears when its component goes.
#include "platform/sysutils/Classes.h"
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(ComponentPtr, EmptiesWhenTheComponentGoesEitherWay)
{
    auto target = std::make_unique<TComponent>();
    TComponentPtr<TComponent> ref;
    ref = target.get();
    EXPECT_EQ(ref.Get(), target.get());
    target.reset();
    EXPECT_EQ(ref.Get(), nullptr);

    // The reference going first leaves nothing behind in the component.
    auto other = std::make_unique<TComponent>();
    {
        TComponentPtr<TComponent> shortLived;
        shortLived = other.get();
    }
    other.reset();

    // Owned components too: the owner frees them and the reference hears of it.
    TComponent owner;
    auto* child = new TComponent(&owner);
    TComponentPtr<TComponent> toChild;
    toChild = child;
    TComponentPtr<TComponent> moved;
    moved = child;
    moved = nullptr;
    delete child;
    EXPECT_EQ(toChild.Get(), nullptr);
}

}  // namespace
