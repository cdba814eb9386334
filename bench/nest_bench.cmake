# nest_bench: free-form pieces on one sheet through the nesting library (run by hand).
if(TARGET quorvel-nesting-lib OR EXISTS ${CMAKE_SOURCE_DIR}/nesting/CMakeLists.txt)
  add_executable(nest_bench ${CMAKE_CURRENT_LIST_DIR}/NestBench.cpp)
  target_link_libraries(nest_bench PRIVATE VmPlatform)
  vm_use_nesting_library(nest_bench)
endif()
