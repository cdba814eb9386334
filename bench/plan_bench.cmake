# plan_bench: one whole optimisation run over a bin packing instance (run by hand;
# bench/run_2bp.sh runs it over the 100 instances of the classes 1-10; its test runs a
# small instance end to end).
add_executable(plan_bench ${CMAKE_CURRENT_LIST_DIR}/PlanBench.cpp ${CMAKE_CURRENT_LIST_DIR}/PlanInstance.cpp)
target_include_directories(plan_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(plan_bench PRIVATE QvFormats QvOptimization)
if(TARGET QvLayoutChecker)
  target_link_libraries(plan_bench PRIVATE QvLayoutChecker)
  target_compile_definitions(plan_bench PRIVATE QV_HAVE_LAYOUT_CHECKER)
endif()
if(VM_BUILD_TESTS)
  add_test(NAME PlanBench.EndToEnd COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/plan_bench_test.sh $<TARGET_FILE:plan_bench>)
  # Its runs are bound by time: never beside the other tests that are (RESOURCE_LOCK).
  set_tests_properties(PlanBench.EndToEnd PROPERTIES COST 100 RESOURCE_LOCK timed-run)
endif()
