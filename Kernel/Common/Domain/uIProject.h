// Project (the pieces of one order) and the project store, as interfaces.
//
// A project keeps running totals of its pieces: counts, sheet area, bar length and
// how much of each is processed, and the number of distinct materials. Pieces
// report to their project when they join it, change, change their id or leave it
// (FormatAdded, FormatChanged, FormatIdChanged, FormatRemoved); the project holds
// no reference to its pieces, only a small record per piece id, so a piece may
// report its removal from its own destructor.
//
// Dates are days since 30 December 1899 (TDateTime).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uIEntity.h"
#include "uIEntityStore.h"
#include "uIProjectChangeEvent.h"
#include "uQvTypes.h"

namespace qv {

class IFormat;
class IFormats;

class IProject;
using IProjectPtr = std::shared_ptr<IProject>;

class IProject : public IEntity {
 public:
  virtual std::string GetTitle() const = 0;
  virtual void SetTitle(const std::string& aValue) = 0;
  virtual std::string GetDescription() const = 0;
  virtual void SetDescription(const std::string& aValue) = 0;
  // prpDefault: the effective priority follows from the target date.
  virtual TProjectPriority GetPriority() const = 0;
  virtual void SetPriority(TProjectPriority aValue) = 0;
  virtual TDateTime GetCreateDate() const = 0;
  virtual void SetCreateDate(TDateTime aValue) = 0;
  virtual TDateTime GetTargetDate() const = 0;
  virtual void SetTargetDate(TDateTime aValue) = 0;
  virtual TProjectState GetState() const = 0;
  virtual void SetState(TProjectState aValue) = 0;

  // Totals (sum of quantities, areas in hundredths of a square millimetre,
  // lengths in tenths of a millimetre). Their setters exist for callers that set
  // them directly; the piece reports keep them current otherwise.
  virtual int32_t GetPieceCount() const = 0;
  virtual void SetPieceCount(int32_t aValue) = 0;
  virtual int64_t GetPieceField2D() const = 0;
  virtual void SetPieceField2D(int64_t aValue) = 0;
  virtual int64_t GetPieceLength1D() const = 0;
  virtual void SetPieceLength1D(int64_t aValue) = 0;
  virtual int32_t GetProcessedCount() const = 0;
  virtual void SetProcessedCount(int32_t aValue) = 0;
  virtual int64_t GetProcessedField2D() const = 0;
  virtual void SetProcessedField2D(int64_t aValue) = 0;
  virtual int64_t GetProcessedLength1D() const = 0;
  virtual void SetProcessedLength1D(int64_t aValue) = 0;
  virtual int32_t GetMaterialGroupCount() const = 0;
  virtual void SetMaterialGroupCount(int32_t aValue) = 0;

  // While loading, piece reports keep only the per-piece records current; the
  // loader clears the flag and calls UpdateStats.
  virtual bool GetLoading() const = 0;
  virtual void SetLoading(bool aValue) = 0;
  // The project's pieces are in the piece store and known to the project.
  virtual bool GetLoaded() const = 0;
  virtual void SetLoaded(bool aValue) = 0;

  // A new project with this one's title, description, priority, dates and state,
  // a new temporary id and empty totals.
  virtual IProjectPtr Clone() const = 0;
  // Copies title, description, priority, dates and state inside one update.
  virtual void Assign(const IProject& aOther) = 0;
  // Recomputes the totals from the current values of the known pieces, looked up
  // in aFormats by id, and fires one OnChange.
  virtual void UpdateStats(IFormats& aFormats) = 0;

  // Piece reports. FormatAdded of a piece the project already knows, and
  // FormatRemoved/FormatChanged of an unknown piece, raise and change nothing.
  virtual void FormatAdded(IFormat& aFormat) = 0;
  virtual void FormatRemoved(IFormat& aFormat) = 0;
  virtual void FormatChanged(IFormat& aFormat) = 0;
  virtual void FormatIdChanged(IFormat& aSender, int64_t aNewId, int64_t aOldId) = 0;

  // Adds to aDest the pieces of aSource that belong to this project: with
  // aScanAll by walking aSource, otherwise by looking up the known piece ids.
  virtual void GetFormats(IFormats& aDest, IFormats& aSource, bool aScanAll) = 0;
};

class IProjects : public IUpdatableEntityStore<IProject> {
 public:
  using IEntityStore<IProject>::IndexOf;

  virtual IProjectPtr CreateProject() = 0;
  // Add: a negative id is replaced by the store's next id; a non-negative id
  // already in the store raises "Project already exists!".
  // IndexOf(aId): unlike the other stores, an unknown id raises the not-found error.
  // A stored project with the same description and dates (2 points), preferring
  // one with the same title (1 more point); none when no project scores 2.
  virtual IProjectPtr FindDuplicate(const IProjectPtr& aProject, bool aRename) const = 0;
  virtual IProjectPtr FindByTitle(const std::string& aTitle) const = 0;
  virtual std::string FindUniqueName(const std::string& aTitle) const = 0;
  virtual bool CheckUniqueName(const std::string& aTitle, const IProjectPtr& aExcept) const = 0;
  virtual bool CheckUniqueName(const IProjectPtr& aProject, bool aFix) = 0;
  virtual void Load() = 0;
};

using IProjectsPtr = std::shared_ptr<IProjects>;

}  // namespace qv
