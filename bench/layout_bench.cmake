# layout_bench: one sheet through the rectangles algorithm, result as JSON (run by hand;
# its tests check the options and a run end to end).
add_executable(layout_bench ${CMAKE_CURRENT_LIST_DIR}/LayoutBench.cpp ${CMAKE_CURRENT_LIST_DIR}/LayoutBenchRun.cpp)
target_include_directories(layout_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(layout_bench PRIVATE QvOptimization)
if(VM_BUILD_TESTS)
  add_test(NAME layout_bench.HelpPrintsUsageAndSucceeds
           COMMAND sh -c "out=$(\"$0\" --help 2>/dev/null) && printf '%s' \"$out\" | grep -q '^usage: layout_bench'"
                   $<TARGET_FILE:layout_bench>)
  add_test(NAME layout_bench.EndToEnd
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/layout_bench_test.sh $<TARGET_FILE:layout_bench>)
  # The longest test of the run: started first, so it never runs alone at the end. Its
  # 100,000 pieces take a few hundred MB: never beside the other tests that do.
  set_tests_properties(layout_bench.EndToEnd PROPERTIES COST 1000 RESOURCE_LOCK peak-memory)
  if(VM_TSAN)
    # The 100,000-piece case records more stack frames than ThreadSanitizer keeps.
    set_tests_properties(layout_bench.EndToEnd PROPERTIES ENVIRONMENT "LAYOUT_BENCH_TSAN=1")
  endif()
endif()
