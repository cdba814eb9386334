// The root of every reference-counted interface of the domain model.
//
// Entities, value objects, events, handlers and stores are abstract classes that
// derive from IInterface along one single chain and are always held by
// std::shared_ptr (built by static Create/Copy factories with std::make_shared).
// An object can hand out a counted reference to itself (the sender of its events)
// through SelfAs<I>(); never do that from a constructor or a destructor.
// "Asking an object for another interface" is std::dynamic_pointer_cast.
#pragma once

#include <memory>

namespace qv {

class IInterface : public std::enable_shared_from_this<IInterface> {
 public:
  virtual ~IInterface() = default;

 protected:
  IInterface() = default;
  IInterface(const IInterface&) = delete;
  IInterface& operator=(const IInterface&) = delete;

  // A counted reference to this object as interface I (I must be a base of the object).
  template <class I>
  std::shared_ptr<I> SelfAs() {
    return std::static_pointer_cast<I>(shared_from_this());
  }
};

// The sender of an event: the firing object as its base interface.
using TSender = std::shared_ptr<IInterface>;

}  // namespace qv
