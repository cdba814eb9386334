// The fuzz targets of the engine program's library: the folder names of the job
// store, the command line and the program's options. The libFuzzer programs
// (fuzz_job_folders, fuzz_command_line, fuzz_options) call these for every generated
// input; the unit tests call them for every file of fuzz/corpus/<target>.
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

// The bytes as the engine program's parameters (one a line; the first byte chooses the
// mode), read with its options: a parameter gives an option only as it is written (its
// whole name, or a name and a value that is no misspelt option), every option that gives
// none is refused once naming options of the table, the first parameter of an option is
// the one found with its value, and every parameter is accounted for exactly once by
// CheckParameters: an option read, a value taken, an error or a warning.
void OptionsOne(const uint8_t* aData, std::size_t aSize);

}  // namespace qa::fuzz
