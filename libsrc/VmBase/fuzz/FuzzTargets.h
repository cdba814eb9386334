// The fuzz target of the base library: the registry hive. The libFuzzer program
// (fuzz_registry_hive) calls it for every generated input; the unit tests call it for
// every file of fuzz/corpus/registry_hive.
//
// It returns normally for any input. A refused hive is fine; a crash, an escaping
// exception of another kind, or a broken promise aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vm::fuzz {

// The bytes as the user's hive file. Every key and value is read through the
// registry object, with every typed read. A damaged hive is refused as a whole and
// never overwritten. A sound one takes a change, writes a file that loads, and
// reads as before apart from the change.
void RegistryHiveOne(const uint8_t* aData, std::size_t aSize);

}  // namespace vm::fuzz
