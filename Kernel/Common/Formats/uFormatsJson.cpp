#include "uFormatsJson.h"

#include <string_view>
#include <unordered_set>

#include <cmath>
#include <limits>
#include <utility>

#include "uIDevice.h"
#include "uIFourSides.h"
#include "uIMaterial.h"
#include "uQvJsonChecked.h"
#include "uQvReaderMembers.h"
#include "uSlantShape.h"
#include "uTask.h"

namespace qv {

namespace {

using R = TQvCheckedReader;

constexpr int64_t kMaxPieces = TTask::kMaxPhysicalItems;
constexpr Extended kMaxPieceWeight = 1e15L;
constexpr Extended kMaxWeightModifier = 1e6L;

// Every member of a piece the loader reads: "shape" is read only for a linear piece, by
// the slant shape (an object with these angles, or a text holding one).
constexpr std::string_view kPieceKeys[] = {
    "id", "materialId", "length", "width", "shapeType", "shape.leftAngle", "shape.rightAngle",
    "shape.LeftAngle", "shape.RightAngle", "structure", "quantity", "identifier", "description", "color",
    "priority", "surplus", "margin", "veneers.leftVeneerId", "veneers.rightVeneerId", "veneers.topVeneerId",
    "veneers.bottomVeneerId", "weight", "weightModifier",
};

// Why a shape text was refused, for the message (the shape decides; this explains).
std::string ShapeFailureCause(const std::string& aText, TAngleUnits aUnits) {
  TJsonValuePtr doc;
  try {
    doc = ParseJson(aText);
  } catch (const EJsonParseError& e) {
    return "not JSON: " + e.Message();
  }
  if (!doc->IsObject()) return "not a JSON object";
  for (const auto& [key, fallback] : {std::pair{"leftAngle", "LeftAngle"}, std::pair{"rightAngle", "RightAngle"}}) {
    Extended radians = 0;
    try {
      // An angle that is there and does not read says why; an absent one (or one that
      // holds no number) gives way to its older spelling, as the shape reads them.
      bool read = false;
      try {
        read = R::Angle(*doc, key, aUnits, radians);
      } catch (const vm::Exception&) {
        if (!R::Float(*doc, fallback, radians)) throw;
        read = true;
      }
      if (!read && !R::Float(*doc, fallback, radians))
        return vm::Format("no angle under \"%s\": a slanted piece gives both \"leftAngle\" and \"rightAngle\" "
                          "(0 for a square end)",
                          key);
    } catch (const vm::Exception& e) {
      return e.Message();  // names the key and the value
    }
    if (!(std::fabs(radians) < kPi / 2)) {
      // Say what was read: a plain number is in the job's unit of angles.
      const TJsonValue* value = doc->Find(key);
      const bool plain = !value || value->IsNumber();
      const std::string read = vm::Format("%s rad (%s deg)", vm::FormatFloat("0.######", radians),
                                          vm::FormatFloat("0.###", radians * 180 / kPi));
      std::string cause = vm::Format("\"%s\"%s is read as %s, not between -90 and 90 degrees", key,
                                     value ? " " + ValueForMessage(*value) : std::string(), read);
      if (plain && aUnits != auDegrees)
        cause += "; a plain number is an angle in radians here: write it as \"45deg\" or give \"defaultUnits\" "
                 "an \"angle\" of \"deg\"";
      return cause;
    }
  }
  // The shape reads its angles as these reads do: nothing is left to say but that.
  return "its angles do not read";
}

// A copy of an object with the first pair of each name only: the shape's own parser
// would take the last one of a name given twice, every other read of the job the first.
TJsonValuePtr FirstPairsOnly(const TJsonValue& aValue) {
  if (!aValue.IsObject()) return aValue.Clone();
  TJsonValuePtr copy = TJsonValue::CreateObject();
  std::unordered_set<std::string_view> names;
  for (const TJsonPair& pair : aValue.Pairs())
    if (names.insert(pair.Name).second) copy->Add(pair.Name, pair.Value->Clone());
  return copy;
}

std::shared_ptr<IPieceShape> ReadShape(const TJsonValue& j, const TDefaultUnits& aUnits) {
  TShapeType type = stNone;
  R::Enum(j, "shapeType", type);
  switch (type) {
    case stNone: return nullptr;
    case stRectangle:
      // Named as given: the type is one the reader knows, not one it makes a shape of.
      throw EQvInputError(vm::Format(
          "Not supported yet! (\"shapeType\" %s: a piece's shape is read for \"shapeType\" \"linear\" only)",
          ValueForMessage(*TQvJsonReader::ReadSetting(j, "shapeType"))));
    case stLinear: break;
  }
  const TJsonValue* shape = TQvJsonReader::ReadSetting(j, "shape");
  // A null member is an absent one, here as for every other member.
  if (!shape || shape->IsNull()) throw EQvInputError("No shape defined!");
  const std::string text = shape->IsString() ? shape->Text() : PrintJson(*FirstPairsOnly(*shape));
  std::shared_ptr<IPieceShape> result;
  try {
    result = TSlantShape::CreateFromString(text, aUnits.Length, aUnits.Angle);
  } catch (const std::exception&) {
    // Named as it was given: a text, or an object of angles.
    throw EQvInputError(vm::Format("Failed to load shape from %s! (%s; \"shape\" %s)",
                                   shape->IsString() ? "string" : "object", ShapeFailureCause(text, aUnits.Angle),
                                   ValueForMessage(*shape)));
  }
  return result;
}

// An angle or a length for a message.
std::string BarDegrees(Extended aRadians) { return vm::FormatFloat("0.###", aRadians * 180 / kPi) + " deg"; }
std::string BarMillimetres(Extended aTenths) { return vm::FormatFloat("0.#", aTenths / 10) + " mm"; }

// A bar piece's "shape" that the run does not use is named; the piece is planned as
// it stands (cut square, or as a rectangle on a board).
void WarnBarShapeNotUsed(const TJsonValue& j, const IFormat& aPiece) {
  const TJsonValue* given = TQvJsonReader::ReadSetting(j, "shape");
  if (!given || given->IsNull()) return;
  const auto slant = std::dynamic_pointer_cast<ISlantShape>(aPiece.GetShape());
  if (!slant) {
    JsonWarning(vm::Format("Member \"shape\" is not read: the piece has no \"shapeType\": \"linear\", so its ends "
                           "are cut square%s",
                           JsonWarningPlace()));
    return;
  }
  const IMaterialPtr material = aPiece.GetMaterial();
  if (!material) return;
  const std::string angles = vm::Format("\"leftAngle\" %s, \"rightAngle\" %s", BarDegrees(slant->GetLeftAngle()),
                                        BarDegrees(slant->GetRightAngle()));
  if (material->GetKind() != mk1D) {
    JsonWarning(vm::Format("Member \"shape\" is not read: material %d is no bar material, so the \"linear\" shape "
                           "(%s) is not used and the piece is cut as a rectangle%s",
                           material->GetId(), angles, JsonWarningPlace()));
    return;
  }
  if (slant->GetLeftAngle() == 0 && slant->GetRightAngle() == 0) return;
  const IDevicePtr device = material->GetDevice();
  if (device && device->GetCanCutSlants()) return;
  const std::string saw =
      !device ? std::string("has no saw")
              : vm::Format("is cut on device %d, %s that cannot cut slants (no \"slants\": {\"supported\": true})",
                           device->GetId(),
                           device->GetMaterialKind() == mk2D ? std::string("a panel saw") : std::string("a saw"));
  JsonWarning(vm::Format("Member \"shape\" is not read: material %d %s, so the end angles (%s) are not cut and the "
                         "piece's ends are cut square%s",
                         material->GetId(), saw, angles, JsonWarningPlace()));
}

// Why a bar piece whose end angles leave no outline is left out, or empty when it has
// one (or its angles are not cut). The layout measures its slants so.
std::string BarPieceWithoutOutline(const IFormat& aPiece) {
  const auto slant = std::dynamic_pointer_cast<ISlantShape>(aPiece.GetShape());
  const IMaterialPtr material = aPiece.GetMaterial();
  const IDevicePtr device = material ? material->GetDevice() : nullptr;
  if (!slant || !material || material->GetKind() != mk1D || !device || !device->GetCanCutSlants()) return {};
  const Extended length = static_cast<Extended>(aPiece.GetCuttingLength());
  const Extended width = static_cast<Extended>(aPiece.GetCuttingWidth());
  const TSlantEdges edges = SlantEdges(length, width, slant->GetLeftAngle(), slant->GetRightAngle());
  if (edges.HasOutline()) return {};
  return vm::Format("its end angles give no outline: \"leftAngle\" %s and \"rightAngle\" %s on the bar's width of %s "
                    "make its two end cuts meet or cross within the width of a piece %s long",
                    BarDegrees(slant->GetLeftAngle()), BarDegrees(slant->GetRightAngle()), BarMillimetres(width),
                    BarMillimetres(length));
}

// The tenth a piece is laid larger along a side, so that the piece and the kerf as kept come
// within half a tenth of the piece and the kerf as given (the nearest a 0.1 mm position can
// give): 1 when the length read at aKey (aKept, rounded up) and what the rounding took off
// the material's kerf pass the kept length by more than half a tenth, else 0. Half a tenth
// and no less: a job that fills its sheet exactly in inches then fits wherever its rows can
// lie on tenths without a piece closer to the next than half a tenth short of the kerf.
uint32_t KerfAllowance(const TJsonValue& aJson, std::string_view aKey, TLengthUnits aUnits, uint32_t aKept,
                       const IMaterial& aMaterial) {
  const uint32_t kerf = aMaterial.GetKerfShortfall();
  if (kerf == 0) return 0;
  Extended exact = 0;
  if (!TQvJsonReader::ReadExactLength(aJson, aKey, aUnits, exact)) return 1;
  return exact + static_cast<Extended>(kerf) / 1e6L > static_cast<Extended>(aKept) + 0.5L + 1e-6L ? 1 : 0;
}

// Edge bands on a piece whose material takes none (a bar, or a board material with
// "canBeVeneered" false) are named; they stay on the piece as given.
void WarnBandsNotForThisMaterial(const IFormat& aPiece) {
  const IMaterialPtr material = aPiece.GetMaterial();
  const IBanding& banding = *aPiece.GetBanding();
  if (!material || (!banding.GetWest() && !banding.GetEast() && !banding.GetNorth() && !banding.GetSouth())) return;
  std::string why;
  if (material->GetKind() == mk1D)
    why = vm::Format("material %d is a bar material, whose pieces are not banded", material->GetId());
  else if (!material->GetBandable())
    why = vm::Format("material %d cannot be banded (it has no \"canBeVeneered\": true)", material->GetId());
  else
    return;
  const std::string size = material->GetCuttingDimensions() == cdGross
                               ? " (with the material's \"cuttingDimensions\" \"gross\" their thickness is added "
                                 "to the size the piece is cut at)"
                               : " (with the material's \"cuttingDimensions\" \"net\" they leave the piece's size "
                                 "as it is)";
  JsonWarning(vm::Format("Member \"veneers\" gives edge bands where none are cut: %s; the bands stay on the piece%s%s",
                         why, size, JsonWarningPlace()));
}

void ReadPriority(const TJsonValue& j, IFormat& aPiece) {
  const TJsonValue* v = TQvJsonReader::ReadSetting(j, "priority");
  if (!v || v->IsNull()) return;
  if (v->IsNumber()) {
    int32_t priority = 0;
    R::Int32(j, "priority", priority);
    // The search weighs a piece by its priority: below zero a piece would weigh less
    // than nothing and be left beside stock that holds it. 0 is the job's own priority.
    if (priority < 0) R::Refuse("priority", priority, "may not be negative");
    aPiece.SetPriority(priority);
  } else if (v->IsString()) {
    TOldPiecePriority old{};
    if (!R::Enum(j, "priority", old)) return;
    static constexpr int32_t kPriorities[] = {1, 10, 100, 0};  // normal, high, critical, auto
    aPiece.SetPriority(kPriorities[old]);
  } else {
    throw EQvInputError(vm::Format("Wrong type for \"priority\": a number or a name is expected, not %s",
                                   ValueForMessage(*v)));
  }
}

}  // namespace

void TFormatsJson::Load(const TJsonValue& aData, bool aTriggerCb) {
  const TDefaultUnits units = ReadDocumentUnits(aData);
  const TLengthUnits lu = units.Length;
  // The pieces the store holds already count towards the most a run lays out.
  int64_t demanded = 0;
  for (int32_t i = 0; i < GetCount(); ++i) demanded += GetItem(i)->GetQuantity();
  ForEachElement(aData, "pieces", [&](const TJsonValue& j, const std::string& aWhere) {
    // Named also for a piece left out below: a misspelt "materialId" is one of them.
    WarnUnreadMembers(j, {kPieceKeys});
    IFormatPtr p = CreateFormat();
    int64_t id = 0;
    const bool fileId = R::Int64(j, "id", id);
    if (fileId) p->SetId(id);
    int64_t materialId = 0;
    const bool hasMaterial = R::Int64(j, "materialId", materialId);
    IMaterialPtr material = hasMaterial && theMaterials ? FindByFileId(*theMaterials, materialId) : nullptr;
    // A piece needs its material: without one it is left out, and its quantity still
    // counts as demanded, so that it shows among the pieces left (the warning is given
    // with the material when that was left out itself).
    if (!material) {
      uint32_t quantity = 0;
      R::UInt32(j, "quantity", quantity);
      if (hasMaterial && theMaterials && IsSkippedIn(*theMaterials, materialId)) {
        Skip(std::string(), quantity, fileId, id);
        return;
      }
      const std::string why = hasMaterial
                                  ? vm::Format("\"materialId\" %d names no loaded material", materialId)
                                  : MissingKeyText(j, "materialId");
      Skip(vm::Format("Piece skipped: %s at %s", why, aWhere) +
               (quantity > 0 ? vm::Format("; its %d piece(s) count as left", static_cast<int64_t>(quantity))
                             : std::string()),
           quantity, fileId, id);
      return;
    }
    p->SetMaterial(material);
    uint32_t v = 0;
    if (ReadUnsignedLength(j, "length", lu, v, TLengthRounding::Up)) {
      p->SetLength(v);
      p->SetLengthAllowance(KerfAllowance(j, "length", lu, v, *material));
    }
    if (ReadUnsignedLength(j, "width", lu, v, TLengthRounding::Up)) {
      p->SetWidth(v);
      if (material->GetKind() != mk1D) p->SetWidthAllowance(KerfAllowance(j, "width", lu, v, *material));
      // A bar piece is as wide as its material.
      if (material->GetKind() == mk1D)
        JsonWarning(vm::Format("Member \"width\" is not read: a piece of bar material %d is as wide as its material "
                               "(%s), its own width is not used%s",
                               material->GetId(), BarMillimetres(static_cast<Extended>(material->GetWidth())),
                               JsonWarningPlace()));
    }
    p->SetShape(ReadShape(j, units));
    WarnBarShapeNotUsed(j, *p);
    uint32_t mask = 0;
    if (R::Set(j, "structure", kTPieceOrnamentInfo, mask)) {
      p->SetOrnament(TPieceOrnaments::FromBits(static_cast<uint8_t>(mask)));
      // An empty set (or one of unknown names only) lets a board piece lie on no stock.
      if (mask == 0 && material->GetKind() == mk2D)
        JsonWarning(vm::Format("Member \"structure\" names no grain the piece may lie in: it lies on no stock "
                               "item and is left; name the grains of the stock it may lie on (\"none\", "
                               "\"byLength\", \"byWidth\"), or leave \"structure\" out to let it lie on any%s",
                               JsonWarningPlace()));
    }
    uint32_t quantity = 0;
    if (R::UInt32(j, "quantity", quantity)) {
      // A run lays out at most kMaxPieces pieces, all kinds together: more is refused
      // here, naming the piece, not found deep inside the search.
      if (quantity > kMaxPieces)
        R::Refuse("quantity", quantity, vm::Format("more than the %d pieces a run lays out", kMaxPieces));
      if (demanded + quantity > kMaxPieces)
        R::Refuse("quantity", quantity,
                  vm::Format("%d pieces with those before it, more than the %d a run lays out",
                             demanded + static_cast<int64_t>(quantity), kMaxPieces));
      p->SetQuantity(quantity);
    }
    std::string text;
    if (R::Text(j, "identifier", text)) p->SetIdentifier(text);
    if (R::Text(j, "description", text)) p->SetDescription(text);
    if (R::Text(j, "color", text)) p->SetColor(text);
    ReadPriority(j, *p);
    // A piece that gives no surplus or margin of its own takes its material's (where the
    // material lets pieces set their own; otherwise the material's holds whatever is given).
    p->SetSurplus(ReadUnsignedLength(j, "surplus", lu, v, TLengthRounding::Up) ? v : material->GetSurplus());
    p->SetMargin(ReadUnsignedLength(j, "margin", lu, v, TLengthRounding::Down) ? v : material->GetMargin());
    if (R::Object(j, "veneers")) {
      IBanding& banding = *p->GetBanding();
      int64_t bandId = 0;
      auto band = [&](const char* aKey) -> IBandPtr {
        IBandPtr found = theBands ? FindByFileId(*theBands, bandId) : nullptr;
        if (!found)
          JsonWarning(vm::Format("Band not found: \"%s\" %d names no loaded band at %s; that side has no band", aKey,
                                 bandId, aWhere));
        return found;
      };
      if (R::Int64(j, "veneers.leftVeneerId", bandId)) banding.SetWest(band("veneers.leftVeneerId"));
      if (R::Int64(j, "veneers.rightVeneerId", bandId)) banding.SetEast(band("veneers.rightVeneerId"));
      if (R::Int64(j, "veneers.topVeneerId", bandId)) banding.SetNorth(band("veneers.topVeneerId"));
      if (R::Int64(j, "veneers.bottomVeneerId", bandId)) banding.SetSouth(band("veneers.bottomVeneerId"));
      WarnBandsNotForThisMaterial(*p);
    }
    // The weight stands in for the piece's area (in square tenths of a millimetre), the
    // modifier scales it: beyond these bounds they say nothing a search could weigh.
    Extended weight = 0;
    if (R::Float(j, "weight", weight)) {
      if (std::fabs(weight) > kMaxPieceWeight)
        R::Refuse(j, "weight", "beyond 1e15");
      p->SetWeight(weight);
    }
    if (R::Float(j, "weightModifier", weight)) {
      if (std::fabs(weight) > kMaxWeightModifier)
        R::Refuse(j, "weightModifier", "beyond 1e6");
      // The modifier scales the piece's weight: at zero or below the piece counts for
      // nothing and is left beside stock that holds it.
      if (!(weight > 0)) R::Refuse(j, "weightModifier", "not above zero");
      p->SetWeightModifier(weight);
    }
    if (p->GetLength() == 0) throw EQvInputError("Piece length must be greater than zero!");
    if (p->GetWidth() == 0) throw EQvInputError("Piece width must be greater than zero!");
    if (p->GetQuantity() == 0) throw EQvInputError("Piece quantity must be greater than zero!");
    // A bar piece that no saw can cut out is left, as a piece without its material is.
    if (const std::string why = BarPieceWithoutOutline(*p); !why.empty()) {
      NoteSkipped(fileId, id);
      Skip(vm::Format("Piece skipped: %s%s; its %d piece(s) count as left", why, JsonWarningPlace(),
                      static_cast<int64_t>(p->GetQuantity())),
           p->GetQuantity(), fileId, id);
      return;
    }
    AddLoaded(p, aTriggerCb, fileId);
    // The plan names the piece by the id it was given here: the client is told which.
    if (!fileId)
      JsonWarning(vm::Format("Piece without \"id\": it is given the id %d%s", p->GetId(), JsonWarningPlace()));
    demanded += p->GetQuantity();
  });
}

TReaderKeys PieceMemberKeys() { return kPieceKeys; }

}  // namespace qv
