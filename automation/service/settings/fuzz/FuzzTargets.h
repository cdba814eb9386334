// The fuzz target of the service settings. The libFuzzer program
// (fuzz_service_settings) calls it for every generated input; the unit tests call it
// for every file of fuzz/corpus/service_settings.
//
// It returns normally for any input. A refused hive is fine; a crash, an escaping
// exception of another kind, or a broken promise aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qa::fuzz {

// The bytes as the machine hive. The settings load (or the hive is refused as
// damaged); what loaded is stored, and loads again to the same settings from the
// running version's key.
void ServiceSettingsOne(const uint8_t* aData, std::size_t aSize);

}  // namespace qa::fuzz
