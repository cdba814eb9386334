/*
 * Keeps the two end angles of a bar piece in radians, turns them into JSON text and back, and
 * works out the edges they leave. Reading goes from LoadFromString through ReadAngleOrFallback to
 * ReadAngle, and each angle must pass IsUsableAngle before it is stored; saving goes through
 * AddAngle. The setters, and Assign through them, notify by Changed, while LoadFromString stores
 * the angles without an event. SlantEdges stands apart from the class and takes its angles as
 * plain arguments.
 */
#include "uSlantShape.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "uNotifyEvent.h"
#include "uQvSafeCall.h"
#include "uQvUnitText.h"
#include "uVmFormat.h"

namespace qv {

namespace {

constexpr Extended kSlantPi = 3.14159265358979323846264338327950288L;

// Only Ok means the angle was written; ReadAngleOrFallback treats Missing and Failed alike and
// tries the other key.
enum class TRead { Missing, Ok, Failed };

Extended FromUnits(Extended aValue, TAngleUnits aUnits) {
  switch (aUnits) {
    case auDefault:
    case auRadians:
      return aValue;
    case auDegrees:
      return aValue * kSlantPi / 180;
  }
  throw vm::Exception("Unknown angle units!");
}

// An angle member: a number in the default units, or a text with its own suffix.
TRead ReadAngle(const nlohmann::json& aObject, const char* aKey, TAngleUnits aDefUnits, Extended& aRadians) {
  auto it = aObject.find(aKey);
  if (it == aObject.end()) return TRead::Missing;
  try {
    if (it->is_number()) {
      aRadians = FromUnits(it->get<double>(), aDefUnits);
      return TRead::Ok;
    }
    if (!it->is_string()) return TRead::Missing;
    // The form every angle of a document is written in: the unit right after the number.
    TUnitNumber number;
    if (!ScanUnitNumber(it->get_ref<const std::string&>(), number)) return TRead::Missing;
    if (!std::isfinite(number.Value)) return TRead::Failed;
    // With degrees as the default, both "90" and "90deg" give about 1.5708, while "90rad" stays 90
    // and is refused later as beyond a right angle.
    if (number.Rest.empty()) {
      aRadians = FromUnits(number.Value, aDefUnits);
    } else if (number.Rest == "deg") {
      aRadians = number.Value * kSlantPi / 180;
    } else if (number.Rest == "rad") {
      aRadians = number.Value;
    } else {
      return TRead::Failed;
    }
    return TRead::Ok;
  } catch (const vm::Exception&) {
    return TRead::Failed;
  }
}

// The angle under aKey, else under the capitalised fallback key as plain radians.
bool ReadAngleOrFallback(const nlohmann::json& aObject, const char* aKey, const char* aFallback,
                         TAngleUnits aDefUnits, Extended& aRadians) {
  if (ReadAngle(aObject, aKey, aDefUnits, aRadians) == TRead::Ok) return true;
  auto it = aObject.find(aFallback);
  if (it == aObject.end() || !it->is_number()) return false;
  // Not scaled by aDefUnits: 0.5 here means 0.5 radians even when the default is degrees.
  aRadians = it->get<double>();
  return true;
}

// A bar end cut at a right angle or beyond has no outline.
bool IsUsableAngle(Extended aRadians) { return std::isfinite(aRadians) && std::fabs(aRadians) < kSlantPi / 2; }

void AddAngle(nlohmann::ordered_json& aJson, const char* aKey, TAngleUnits aUnits, Extended aRadians) {
  switch (aUnits) {
    case auDefault:
      // A bare number of radians names no unit, so it reads back right only with auDefault or
      // auRadians; the text forms below carry their unit and can be read under any default.
      aJson[aKey] = static_cast<double>(aRadians);
      break;
    case auDegrees:
      aJson[aKey] = vm::Format("%fdeg", aRadians * 180 / kSlantPi);
      break;
    case auRadians:
      aJson[aKey] = vm::Format("%.6frad", aRadians);
      break;
  }
}

}  // namespace

bool SameValue(Extended aLeft, Extended aRight) {
  // The tolerance is 1e-16 up to a magnitude of 1 and grows with the smaller value above that: 100
  // and 100 + 1e-15 are the same, 0.5 and 0.5 + 1e-15 are not. A NaN equals nothing.
  const Extended epsilon = std::max(std::min(std::fabs(aLeft), std::fabs(aRight)) * 1e-16L, 1e-16L);
  return std::fabs(aLeft - aRight) <= epsilon;
}

TSlantShape::TSlantShape(Extended aLeftAngle, Extended aRightAngle)
    : theLeftAngle(aLeftAngle), theRightAngle(aRightAngle), theOnChange(TNotifyEventMulticast::Create()) {}

std::shared_ptr<ISlantShape> TSlantShape::Create(Extended aLeftAngle, Extended aRightAngle) {
  return std::make_shared<TSlantShape>(aLeftAngle, aRightAngle);
}

std::shared_ptr<ISlantShape> TSlantShape::CreateFromString(const std::string& aText, TLengthUnits aLengthUnits,
                                                           TAngleUnits aAngleUnits) {
  auto shape = std::make_shared<TSlantShape>(0, 0);
  if (!shape->LoadFromString(aText, aLengthUnits, aAngleUnits))
    throw vm::Exception("Failed to load shape from string!");
  return shape;
}

std::shared_ptr<ISlantShape> TSlantShape::Copy(const ISlantShape& aOther) {
  return std::make_shared<TSlantShape>(aOther.GetLeftAngle(), aOther.GetRightAngle());
}

void TSlantShape::Changed() { theOnChange->Invoke(SelfAs<IInterface>()); }

void TSlantShape::Assign(const ISlantShape& aOther) {
  SafeCall([&] {
    // Each setter fires by itself, so a listener to the first event sees the new left angle with
    // the old right one.
    SetLeftAngle(aOther.GetLeftAngle());
    SetRightAngle(aOther.GetRightAngle());
  });
}

void TSlantShape::SetShapeType(TShapeType aValue) {
  SafeCall([&] {
    if (aValue == theShapeType) return;
    theShapeType = aValue;
    Changed();
  });
}

void TSlantShape::SetLeftAngle(Extended aValue) {
  SafeCall([&] {
    if (aValue == theLeftAngle) return;
    theLeftAngle = aValue;
    Changed();
  });
}

void TSlantShape::SetRightAngle(Extended aValue) {
  SafeCall([&] {
    if (aValue == theRightAngle) return;
    theRightAngle = aValue;
    Changed();
  });
}

std::string TSlantShape::SaveToString(TLengthUnits, TAngleUnits aAngleUnits) const {
  return SafeCall([&] {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    AddAngle(json, "leftAngle", aAngleUnits, theLeftAngle);
    AddAngle(json, "rightAngle", aAngleUnits, theRightAngle);
    return json.dump();
  });
}

bool TSlantShape::LoadFromString(const std::string& aText, TLengthUnits, TAngleUnits aAngleUnits) {
  return SafeCall([&] {
    // With exceptions switched off, malformed text comes back as a discarded value and ends in
    // false.
    const nlohmann::json json = nlohmann::json::parse(aText, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return false;
    Extended left = 0, right = 0;
    if (!ReadAngleOrFallback(json, "leftAngle", "LeftAngle", aAngleUnits, left) || !IsUsableAngle(left)) return false;
    theLeftAngle = left;  // a failure of the right angle leaves the left one read
    if (!ReadAngleOrFallback(json, "rightAngle", "RightAngle", aAngleUnits, right) || !IsUsableAngle(right))
      return false;
    theRightAngle = right;
    return true;
  });
}

// A null pointer or a shape of another kind fails the cast and is not the same; the shape type is
// not compared.
bool TSlantShape::IsSame(const std::shared_ptr<IPieceShape>& aOther) const {
  auto other = std::dynamic_pointer_cast<ISlantShape>(aOther);
  if (!other) return false;
  return SameValue(theLeftAngle, other->GetLeftAngle()) && SameValue(theRightAngle, other->GetRightAngle());
}

TSlantEdges SlantEdges(Extended aLength, Extended aWidth, Extended aLeftAngle, Extended aRightAngle) {
  // An end at a right angle or beyond does not cross the bar at all.
  if (!IsUsableAngle(aLeftAngle) || !IsUsableAngle(aRightAngle)) return {};
  // Rounds away from zero: an angle of 0.5 on a width of 100 runs 54.63, which becomes 55, and
  // -0.5 gives -55.
  const auto run = [&](Extended aAngle) {
    const Extended r = std::tan(aAngle) * aWidth;
    return r > 0 ? std::ceil(r) : std::floor(r);
  };
  const Extended t = run(aLeftAngle), u = run(aRightAngle);
  TSlantEdges edges;
  // A positive run shortens the bottom edge, a negative one the top. For a length of 1000 and a
  // width of 100, angles 0.5 and 0.5 give bottom 890 and top 1000; 0.5 and -0.5 give 945 for both.
  edges.Bottom = aLength - std::max<Extended>(t, 0) - std::max<Extended>(u, 0);
  edges.Top = aLength + std::min<Extended>(t, 0) + std::min<Extended>(u, 0);
  // A run that is no number (an angle at a right angle) leaves no outline either.
  if (!std::isfinite(edges.Bottom) || !std::isfinite(edges.Top)) edges = {};
  return edges;
}

}  // namespace qv
