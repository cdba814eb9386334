// Template (a named, reusable set of pieces) and the template store.
//
// A template owns a piece store of its own and republishes its additions, removals
// and piece changes as OnFormatAdded, OnFormatRemoved and OnFormatChanged. Its own
// OnChange fires only for title and description changes. The template store has
// no update lock; its ids start at 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uIFormatChangeEvent.h"
#include "uITemplateChangeEvent.h"

namespace qv {

class IFormat;
class IFormats;

class ITemplate;
using ITemplatePtr = std::shared_ptr<ITemplate>;

class ITemplate : public IEntity {
 public:
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  virtual std::string GetDescription() const = 0;
  virtual void SetDescription(const std::string& aValue) = 0;
  // The template's own piece store.
  virtual std::shared_ptr<IFormats> GetFormats() const = 0;

  // Sender is the template; the index is the piece's position in the template.
  virtual std::shared_ptr<IFormatChangeEvent> OnFormatAdded() const = 0;
  virtual std::shared_ptr<IFormatChangeEvent> OnFormatRemoved() const = 0;
  virtual std::shared_ptr<IFormatChangeEvent> OnFormatChanged() const = 0;

  // Title, description and copies of the other's pieces (each copy gets a new id).
  virtual void Assign(const ITemplate& aOther) = 0;
};

class ITemplates : public IEntityStore<ITemplate> {
 public:
  using IEntityStore<ITemplate>::IndexOf;

  virtual ITemplatePtr CreateTemplate() = 0;
  // A new piece, not added anywhere.
  virtual std::shared_ptr<IFormat> CreateFormat() = 0;
  // Add: a negative id is replaced by the store's next id (from 1); a non-negative
  // id already in the store raises "Template already exists!".
  virtual bool CheckUniqueName(const std::string& aTitle, const ITemplatePtr& aExcept) const = 0;
  // Whether no other template has aTemplate's title; never renames.
  virtual bool CheckUniqueName(const ITemplatePtr& aTemplate) const = 0;
};

using ITemplatesPtr = std::shared_ptr<ITemplates>;

}  // namespace qv
