// A project that records the reports of its pieces, and small helpers for the
// domain tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uEntityBase.h"
#include "uIFormat.h"
#include "uIProject.h"
#include "uNotifyEvent.h"
#include "uQvSafeCall.h"

namespace qv::test {

// Stands in for a real project where a test only needs to see what the formats report to it. Each
// report is added as text to theReports in order of arrival, so a test can compare the whole
// sequence. Priority, target date and the loaded flag are really stored; the other setters discard
// their value and their getters give fixed answers.
class TRecordingProject final : public TEntityImpl<IProject> {
 public:
  TRecordingProject() : TEntityImpl(1) {}
  static std::shared_ptr<TRecordingProject> Create() { return std::make_shared<TRecordingProject>(); }

  std::vector<std::string> theReports;
  TProjectPriority thePriority = prpDefault;
  TDateTime theTargetDate = 0;
  bool theLoaded = false;

  std::string GetTitle() const override { return {}; }
  void SetTitle(const std::string&) override {}
  std::string GetDescription() const override { return {}; }
  void SetDescription(const std::string&) override {}
  TProjectPriority GetPriority() const override { return thePriority; }
  // Priority is the one property here that raises a change, and only when SetField reports true.
  void SetPriority(TProjectPriority aValue) override {
    if (SetField(thePriority, aValue)) Changed();
  }
  TDateTime GetCreateDate() const override { return 0; }
  void SetCreateDate(TDateTime) override {}
  TDateTime GetTargetDate() const override { return theTargetDate; }
  // Stored directly, so setting the date raises no change event.
  void SetTargetDate(TDateTime aValue) override { theTargetDate = aValue; }
  TProjectState GetState() const override { return prsNew; }
  void SetState(TProjectState) override {}
  int32_t GetPieceCount() const override { return 0; }
  void SetPieceCount(int32_t) override {}
  int64_t GetPieceField2D() const override { return 0; }
  void SetPieceField2D(int64_t) override {}
  int64_t GetPieceLength1D() const override { return 0; }
  void SetPieceLength1D(int64_t) override {}
  int32_t GetProcessedCount() const override { return 0; }
  void SetProcessedCount(int32_t) override {}
  int64_t GetProcessedField2D() const override { return 0; }
  void SetProcessedField2D(int64_t) override {}
  int64_t GetProcessedLength1D() const override { return 0; }
  void SetProcessedLength1D(int64_t) override {}
  int32_t GetMaterialGroupCount() const override { return 0; }
  void SetMaterialGroupCount(int32_t) override {}
  bool GetLoading() const override { return false; }
  void SetLoading(bool) override {}
  bool GetLoaded() const override { return theLoaded; }
  void SetLoaded(bool aValue) override { theLoaded = aValue; }
  // The clone is a new project with default values and no reports; nothing is carried over from
  // this one.
  IProjectPtr Clone() const override { return Create(); }
  void Assign(const IProject&) override {}
  void UpdateStats(IFormats&) override {}
  void FormatAdded(IFormat&) override { theReports.push_back("added"); }
  void FormatRemoved(IFormat&) override { theReports.push_back("removed"); }
  void FormatChanged(IFormat&) override { theReports.push_back("changed"); }
  // Writes the new id before the old one: a change from -1 to 7 is recorded as "id 7 -1".
  void FormatIdChanged(IFormat&, int64_t aNewId, int64_t aOldId) override {
    theReports.push_back("id " + std::to_string(aNewId) + " " + std::to_string(aOldId));
  }
  // Adds the formats whose project is this very object, compared by address, in source order. The
  // destination is not emptied first, and the flag has no effect.
  void GetFormats(IFormats& aDest, IFormats& aSource, bool) override {
    for (int32_t i = 0; i < aSource.GetCount(); ++i) {
      auto f = aSource.GetItem(i);
      if (f->GetProject().get() == this) aDest.Add(f);
    }
  }
};

// Counts the calls of an event.
inline std::shared_ptr<TNotifyEventHandler> Counter(const std::shared_ptr<INotifyEvent>& aEvent, int& aCount) {
  auto h = TNotifyEventHandler::CreatePlain([&aCount] { ++aCount; });
  aEvent->Add(h);
  return h;
}

// The real message of a failure that left an interface operation.
inline std::string FailureMessageOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const EOleSysError& e) {
    return e.InnerMessage();
  } catch (const vm::Exception& e) {
    return e.Message();
  }
  return "no failure";
}

}  // namespace qv::test
