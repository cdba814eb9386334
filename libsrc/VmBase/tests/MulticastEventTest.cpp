/*
 * Checks how TVmMulticastEvent calls its handlers: their order, lookup and removal, changes to the
 * list during a call, exceptions, and an event destroyed by its own handler. Most handlers append
 * a mark to one trace string passed along by Invoke, so a single comparison shows both who ran and
 * in what order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "uVmMulticastEvent.h"

using namespace vm;

namespace {

using TTextEvent = TVmMethod<void(void* aSender, std::string& aTrace)>;

struct TListener {
  std::string Name;
  TVmMulticastEvent<TTextEvent>* Event = nullptr;
  void Append(void*, std::string& aTrace) { aTrace += Name; }
  void Other(void*, std::string& aTrace) { aTrace += Name + "'"; }
};

// Each call binds afresh, yet the results compare equal for the same object and method, so
// Append(a) can find or remove an earlier Append(a).
TTextEvent Append(TListener& l) { return TTextEvent::Bind<&TListener::Append>(&l); }

void Free(void*, std::string& aTrace) { aTrace += "f"; }

std::string Fire(const TVmMulticastEvent<TTextEvent>& aEvent) {
  std::string trace;
  aEvent.Invoke(nullptr, trace);
  return trace;
}

}  // namespace

TEST(MulticastEvent, AddRemoveIndexOf) {
  TListener a{"A"}, b{"B"}, stranger{"X"};
  TVmMulticastEvent<TTextEvent> e;
  EXPECT_EQ(Fire(e), "");  // no handlers: nothing happens
  e.Add(Append(a));
  e.Add(Append(b));
  // A handler may be listed twice and is then called twice.
  e.Add(Append(a));
  e.Add(TTextEvent::Bind<&Free>());
  EXPECT_EQ(Fire(e), "ABAf");
  EXPECT_EQ(e.IndexOf(Append(a)), 0);
  EXPECT_EQ(e.IndexOf(Append(stranger)), -1);  // same code, other object
  EXPECT_EQ(e.IndexOf(TTextEvent::Bind<&TListener::Other>(&a)), -1);  // same object, other code
  e.Remove(Append(stranger));
  EXPECT_EQ(Fire(e), "ABAf");
  // Takes out just the first of the two entries: "ABAf" becomes "BAf", not "Bf".
  e.Remove(Append(a));
  EXPECT_EQ(Fire(e), "BAf");
  e.Remove(TTextEvent::Bind<&Free>());
  EXPECT_EQ(Fire(e), "BA");
}

TEST(MulticastEvent, ChangesDuringInvoke) {
  struct TMutator {
    TVmMulticastEvent<TTextEvent>* Event;
    TListener* Late;
    TListener* Victim;
    void AddLate(void*, std::string& t) {
      t += "+";
      Event->Add(Append(*Late));
    }
    void RemoveSelf(void*, std::string& t) {
      t += "-";
      Event->Remove(TTextEvent::Bind<&TMutator::RemoveSelf>(this));
    }
  };
  TListener a{"A"}, b{"B"}, late{"L"};
  TVmMulticastEvent<TTextEvent> e;
  TMutator m{&e, &late, nullptr};
  e.Add(TTextEvent::Bind<&TMutator::AddLate>(&m));
  e.Add(Append(a));
  EXPECT_EQ(Fire(e), "+AL");  // a handler added during the call is called too

  TVmMulticastEvent<TTextEvent> f;
  TMutator n{&f, &late, nullptr};
  f.Add(TTextEvent::Bind<&TMutator::RemoveSelf>(&n));
  f.Add(Append(a));
  f.Add(Append(b));
  // RemoveSelf runs at position 0 and A drops into its place; the call goes on at position 1, now
  // B, so A is skipped this once.
  EXPECT_EQ(Fire(f), "-B");  // removing shifts the later handlers down one position
  EXPECT_EQ(Fire(f), "AB");
}

TEST(MulticastEvent, ExceptionStopsTheCall) {
  struct TThrower {
    void Fire(void*, std::string&) { throw std::runtime_error("stop"); }
  } thrower;
  TListener a{"A"}, b{"B"};
  TVmMulticastEvent<TTextEvent> e;
  e.Add(Append(a));
  e.Add(TTextEvent::Bind<&TThrower::Fire>(&thrower));
  e.Add(Append(b));
  std::string trace;
  // Invoked directly, as Fire would lose its local trace when the exception leaves it.
  EXPECT_THROW(e.Invoke(nullptr, trace), std::runtime_error);
  EXPECT_EQ(trace, "A");
}

TEST(MulticastEvent, OwnerDestroyedByItsHandler) {
  struct TOwner {
    std::unique_ptr<TVmMulticastEvent<TNotifyEvent>> Event = std::make_unique<TVmMulticastEvent<TNotifyEvent>>();
    int Calls = 0;
    void Destroy(void*) {
      ++Calls;
      Event.reset();
    }
  } owner;
  owner.Event->Add(TNotifyEvent::Bind<&TOwner::Destroy>(&owner));
  // Must not run: the first call has already destroyed the event whose Invoke is still under way.
  owner.Event->Add(TNotifyEvent::Bind<&TOwner::Destroy>(&owner));
  owner.Event->Invoke(nullptr);
  EXPECT_EQ(owner.Calls, 1);
}
