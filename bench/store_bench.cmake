# Benchmark of filling and emptying the input stores (large piece lists on one material).
if(benchmark_FOUND)
  add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/StoreBench.cpp)
  target_link_libraries(store_bench PRIVATE QvFormats benchmark::benchmark)
endif()
