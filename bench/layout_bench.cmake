# layout_bench: one sheet through the rectangles algorithm, result as JSON (run by hand).
add_executable(layout_bench ${CMAKE_CURRENT_LIST_DIR}/LayoutBench.cpp ${CMAKE_CURRENT_LIST_DIR}/LayoutBenchRun.cpp)
target_include_directories(layout_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(layout_bench PRIVATE QvOptimization)
