# server_load_host: the job server with a stand-in job runner, for server_load.py
# (run by hand: python3 bench/server_load.py).
if(TARGET QaEngine)
  add_executable(server_load_host ${CMAKE_CURRENT_LIST_DIR}/ServerLoadHost.cpp)
  target_link_libraries(server_load_host PRIVATE QaEngine)
endif()
