// The change protocol, once across every entity and value object of this part of
// the domain model: a row per writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DomainTestSupport.h"
#include "uBand.h"
#include "uDevice.h"
#include "uFormat.h"
#include "uFourSides.h"
#include "uMaterial.h"
#include "uSheet.h"
#include "uStandardSheet.h"

using namespace qv;
using namespace qv::test;

namespace {

// Puts a table of writers through one sequence of writes and updates and checks which events come
// out. A row creates a fresh object, which the test holds as a plain IChangeNotifier, and its
// write function casts that back to the interface it needs. One counter runs through the whole
// sequence, so an expected count builds on those before it. Objects that are also an IEntity go on
// to the id checks, and a second test covers temporary ids.
struct Row {
  const char* name;
  std::function<std::shared_ptr<IChangeNotifier>()> create;
  // Writes value 1 or 2 (two different values) through one writer.
  std::function<void(IChangeNotifier&, int)> write;
};

// Adapts a writer for one interface to the common signature of the table. The cast to a reference
// throws std::bad_cast when a row pairs its object with the wrong interface, so such a row fails
// loudly.
template <class I>
std::function<void(IChangeNotifier&, int)> W(std::function<void(I&, int)> aWrite) {
  return [aWrite](IChangeNotifier& aObject, int aValue) { aWrite(dynamic_cast<I&>(aObject), aValue); };
}

// Slot 0 is filler, so that the values 1 and 2 serve as indexes. The bands are made once because
// the repeated write of a value has to pass the same pointer again.
const IBandPtr theBands[3] = {nullptr, TBand::Create(), TBand::Create()};

// Some rows write into a nested object, such as the edging or the banding, and still expect the
// event from the outer object.
const Row theRows[] = {
    {"four sides", [] { return TFourSides::Create(); }, W<IFourSides>([](IFourSides& o, int v) { o.SetSouth(v); })},
    {"banding", [] { return TBanding::Create(); }, W<IBanding>([](IBanding& o, int v) { o.SetEast(theBands[v]); })},
    {"standard sheet title", [] { return TStandardSheet::Create(); },
     W<IStandardSheet>([](IStandardSheet& o, int v) { o.SetTitle(std::to_string(v)); })},
    {"standard sheet trim", [] { return TStandardSheet::Create(); },
     W<IStandardSheet>([](IStandardSheet& o, int v) { o.GetEdging()->SetWest(v); })},
    {"material kerf", [] { return TMaterial::Create(); }, W<IMaterial>([](IMaterial& o, int v) { o.SetKerf(v); })},
    {"material kind", [] { return TMaterial::Create(); },
     W<IMaterial>([](IMaterial& o, int v) { o.SetKind(v == 1 ? mk1D : mk2D); })},
    {"sheet quantity", [] { return TSheet::Create(); }, W<ISheet>([](ISheet& o, int v) { o.SetQuantity(v); })},
    {"sheet trim", [] { return TSheet::Create(); }, W<ISheet>([](ISheet& o, int v) { o.GetEdging()->SetNorth(v); })},
    {"piece length", [] { return TFormat::Create(); }, W<IFormat>([](IFormat& o, int v) { o.SetLength(v); })},
    {"piece surplus", [] { return TFormat::Create(); }, W<IFormat>([](IFormat& o, int v) { o.SetSurplus(v); })},
    {"piece band", [] { return TFormat::Create(); },
     W<IFormat>([](IFormat& o, int v) { o.GetBanding()->SetNorth(theBands[v]); })},
    {"piece weight", [] { return TFormat::Create(); },
     W<IFormat>([](IFormat& o, int v) { o.SetWeight(static_cast<Extended>(v) / 3); })},
};

}  // namespace

TEST(ChangeProtocol, EveryWriterFollowsIt) {
  for (const Row& row : theRows) {
    SCOPED_TRACE(row.name);
    auto object = row.create();
    int changes = 0;
    auto h = Counter(object->OnChange(), changes);

    row.write(*object, 1);
    EXPECT_EQ(changes, 1);
    row.write(*object, 1);  // the stored value: nothing
    EXPECT_EQ(changes, 1);

    // The value goes from 1 to 2 and back to 1, yet one event is due. The inner EndUpdate must
    // stay silent, as one level is still open.
    object->BeginUpdate();
    object->BeginUpdate();
    row.write(*object, 2);
    row.write(*object, 1);
    object->EndUpdate();
    EXPECT_EQ(changes, 1);
    object->EndUpdate();  // one event for the whole update
    EXPECT_EQ(changes, 2);

    // An update without a write fires nothing, and an EndUpdate without its BeginUpdate fails.
    object->BeginUpdate();
    object->EndUpdate();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(FailureMessageOf([&] { object->EndUpdate(); }), "Something is very wrong!");

    if (auto entity = std::dynamic_pointer_cast<IEntity>(object)) {
      std::vector<int64_t> ids;
      entity->OnIdChange()->Add(TIdChangeEventHandler::Create(
          [&](const TSender& s, int64_t n, int64_t o) {
            EXPECT_EQ(s, object);
            ids = {n, o};
          }));
      const int64_t old = entity->GetId();
      entity->BeginUpdate();
      entity->SetId(77);  // at once, also inside an update, and never OnChange
      EXPECT_EQ(ids, (std::vector<int64_t>{77, old}));
      entity->EndUpdate();
      entity->SetId(77);
      EXPECT_EQ(changes, 2);
    }
  }
}

// Ids are compared relative to a, because other tests in the process draw from the same counters.
// A copy draws its own id too: if a has -5, b gets -6 and c gets -7.
TEST(ChangeProtocol, TemporaryIdsCountDownPerClass) {
  auto a = TFormat::Create();
  auto b = TFormat::Create();
  auto c = TFormat::Copy(*a, nullptr);
  auto m = TMaterial::Create();
  EXPECT_LT(a->GetId(), 0);
  EXPECT_EQ(b->GetId(), a->GetId() - 1);
  EXPECT_EQ(c->GetId(), a->GetId() - 2);
  EXPECT_EQ(TMaterial::Create()->GetId(), m->GetId() - 1);
}
