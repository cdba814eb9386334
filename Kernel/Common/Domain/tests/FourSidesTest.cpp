/*
 * Checks when a set of four side values reports a change: once per real difference, once per
 * Assign however many sides differ, and once at the end of nested updates. A copy has its own
 * event.
 */
#include <gtest/gtest.h>

#include "uFourSides.h"
#include "uIBand.h"
#include "uNotifyEvent.h"

using namespace qv;

namespace {
// Returns 0 so that a counter can be initialised by the call that subscribes it. The 0 is stored
// after Add returns, and the counter is held by reference.
int Watch(const std::shared_ptr<INotifyEvent>& aEvent, int& aCounter) {
  aEvent->Add(TNotifyEventHandler::CreatePlain([&aCounter] { ++aCounter; }));
  return 0;
}
}  // namespace

TEST(FourSides, AssignAndCopy) {
  auto sides = TFourSides::Create();
  int changes = Watch(sides->OnChange(), changes);
  sides->SetWest(5);
  sides->SetWest(5);
  EXPECT_EQ(changes, 1);

  auto same = TFourSides::Copy(*sides);
  sides->Assign(*same);
  sides->Assign(*sides);
  EXPECT_EQ(changes, 1);

  auto other = TFourSides::Create();
  other->SetNorth(1);
  other->SetEast(2);
  sides->Assign(*other);  // three sides differ: one event
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(sides->GetWest(), 0u);
  EXPECT_EQ(sides->GetEast(), 2u);

  auto copy = TFourSides::Copy(*sides);  // an event of its own
  copy->SetSouth(9);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(copy->GetNorth(), 1u);
}

TEST(FourSides, NestedUpdatesFireOnceAtTheEnd) {
  auto sides = TFourSides::Create();
  int changes = Watch(sides->OnChange(), changes);
  sides->BeginUpdate();
  sides->BeginUpdate();
  sides->SetNorth(3);
  sides->EndUpdate();
  EXPECT_EQ(changes, 0);
  sides->EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_THROW(sides->EndUpdate(), vm::Exception);
}
