// The fuzz targets of the engine program's library: the folder names of the job
// store and the command line. The libFuzzer programs (fuzz_job_folders,
// fuzz_command_line) call these for every generated input; the unit tests call them
// for every file of fuzz/corpus/<target>.
//
// Each returns normally for any input; a crash, an escaping exception, or a broken
// promise aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qa::fuzz {

// The lines of the input as the entries of a job store (folders and, every other
// line, files). The store's highest job id is the largest number an entry is named
// with, the next job's folder is free, and the temporary files a killed server left
// in the job folders are removed, the jobs' own files kept.
void JobFoldersOne(const uint8_t* aData, std::size_t aSize);

// The bytes as a command line: its parameters quote back into a line that splits
// into them, a handed-over command line carries the same parameters and switches,
// and the process's parameters are the line's.
void CommandLineOne(const uint8_t* aData, std::size_t aSize);

}  // namespace qa::fuzz
