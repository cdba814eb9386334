# bar_bench: bars laid out one after another by a task over the linear algorithm,
# result as JSON (run by hand; its tests check the usage text and one small layout).
add_executable(bar_bench ${CMAKE_CURRENT_LIST_DIR}/BarBench.cpp)
target_link_libraries(bar_bench PRIVATE QvOptimization)
if(VM_BUILD_TESTS)
  add_test(NAME bar_bench.HelpPrintsUsageAndSucceeds
           COMMAND sh -c "out=$(\"$0\" --help 2>/dev/null) && printf '%s' \"$out\" | grep -q '^usage: bar_bench'"
                   $<TARGET_FILE:bar_bench>)
  # Two pieces on one bar of 10000 with kerf 30: at 0 and 4030, the rest from 7060.
  add_test(NAME bar_bench.TwoPiecesShareOneBar
           COMMAND sh -c "d=$(mktemp -d) && printf '4000,1\\n3000,1\\n' > \"$d/p.csv\" && out=$(\"$0\" --bar 10000 --kerf 30 \"$d/p.csv\" 2>/dev/null); rc=$?; rm -rf \"$d\"; [ $rc -eq 0 ] && printf '%s' \"$out\" | grep -q '\"barsUsed\": 1,' && printf '%s' \"$out\" | grep -q '\"x\": 4030, \"length\": 3000' && printf '%s' \"$out\" | grep -q '\"x\": 7060, \"length\": 2940'"
                   $<TARGET_FILE:bar_bench>)
endif()
