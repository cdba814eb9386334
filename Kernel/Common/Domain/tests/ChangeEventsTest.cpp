// Events, the change protocol and the failure rule of the domain interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uEntityBase.h"
#include "uFormatChangeEvent.h"
#include "uIdChangeEvent.h"
#include "uNotifyEvent.h"
#include "uProjectChangeEvent.h"
#include "uQvSafeCall.h"

using namespace qv;

namespace {

// A bare object to pass as the sender; handlers compare its pointer to see that the event hands it
// on unchanged.
struct Sender : IInterface {
  static std::shared_ptr<Sender> Create() { return std::make_shared<Sender>(); }
};

// Returns the message of the original failure. The call must fail with EOleSysError, whose own
// text and code are the same general ones whatever went wrong. If nothing is thrown, the test is
// marked as failed and the result is empty; other exception types pass through.
std::string InnerMessageOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Catastrophic failure");
    EXPECT_EQ(e.ErrorCode(), 0x8000FFFFu);
    return e.InnerMessage();
  }
  ADD_FAILURE() << "no EOleSysError";
  return {};
}

class QuietLog : public ::testing::Environment {
 public:
  void SetUp() override { SetSafeCallLog([](std::string_view) {}); }
};
// Registered while globals are initialised, so SetUp runs before the first test. The framework
// owns the object and deletes it.
const auto* const theQuietLog = ::testing::AddGlobalTestEnvironment(new QuietLog);

}  // namespace

TEST(NotifyEvent, SubscriptionRules) {
  auto event = TNotifyEventMulticast::Create();
  auto sender = Sender::Create();
  std::vector<std::string> calls;
  auto a = TNotifyEventHandler::Create([&](const TSender& s) {
    EXPECT_EQ(s, sender);
    calls.push_back("a");
  });
  auto b = TNotifyEventHandler::CreatePlain([&] { calls.push_back("b"); });

  event->Invoke(sender);  // no subscriber
  event->Add(a);
  event->Add(b);
  event->Add(a);  // twice: called twice
  event->Invoke(sender);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));

  calls.clear();
  event->Remove(a);  // removes the first subscription only
  event->Remove(TNotifyEventHandler::CreatePlain([] {}));  // not subscribed: nothing
  event->Invoke(sender);
  // From a, b, a the first a is gone, which leaves b before a.
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));

  EXPECT_NE(InnerMessageOf([&] { event->Add(nullptr); }).find("Assertion failure"), std::string::npos);
  EXPECT_NE(InnerMessageOf([&] { event->Remove(nullptr); }).find("Assertion failure"), std::string::npos);
}

TEST(NotifyEvent, ChangesDuringInvokeCountFromTheNextInvoke) {
  auto event = TNotifyEventMulticast::Create();
  auto sender = Sender::Create();
  int selfCalls = 0, lateCalls = 0;
  auto late = TNotifyEventHandler::CreatePlain([&] { ++lateCalls; });
  // Declared apart from its value because the handler needs its own pointer to unsubscribe. The
  // capture is by reference, so it sees the value assigned below.
  std::shared_ptr<TNotifyEventHandler> self;
  self = TNotifyEventHandler::CreatePlain([&] {
    ++selfCalls;
    event->Remove(self);
    event->Add(late);
  });
  event->Add(self);
  // During this call self leaves the list and late joins it, yet late stays at 0 until the second
  // Invoke.
  event->Invoke(sender);
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(lateCalls, 0);
  event->Invoke(sender);
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(lateCalls, 1);
}

TEST(NotifyEvent, FailingHandlerEndsTheInvoke) {
  auto event = TNotifyEventMulticast::Create();
  int later = 0;
  event->Add(TNotifyEventHandler::CreatePlain([] { throw vm::Exception("handler broke"); }));
  event->Add(TNotifyEventHandler::CreatePlain([&] { ++later; }));
  // The exception reaches the caller with its message kept, and the handler after the failing one
  // is not called.
  EXPECT_EQ(InnerMessageOf([&] { event->Invoke(Sender::Create()); }), "handler broke");
  EXPECT_EQ(later, 0);
}

TEST(IdChangeEvent, PassesNewIdFirstAndAsksGuards) {
  auto event = TIdChangeEventMulticast::Create();
  auto sender = Sender::Create();
  std::vector<int64_t> seen;
  event->Add(TIdChangeEventHandler::Create([&](const TSender&, int64_t aNew, int64_t aOld) {
    seen.push_back(aNew);
    seen.push_back(aOld);
  }));
  event->Invoke(sender, 7, -1);
  EXPECT_EQ(seen, (std::vector<int64_t>{7, -1}));

  // The second function is the guard that Check asks; it objects by throwing. Here only a new id
  // of 5 is refused, so 6 passes silently.
  auto guard = std::make_shared<TGuardedIdChangeEventHandler>(
      [](const TSender&, int64_t, int64_t) {},
      [](const TSender&, int64_t aNew, int64_t) {
        if (aNew == 5) throw vm::Exception("taken");
      });
  event->Add(guard);
  event->Check(sender, 6, 7);
  EXPECT_EQ(InnerMessageOf([&] { event->Check(sender, 5, 7); }), "taken");
}

TEST(ListChangeEvent, PassesEntityAndIndex) {
  auto event = TFormatChangeEventMulticast::Create();
  auto sender = Sender::Create();
  int32_t index = -1;
  auto h = TFormatChangeEventHandler::Create(
      [&](const TSender& s, const std::shared_ptr<IFormat>& f, int32_t i) {
        EXPECT_EQ(s, sender);
        // A null format reaches the handler as it is.
        EXPECT_EQ(f, nullptr);
        index = i;
      });
  event->Add(h);
  event->Invoke(sender, nullptr, 3);
  EXPECT_EQ(index, 3);
}

TEST(ListChangeEvent, ProjectEventIgnoresSecondAdd) {
  auto event = TProjectChangeEventMulticast::Create();
  int calls = 0;
  auto h = TProjectChangeEventHandler::CreatePlain([&] { ++calls; });
  event->Add(h);
  event->Add(h);
  event->Invoke(Sender::Create(), nullptr, 0);
  EXPECT_EQ(calls, 1);
  // One Remove is enough, since the second Add made no second subscription. The notify event
  // differs: there a handler added twice must be removed twice.
  event->Remove(h);
  event->Invoke(Sender::Create(), nullptr, 0);
  EXPECT_EQ(calls, 1);
}

TEST(ChangeProtocol, EndUpdateWithoutBeginFails) {
  TChangeProtocol p;
  try {
    p.EndUpdate();
    FAIL();
  } catch (const vm::Exception& e) {
    EXPECT_EQ(e.Message(), "Something is very wrong!");
  }
  // The failed call must not leave the protocol counting as if an update were open.
  EXPECT_FALSE(p.IsUpdating());
}

TEST(SafeCall, ConvertsOnceAndKeepsTheRealMessage) {
  std::vector<std::string> logged;
  // The callback holds a reference to the local vector, so the silent log has to be put back
  // before this test ends.
  SetSafeCallLog([&](std::string_view m) { logged.emplace_back(m); });
  // The inner SafeCall converts and logs the failure. The outer one passes the converted exception
  // on, hence a single log entry and no second wrapping.
  auto inner = [] { SafeCall([] { throw vm::EConvertError("bad number"); }); };
  EXPECT_EQ(InnerMessageOf([&] { SafeCall(inner); }), "bad number");
  EXPECT_EQ(logged, (std::vector<std::string>{"EConvertError: bad number"}));
  EXPECT_EQ(SafeCall([] { return 42; }), 42);
  SetSafeCallLog([](std::string_view) {});
}

// Long handler lists (a material carries one handler per piece) keep their order
// through removals anywhere, in any order, and with one handler subscribed twice.
TEST(NotifyEvent, LongListsKeepOrderThroughRemovals) {
  auto event = TNotifyEventMulticast::Create();
  std::vector<int> calls;
  std::vector<std::shared_ptr<TNotifyEventHandler>> handlers;
  for (int i = 0; i < 100; ++i) {
    handlers.push_back(TNotifyEventHandler::CreatePlain([&calls, i] { calls.push_back(i); }));
    event->Add(handlers.back());
  }
  event->Add(handlers[5]);  // a second subscription, at the end
  // Returns a copy of the recorded calls, so a later run cannot alter a result already taken.
  auto fire = [&] {
    calls.clear();
    event->Invoke(Sender::Create());
    return calls;
  };
  std::vector<int> want;
  for (int i = 0; i < 100; ++i) want.push_back(i);
  want.push_back(5);
  EXPECT_EQ(fire(), want);
  // The first subscription of a handler goes first.
  event->Remove(handlers[5]);
  // Handler 5 stood at position 5 and at the end; only the earlier entry goes, and the expected
  // list keeps its final 5.
  want.erase(want.begin() + 5);
  EXPECT_EQ(fire(), want);
  // Every other handler from the front, then the last ones from the back.
  for (int i = 0; i < 100; i += 2)
    if (i != 5) event->Remove(handlers[i]);
  // The even numbers from 98 down to 90 are already gone, so these calls also mix real removals
  // with ones that find nothing.
  for (int i = 99; i >= 90; --i) event->Remove(handlers[i]);
  want.clear();
  for (int i = 1; i < 90; i += 2)
    if (i != 5) want.push_back(i);
  // The odd numbers 1 to 89 remain in order, but 5 now comes last because only its second
  // subscription is left.
  want.push_back(5);
  EXPECT_EQ(fire(), want);
  // Removing what is not subscribed changes nothing; new handlers go to the end.
  event->Remove(handlers[0]);
  // Handler 0 was removed with the even ones, so this Add subscribes it afresh behind 5.
  event->Add(handlers[0]);
  want.push_back(0);
  EXPECT_EQ(fire(), want);
  // The second Remove for each handler must find nothing and do no harm while the list shrinks to
  // empty.
  for (const auto& h : handlers) {
    event->Remove(h);
    event->Remove(h);
  }
  EXPECT_TRUE(fire().empty());
  // An emptied list must still accept a handler and call it.
  event->Add(handlers[7]);
  EXPECT_EQ(fire(), std::vector<int>{7});
}
