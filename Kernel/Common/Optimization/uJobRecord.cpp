// The job record and the job list of the project file.
#include "uFileSSISections.h"
#include "uJob.h"
#include "uJobs.h"
#include "uVmBinaryStream.h"

namespace qv {

// Load reads these fields in the same order, so a change here needs a new version and a matching
// branch there. On false the stream already holds the header and the tasks written before the
// failing one.
bool TJob::Save(vm::TVmBinaryStream& aStream) {
  aStream.WriteWord(kRecordVersion);
  theTryConfig->Save(aStream.Stream());
  // Stays 0 when no task is active, so the file cannot tell that case from an active first task.
  int32_t active = 0;
  for (int32_t i = 0; i < TaskCount(); ++i)
    if (Task(i) == theActiveTask) active = i;
  aStream.WriteInteger(active);
  aStream.WriteInteger(TaskCount());
  for (int32_t i = 0; i < TaskCount(); ++i)
    if (!Task(i)->Save(aStream)) return false;
  return true;
}

bool TJob::Load(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<IProject>& aProjectMap,
                const TFileIdMap<IMaterial>& aMaterialMap, const TFileIdMap<IBand>& aBandMap,
                const IProjectPtr& aDefProject) {
  const uint16_t v = aStream.ReadWord();
  // Versions 13 to 19 are refused like those newer than kRecordVersion.
  if (!((v >= 6 && v <= 12) || (v >= 20 && v <= kRecordVersion))) throw EFileSSIError("Wrong module version!");
  if (!theTryConfig->Load(aStream.Stream())) return false;
  // Records up to version 12 hold a single task, with neither an active index nor a count before
  // it.
  if (v <= 12) {
    CreateTask(0, aStream, aSheetMap, aFormatMap);
    return true;
  }
  const int32_t active = aStream.ReadInteger();
  const int32_t count = aStream.ReadInteger();
  // The count comes from the stream, so it is checked before it drives the loop.
  TFileSSISections::CheckCount(aStream, count, 2);
  // Keeps the tasks by their place in the file, which is what the active index refers to.
  std::vector<TTask*> read;
  for (int32_t i = 0; i < count; ++i)
    read.push_back(CreateTask(aStream, aSheetMap, aFormatMap, aProjectMap, aMaterialMap, aBandMap, aDefProject));
  // An index out of range, or one whose task came back null, leaves the active task as the
  // creation of the tasks left it.
  if (active >= 0 && active < count && read[static_cast<size_t>(active)])
    SetActiveTask(read[static_cast<size_t>(active)]);
  return true;
}

// The count goes before the active index here, the other way round than in TJob::Save; ReadJobs
// relies on that order.
bool TJobs::Save(vm::TVmBinaryStream& aStream) {
  aStream.WriteWord(kListVersion);
  aStream.WriteInteger(Count());
  int32_t active = 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (Job(i) == theActiveJob) active = i;
  aStream.WriteInteger(active);
  for (int32_t i = 0; i < Count(); ++i)
    if (!Job(i)->Save(aStream)) return false;
  return true;
}

std::vector<std::unique_ptr<TJob>> TJobs::ReadJobs(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                                                   const TFileIdMap<IFormat>& aFormatMap,
                                                   const TFileIdMap<IProject>& aProjectMap,
                                                   const TFileIdMap<IMaterial>& aMaterialMap,
                                                   const TFileIdMap<IBand>& aBandMap, const IProjectPtr& aDefProject,
                                                   int32_t& aActiveIndex) {
  const uint16_t v = aStream.ReadWord();
  if (!((v >= 6 && v <= 12) || (v >= 20 && v <= kListVersion))) throw EFileSSIError("Wrong module version!");
  const int32_t count = aStream.ReadInteger();
  // Handed on as read; Replace does the range check.
  aActiveIndex = aStream.ReadInteger();
  TFileSSISections::CheckCount(aStream, count, 4);
  std::vector<std::unique_ptr<TJob>> jobs;
  for (int32_t i = 0; i < count; ++i) {
    auto job = std::make_unique<TJob>(nullptr);
    // Either way of failing, false or an exception, leaves by a throw, and the jobs read so far
    // are freed with the vector.
    if (!job->Load(aStream, aSheetMap, aFormatMap, aProjectMap, aMaterialMap, aBandMap, aDefProject))
      throw EFileSSIError("Failed to load job!");
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void TJobs::Replace(std::vector<std::unique_ptr<TJob>> aJobs, int32_t aActiveIndex) {
  Clear();
  std::vector<TJob*> added;
  // AddJob makes the first job active because the list is empty, so an index out of range ends
  // with that job active.
  for (auto& job : aJobs) added.push_back(AddJob(std::move(job)));
  if (aActiveIndex >= 0 && aActiveIndex < static_cast<int32_t>(added.size()))
    SetActiveJob(added[static_cast<size_t>(aActiveIndex)]);
}

void TJobs::Load(vm::TVmBinaryStream& aStream, const TFileIdMap<ISheet>& aSheetMap,
                 const TFileIdMap<IFormat>& aFormatMap, const TFileIdMap<IProject>& aProjectMap,
                 const TFileIdMap<IMaterial>& aMaterialMap, const TFileIdMap<IBand>& aBandMap,
                 const IProjectPtr& aDefProject) {
  int32_t active = 0;
  // The whole list is read before Replace clears the present one, so a record that fails to load
  // leaves the existing jobs untouched.
  auto jobs = ReadJobs(aStream, aSheetMap, aFormatMap, aProjectMap, aMaterialMap, aBandMap, aDefProject, active);
  Replace(std::move(jobs), active);
}

}  // namespace qv
