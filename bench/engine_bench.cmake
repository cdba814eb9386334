# Benchmark of the guillotine engine on fixed-seed one-sheet instances.
if(benchmark_FOUND)
  add_executable(engine_bench ${CMAKE_CURRENT_LIST_DIR}/EngineBench.cpp)
  target_link_libraries(engine_bench PRIVATE QvEngine benchmark::benchmark)
endif()
