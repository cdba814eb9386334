// The template entity (see uITemplate.h for the contract).
//
// The template watches its piece store's OnAdd and OnRemove and the OnChange of
// each of its pieces, and republishes them with itself as the sender. Copy builds
// the piece store before any of that is subscribed, so copying fires nothing.
#pragma once

#include <memory>
#include <string>

#include "uEntityBase.h"
#include "uFormatChangeEvent.h"
#include "uITemplate.h"

namespace qv {

class TTemplate final : public TEntityImpl<ITemplate> {
 public:
  // Use Create/Copy: the subscriptions need the finished object.
  TTemplate();
  ~TTemplate() override;

  static ITemplatePtr Create();
  // Title, description and a copy of aOther's pieces that keep their ids.
  static ITemplatePtr Copy(const ITemplate& aOther);

  std::string GetTitle() const override { return theTitle; }
  void SetTitle(const std::string& aValue) override;
  std::string GetDescription() const override { return theDescription; }
  void SetDescription(const std::string& aValue) override;
  std::shared_ptr<IFormats> GetFormats() const override { return theFormats; }

  std::shared_ptr<IFormatChangeEvent> OnFormatAdded() const override { return theOnFormatAdded; }
  std::shared_ptr<IFormatChangeEvent> OnFormatRemoved() const override { return theOnFormatRemoved; }
  std::shared_ptr<IFormatChangeEvent> OnFormatChanged() const override { return theOnFormatChanged; }

  void Assign(const ITemplate& aOther) override;

  static int64_t PeekNextTempId();

 private:
  template <class V>
  void Set(V& aField, const V& aValue);
  // Subscribes the handlers to the piece store and, with aPieces, to every piece.
  void Attach(bool aPieces);
  void FormatAdded(const std::shared_ptr<IFormat>& aFormat, int32_t aIndex);
  void FormatRemoved(const std::shared_ptr<IFormat>& aFormat, int32_t aIndex);
  void FormatChanged(const TSender& aSender);

  std::string theTitle;
  std::string theDescription;
  std::shared_ptr<IFormats> theFormats;
  std::shared_ptr<IFormatChangeEvent> theOnFormatAdded;
  std::shared_ptr<IFormatChangeEvent> theOnFormatRemoved;
  std::shared_ptr<IFormatChangeEvent> theOnFormatChanged;
  std::shared_ptr<TFormatChangeEventHandler> theOnFormatAddedHandler;
  std::shared_ptr<TFormatChangeEventHandler> theOnFormatRemovedHandler;
  std::shared_ptr<TNotifyEventHandler> theOnFormatChangedHandler;
};

}  // namespace qv
