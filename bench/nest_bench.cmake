# nest_bench: free-form pieces on one sheet through the nesting library (run by hand);
# nest_check checks its layouts from outside the library, in its test as well.
if(TARGET quorvel-nesting-lib OR EXISTS ${CMAKE_SOURCE_DIR}/nesting/CMakeLists.txt)
  add_executable(nest_bench ${CMAKE_CURRENT_LIST_DIR}/NestBench.cpp)
  target_link_libraries(nest_bench PRIVATE VmPlatform)
  vm_use_nesting_library(nest_bench)
  find_path(NEST_CHECK_CLIPPER_INCLUDE_DIR polyclipping/clipper.hpp REQUIRED)
  find_library(NEST_CHECK_CLIPPER_LIBRARY polyclipping REQUIRED)
  add_executable(nest_check ${CMAKE_CURRENT_LIST_DIR}/NestCheck.cpp)
  target_include_directories(nest_check PRIVATE ${NEST_CHECK_CLIPPER_INCLUDE_DIR})
  target_link_libraries(nest_check PRIVATE VmPlatform ${NEST_CHECK_CLIPPER_LIBRARY})
  if(VM_BUILD_TESTS)
    add_test(NAME NestBench.EndToEnd
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/nest_bench_test.sh $<TARGET_FILE:nest_bench> $<TARGET_FILE:nest_check>)
    # Its run is stopped after a time: never beside the other tests bound by time.
    set_tests_properties(NestBench.EndToEnd PROPERTIES COST 100 RESOURCE_LOCK timed-run)
  endif()
endif()
