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

namespace qv {

class INotifyEvent;
class IIdChangeEvent;
class IFormatChangeEvent;
class ITemplateChangeEvent;
class IFormat;
class IFormats;

class ITemplate;
using ITemplatePtr = std::shared_ptr<ITemplate>;

class ITemplate {
 public:
  virtual ~ITemplate() = default;

  virtual int64_t GetId() const = 0;
  virtual void SetId(int64_t aValue) = 0;
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  virtual std::string GetDescription() const = 0;
  virtual void SetDescription(const std::string& aValue) = 0;
  // The template's own piece store.
  virtual std::shared_ptr<IFormats> GetFormats() const = 0;

  virtual std::shared_ptr<INotifyEvent> OnChange() const = 0;
  virtual std::shared_ptr<IIdChangeEvent> OnIdChange() const = 0;
  // Sender is the template; the index is the piece's position in the template.
  virtual std::shared_ptr<IFormatChangeEvent> OnFormatAdded() const = 0;
  virtual std::shared_ptr<IFormatChangeEvent> OnFormatRemoved() const = 0;
  virtual std::shared_ptr<IFormatChangeEvent> OnFormatChanged() const = 0;

  // Title, description and copies of the other's pieces (each copy gets a new id).
  virtual void Assign(const ITemplate& aOther) = 0;
  virtual void BeginUpdate() = 0;
  // Raises "Something is very wrong!" without a matching BeginUpdate.
  virtual void EndUpdate() = 0;
};

class ITemplates {
 public:
  virtual ~ITemplates() = default;

  virtual ITemplatePtr CreateTemplate() = 0;
  // A new piece, not added anywhere.
  virtual std::shared_ptr<IFormat> CreateFormat() = 0;
  // A negative id is replaced by the store's next id (from 1); a non-negative id
  // already in the store raises "Template already exists!".
  virtual void Add(const ITemplatePtr& aTemplate) = 0;
  virtual void DeleteByIndex(int32_t aIndex) = 0;
  virtual void DeleteById(int64_t aId) = 0;
  virtual void Remove(const ITemplatePtr& aTemplate) = 0;
  virtual int32_t IndexOf(const ITemplatePtr& aTemplate) const = 0;
  virtual int32_t IndexOf(int64_t aId) const = 0;
  virtual bool CheckUniqueName(const std::string& aTitle, const ITemplatePtr& aExcept) const = 0;
  // Whether no other template has aTemplate's title; never renames.
  virtual bool CheckUniqueName(const ITemplatePtr& aTemplate) const = 0;
  virtual int32_t GetCount() const = 0;
  virtual ITemplatePtr GetItem(int32_t aIndex) const = 0;
  virtual ITemplatePtr GetById(int64_t aId) const = 0;
  ITemplatePtr Find(int64_t aId) const { return GetById(aId); }

  virtual std::shared_ptr<ITemplateChangeEvent> OnAdd() const = 0;
  virtual std::shared_ptr<ITemplateChangeEvent> OnRemove() const = 0;

  virtual void Reload() = 0;
};

using ITemplatesPtr = std::shared_ptr<ITemplates>;

}  // namespace qv
