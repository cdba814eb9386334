// One input of each fuzz target of the JSON formats. The libFuzzer programs call
// these for every generated input; the unit tests call them for every file of the
// corpus, so the cases found once keep running in every build.
//
// Each returns normally for any input. A refused input is fine (the system's own
// exception, caught here); a crash, an escaping exception of another kind, or a
// broken promise (text written that does not read back) aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::fuzz {

// The document: parse; print in both escaping modes and parse again to the same
// text. The bytes are also taken as a string value and as a name: whatever they
// hold, what the printer writes is JSON that reads back.
void JsonDocumentOne(const uint8_t* aData, std::size_t aSize);

// The loaders: the bytes as an input file (the five stores) and as a settings
// document (profiles and internals, every scope), then the loaded stores cleared.
void LoadersOne(const uint8_t* aData, std::size_t aSize);

// The project file: the bytes as a file loaded into empty stores; a refused file
// leaves them empty, and whatever loads is saved and must load again to the same
// pieces, sheets, jobs, tasks and used sheets. Returns the result of the load.
int ProjectFileOne(const uint8_t* aData, std::size_t aSize);

// The records of the job list: the first byte picks the loader (job list, task
// record, waste, placed pieces, rectangles, cuts, page, used sheets), the rest is
// its record, read against a fixed set of pieces, sheets, materials, projects and
// bands with the ids 1 to 16. A record that loads goes through the calculations that
// follow a load and is written again; what was written must load again. Returns
// whether the record loaded.
bool RecordsOne(const uint8_t* aData, std::size_t aSize);

}  // namespace qv::fuzz
