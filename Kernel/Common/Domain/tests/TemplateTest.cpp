/*
 * Tests that a template passes on the events of its pieces, that copies are independent of their
 * source, and that the store judges titles without altering them. A piece event travels from the
 * piece through the template's list to the template, which fires it again with itself as sender
 * and the index of the piece. TPieceLog writes these events down as short strings, so a test can
 * compare their exact order. Changes of the template's own data are counted separately.
 */
#include "uTemplate.h"
#include "uTemplates.h"

#include <gtest/gtest.h>

#include <vector>

#include "EntityTestUtils.h"
#include "uFormat.h"
#include "uFormats.h"

namespace qv {
namespace {

using test::TChangeCounter;

// Records a template's republished piece events as "+i", "-i" and "~i".
struct TPieceLog {
  std::vector<std::string> Entries;
  // Kept in the order added, removed, changed, since the destructor takes them by index.
  std::vector<std::shared_ptr<TFormatChangeEventHandler>> Handlers;
  ITemplatePtr Template;
  explicit TPieceLog(ITemplatePtr aTemplate) : Template(std::move(aTemplate)) {
    Watch(Template->OnFormatAdded(), "+");
    Watch(Template->OnFormatRemoved(), "-");
    Watch(Template->OnFormatChanged(), "~");
  }
  // The handler captures this, so a log must stay where it was built. It also checks that the
  // sender is the template itself and not its list or the piece.
  void Watch(const std::shared_ptr<IFormatChangeEvent>& aEvent, std::string aMark) {
    auto h = TFormatChangeEventHandler::Create([this, aMark](const TSender& aSender, const IFormatPtr&, int32_t i) {
      EXPECT_EQ(aSender, std::static_pointer_cast<IInterface>(Template));
      Entries.push_back(aMark + std::to_string(i));
    });
    aEvent->Add(h);
    Handlers.push_back(h);
  }
  // Handlers must go before the log does, or a later event would write into a destroyed object.
  // The Template member keeps the events alive until then.
  ~TPieceLog() {
    Template->OnFormatAdded()->Remove(Handlers[0]);
    Template->OnFormatRemoved()->Remove(Handlers[1]);
    Template->OnFormatChanged()->Remove(Handlers[2]);
  }
};

// The size is set before the piece joins the list, so a log sees "+i" alone and no "~i" for the
// setters.
IFormatPtr AddPiece(const ITemplatePtr& aTemplate, uint32_t aLength) {
  auto f = TFormat::Create();
  f->SetLength(aLength);
  f->SetWidth(10);
  aTemplate->GetFormats()->Add(f);
  return f;
}

TEST(Template, RepublishesPieceEvents) {
  auto t = TTemplate::Create();
  TChangeCounter changes(t->OnChange());
  TPieceLog log(t);
  auto a = AddPiece(t, 100);
  auto b = AddPiece(t, 200);
  b->SetLength(250);
  t->GetFormats()->Remove(a);
  b->SetLength(300);  // now at index 0
  a->SetLength(999);  // gone: no longer reaches the template
  EXPECT_EQ(log.Entries, (std::vector<std::string>{"+0", "+1", "~1", "-0", "~0"}));
  // Adding, removing or resizing a piece does not count as a change of the template. Setting its
  // title does.
  EXPECT_EQ(changes.Count(), 0);
  t->SetTitle("Shelf");
  EXPECT_EQ(changes.Count(), 1);
}

TEST(Template, CopyKeepsPieceIdsAndFiresNothing) {
  auto src = TTemplate::Create();
  src->SetTitle("Shelf");
  src->SetDescription("two boards");
  auto a = AddPiece(src, 100);
  AddPiece(src, 200);

  auto copy = TTemplate::Copy(*src);
  EXPECT_NE(copy->GetId(), src->GetId());
  EXPECT_EQ(copy->GetTitle(), "Shelf");
  EXPECT_EQ(copy->GetDescription(), "two boards");
  ASSERT_EQ(copy->GetFormats()->GetCount(), 2);
  // The pieces keep their ids although the copied template gets a new one. They are separate
  // objects all the same.
  EXPECT_EQ(copy->GetFormats()->GetItem(0)->GetId(), a->GetId());
  EXPECT_NE(copy->GetFormats()->GetItem(0), a);

  TPieceLog log(copy);
  copy->GetFormats()->GetItem(1)->SetLength(5);
  a->SetLength(7);  // the source's piece is not the copy's
  EXPECT_EQ(log.Entries, (std::vector<std::string>{"~1"}));
}

TEST(Template, AssignReplacesThePieces) {
  auto src = TTemplate::Create();
  src->SetTitle("Cabinet");
  AddPiece(src, 100);
  AddPiece(src, 200);
  auto dst = TTemplate::Create();
  auto old = AddPiece(dst, 50);

  TChangeCounter changes(dst->OnChange());
  TPieceLog log(dst);
  dst->Assign(*src);
  // The old piece leaves before the new ones arrive, and OnChange fires once for the whole
  // assignment.
  EXPECT_EQ(log.Entries, (std::vector<std::string>{"-0", "+0", "+1"}));
  EXPECT_EQ(changes.Count(), 1);
  ASSERT_EQ(dst->GetFormats()->GetCount(), 2);
  EXPECT_EQ(dst->GetFormats()->GetItem(1)->GetLength(), 200u);

  log.Entries.clear();
  old->SetLength(1);
  dst->GetFormats()->GetItem(0)->SetLength(2);
  EXPECT_EQ(log.Entries, (std::vector<std::string>{"~0"}));

  // Assigning a template to itself must not empty the list before reading from it, which would
  // leave 0 pieces.
  dst->Assign(*dst);
  EXPECT_EQ(dst->GetFormats()->GetCount(), 2);
}

TEST(TemplateStore, TitlesAndPieces) {
  auto store = TTemplatesMemory::Create();
  auto t = store->CreateTemplate();
  t->SetTitle("Shelf");
  store->Add(t);
  EXPECT_EQ(t->GetId(), 1);
  EXPECT_TRUE(store->CheckUniqueName(t));
  auto other = store->CreateTemplate();
  other->SetTitle("Shelf");
  EXPECT_FALSE(store->CheckUniqueName(other));
  EXPECT_EQ(other->GetTitle(), "Shelf");  // never renames
  // The second argument is the template to leave out of the search. With nullptr, the title held
  // by t counts as taken.
  EXPECT_TRUE(store->CheckUniqueName("Shelf", t));
  EXPECT_FALSE(store->CheckUniqueName("Shelf", nullptr));

  auto piece = store->CreateFormat();
  // A new piece gets a negative id and belongs to no template until it is added to one.
  EXPECT_LT(piece->GetId(), 0);
  EXPECT_EQ(t->GetFormats()->GetCount(), 0);
}

}  // namespace
}  // namespace qv
