/*
 * Keeps a template's title, description and piece store in step with its listeners. Create and
 * Copy fill theFormats first and then call Attach, which subscribes three stored handlers; from
 * there each event of the store or of a piece runs through FormatAdded, FormatRemoved or
 * FormatChanged and goes out again with the template as sender. The destructor undoes these
 * subscriptions, because the store and its pieces are shared and may outlive the template.
 */
#include "uTemplate.h"

#include "uFormats.h"
#include "uIFormat.h"

namespace qv {

namespace {
TTempIdCounter theTemplateTempIds;
}

// Leaves theFormats null; Create or Copy has to supply the store and call Attach before the
// template is used.
TTemplate::TTemplate()
    : TEntityImpl(theTemplateTempIds.Take()),
      theOnFormatAdded(TFormatChangeEventMulticast::Create()),
      theOnFormatRemoved(TFormatChangeEventMulticast::Create()),
      theOnFormatChanged(TFormatChangeEventMulticast::Create()) {
  // The handlers reach this template through a raw pointer; the destructor
  // detaches them before the template goes.
  theOnFormatAddedHandler = TFormatChangeEventHandler::Create(
      [this](const TSender&, const IFormatPtr& aFormat, int32_t aIndex) { FormatAdded(aFormat, aIndex); });
  theOnFormatRemovedHandler = TFormatChangeEventHandler::Create(
      [this](const TSender&, const IFormatPtr& aFormat, int32_t aIndex) { FormatRemoved(aFormat, aIndex); });
  theOnFormatChangedHandler = TNotifyEventHandler::Create([this](const TSender& aSender) { FormatChanged(aSender); });
}

TTemplate::~TTemplate() {
  theOnFormatAddedHandler->Detach();
  theOnFormatRemovedHandler->Detach();
  theOnFormatChangedHandler->Detach();
  // The store is still null when Copy failed before assigning it, for example while copying the
  // pieces.
  if (!theFormats) return;
  try {
    for (int32_t i = 0; i < theFormats->GetCount(); ++i)
      theFormats->GetItem(i)->OnChange()->Remove(theOnFormatChangedHandler);
    theFormats->OnAdd()->Remove(theOnFormatAddedHandler);
    theFormats->OnRemove()->Remove(theOnFormatRemovedHandler);
  } catch (...) {
    // Nothing can fail here; the handlers are detached in any case.
  }
}

ITemplatePtr TTemplate::Create() {
  auto t = std::make_shared<TTemplate>();
  t->theFormats = TFormatsMemory::Create();
  // A new store has no pieces, so only the store itself is subscribed; later pieces are picked up
  // by FormatAdded.
  t->Attach(false);
  return t;
}

ITemplatePtr TTemplate::Copy(const ITemplate& aOther) {
  auto t = std::make_shared<TTemplate>();
  t->theTitle = aOther.GetTitle();
  t->theDescription = aOther.GetDescription();
  t->theFormats = TFormatsMemory::Copy(*aOther.GetFormats());
  // The copied pieces were in the store before OnAdd was subscribed, so FormatAdded never saw them
  // and each needs its subscription here.
  t->Attach(true);
  return t;
}

void TTemplate::Attach(bool aPieces) {
  if (aPieces) {
    for (int32_t i = 0; i < theFormats->GetCount(); ++i)
      theFormats->GetItem(i)->OnChange()->Add(theOnFormatChangedHandler);
  }
  theFormats->OnAdd()->Add(theOnFormatAddedHandler);
  theFormats->OnRemove()->Add(theOnFormatRemovedHandler);
}

int64_t TTemplate::PeekNextTempId() { return theTemplateTempIds.Peek(); }

template <class V>
void TTemplate::Set(V& aField, const V& aValue) {
  SafeCall([&] {
    if (SetField(aField, aValue)) Changed();
  });
}

void TTemplate::SetTitle(const std::string& aValue) { Set(theTitle, aValue); }
void TTemplate::SetDescription(const std::string& aValue) { Set(theDescription, aValue); }

void TTemplate::Assign(const ITemplate& aOther) {
  SafeCall([&] {
    if (&aOther == static_cast<const ITemplate*>(this)) return;
    WithUpdate([&] {
      SetTitle(aOther.GetTitle());
      SetDescription(aOther.GetDescription());
      // The store's own assignment removes and adds piece by piece; the handlers
      // below republish each step and move the change subscriptions.
      theFormats->Assign(*aOther.GetFormats());
    });
  });
}

// Announces the piece before subscribing to it, so a change that a listener makes to it during
// this event is not republished.
void TTemplate::FormatAdded(const IFormatPtr& aFormat, int32_t aIndex) {
  theOnFormatAdded->Invoke(SelfAs<IInterface>(), aFormat, aIndex);
  aFormat->OnChange()->Add(theOnFormatChangedHandler);
}

// Unsubscribes first, so listeners can alter the removed piece without causing a change event for
// it.
void TTemplate::FormatRemoved(const IFormatPtr& aFormat, int32_t aIndex) {
  aFormat->OnChange()->Remove(theOnFormatChangedHandler);
  theOnFormatRemoved->Invoke(SelfAs<IInterface>(), aFormat, aIndex);
}

void TTemplate::FormatChanged(const TSender& aSender) {
  IFormatPtr piece = std::dynamic_pointer_cast<IFormat>(aSender);
  if (!piece) return;
  // The index is looked up for each event, since adding and removing pieces shifts positions.
  theOnFormatChanged->Invoke(SelfAs<IInterface>(), piece, theFormats->IndexOf(piece));
}

}  // namespace qv
