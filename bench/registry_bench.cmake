# Benchmark of reading a registry hive: many values of one key, and a deep key opened
# one level at a time.
if(benchmark_FOUND)
  add_executable(registry_bench ${CMAKE_CURRENT_LIST_DIR}/RegistryBench.cpp)
  target_link_libraries(registry_bench PRIVATE VmBase benchmark::benchmark)
endif()
