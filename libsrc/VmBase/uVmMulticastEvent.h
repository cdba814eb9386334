// Multicast events: an ordered list of handlers of one callback type, called in
// the order they were added.
//
// A callback is a TVmMethod: a member function bound to an object (or a free
// function). Two callbacks are equal when they have the same function and the same
// object, so the same method on two objects gives two different handlers.
//
//   class TJob {
//     void TaskFinished(void* aSender);
//   };
//   TVmMulticastEvent<TNotifyEvent> onFinish;
//   onFinish.Add(TNotifyEvent::Bind<&TJob::TaskFinished>(&job));
//   onFinish.Invoke(this);
//
// Add does not check for duplicates; Remove removes the first equal handler.
// Invoke walks the list by position and re-reads its length at every step: a
// handler added during the call is called too, removing one shifts the later ones
// down a position. An exception from a handler ends the call and goes on to the
// caller. Destroying the event inside one of its own handlers is safe: the walk stops.
// The event takes no lock; its owner serialises Add, Remove and Invoke.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace vm {

template <class TSignature>
class TVmMethod;

template <class... TArgs>
class TVmMethod<void(TArgs...)> {
 public:
  TVmMethod() = default;

  // Binds a member function to an object.
  template <auto aMethod, class TObject>
  static TVmMethod Bind(TObject* aObject) {
    TVmMethod m;
    m.theObject = const_cast<void*>(static_cast<const void*>(aObject));
    m.theCode = &MemberThunk<aMethod, TObject>;
    m.theKey = &Key<aMethod>::Tag;
    return m;
  }
  // Binds a free (or static) function.
  template <auto aFunction>
  static TVmMethod Bind() {
    TVmMethod m;
    m.theCode = &FunctionThunk<aFunction>;
    m.theKey = &Key<aFunction>::Tag;
    return m;
  }

  explicit operator bool() const { return theCode != nullptr; }
  void operator()(TArgs... aArgs) const { theCode(theObject, static_cast<TArgs>(aArgs)...); }
  bool operator==(const TVmMethod& aOther) const { return theKey == aOther.theKey && theObject == aOther.theObject; }
  const void* Object() const { return theObject; }

 private:
  // One distinct address per bound function: the identity of its code.
  template <auto aFunction>
  struct Key {
    static inline const char Tag = 0;
  };
  template <auto aMethod, class TObject>
  static void MemberThunk(void* aObject, TArgs... aArgs) {
    (static_cast<TObject*>(aObject)->*aMethod)(static_cast<TArgs>(aArgs)...);
  }
  template <auto aFunction>
  static void FunctionThunk(void*, TArgs... aArgs) {
    aFunction(static_cast<TArgs>(aArgs)...);
  }

  void* theObject = nullptr;
  void (*theCode)(void*, TArgs...) = nullptr;
  const void* theKey = nullptr;
};

// The plain notify callback: the sender only.
using TNotifyEvent = TVmMethod<void(void* aSender)>;

template <class T>
class TVmMulticastEvent {
  static_assert(sizeof(T) == 0, "T must be a method pointer type");
};

template <class... TArgs>
class TVmMulticastEvent<TVmMethod<void(TArgs...)>> {
 public:
  using TMethod = TVmMethod<void(TArgs...)>;

  TVmMulticastEvent() = default;
  ~TVmMulticastEvent() { *theAlive = false; }
  TVmMulticastEvent(const TVmMulticastEvent&) = delete;
  TVmMulticastEvent& operator=(const TVmMulticastEvent&) = delete;

  void Add(const TMethod& aMethod) { theHandlers.push_back(aMethod); }
  void Remove(const TMethod& aMethod) {
    int i = IndexOf(aMethod);
    if (i >= 0) theHandlers.erase(theHandlers.begin() + i);
  }
  int IndexOf(const TMethod& aMethod) const {
    for (size_t i = 0; i < theHandlers.size(); ++i)
      if (theHandlers[i] == aMethod) return static_cast<int>(i);
    return -1;
  }
  size_t Count() const { return theHandlers.size(); }
  const TMethod& operator[](size_t aIndex) const { return theHandlers.at(aIndex); }

  // Calls every handler, in list order, with the same arguments.
  void Invoke(TArgs... aArgs) const {
    std::shared_ptr<bool> alive = theAlive;
    for (size_t i = 0; *alive && i < theHandlers.size(); ++i) {
      TMethod handler = theHandlers[i];  // a copy: the handler may change the list
      handler(static_cast<TArgs>(aArgs)...);
    }
  }
  void operator()(TArgs... aArgs) const { Invoke(static_cast<TArgs>(aArgs)...); }

 private:
  std::vector<TMethod> theHandlers;
  std::shared_ptr<bool> theAlive = std::make_shared<bool>(true);
};

}  // namespace vm
