// The work of layout_bench apart from its command line: one sheet, its pieces, the
// layout and its JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::bench {

struct TBenchPiece {
  int Line = 0;  // line of the pieces file
  int32_t Length = 0, Width = 0, Quantity = 0;
  bool Rotate = false;
};

struct TBenchJob {
  int32_t SheetLength = 0, SheetWidth = 0, Kerf = 0;
  int32_t North = 0, East = 0, South = 0, West = 0;
  int64_t Combinations = 0;  // 0: the profile's budget
  double Seconds = 0;        // 0: no time limit
  // The profile: "default" (a new profile's settings) or a built-in profile's name,
  // and the fields that override it (-1: the profile's own).
  std::string Profile = "default";
  int64_t FirstStepTries = -1, NextStepTries = -1, Levels = -1;
  int64_t MaxCutDepth = -1;  // the device's cut-depth limit; -1: none
  std::vector<TBenchPiece> Pieces;
};

struct TBenchPlaced {
  int Line = 0;
  int32_t X = 0, Y = 0, Length = 0, Width = 0;
  bool Rotated = false;
};

struct TBenchWaste {
  int32_t X = 0, Y = 0, Length = 0, Width = 0;
  bool Recyclable = false;
};

struct TBenchCut {
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

struct TBenchResult {
  std::vector<TBenchPlaced> Pieces;
  std::vector<TBenchWaste> Waste;
  std::vector<TBenchCut> Cuts;
  int64_t Unplaced = 0;
  double FillRatio = 0;
  int64_t Combinations = 0;
  double Seconds = 0;
  double FirstLayoutSeconds = -1;
};

// The names --profile accepts.
std::vector<std::string> ProfileNames();
// Raises an exception naming the choices when aJob.Profile is unknown.
TBenchResult RunBenchJob(const TBenchJob& aJob);
std::string ToJson(const TBenchJob& aJob, const TBenchResult& aResult);

}  // namespace qv::bench
