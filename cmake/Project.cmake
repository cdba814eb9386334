# Shared build rules: warnings, sanitizers, and the one-target-per-folder helpers.

add_compile_options(-Wall -Wextra)
if(VM_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
if(VM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VM_FUZZ)
  # Every library carries the fuzzer's coverage counters and the sanitizers; only the
  # fuzz programs link libFuzzer's main.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VM_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VM_TSAN)
  if(VM_SANITIZE)
    message(FATAL_ERROR "VM_TSAN and VM_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Unity build: the files of a target are compiled in batches, so the headers that every
# file includes (the domain model, the standard library, GoogleTest) are parsed and their
# templates instantiated once per batch instead of once per file. A file's helpers in an
# anonymous namespace share the batch with other files' helpers: give them distinct
# names. A file that must be compiled alone sets SKIP_UNITY_BUILD_INCLUSION.
if(VM_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VM_UNITY_BATCH_SIZE})
  # A batch includes its files as headers, so GCC would take a test's fixture in an
  # anonymous namespace for a header type with an internal base.
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

# Link with lld when it is installed: the test programs link in a fraction of the time.
option(VM_USE_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)
if(VM_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VM_HAVE_LLD)
  if(VM_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Version constants generated from the project version.
configure_file(${CMAKE_SOURCE_DIR}/cmake/VmVersion.h.in ${CMAKE_BINARY_DIR}/generated/VmVersion.h @ONLY)

# vm_add_library(NAME [DEPS dep...])
# Builds every *.cpp of the calling folder (not its tests/) into a static library.
# The folder itself is the public include directory, so units are included by name.
function(vm_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    # A folder that holds no code yet still gives its dependents the include path.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# vm_add_tests(NAME [DEPS dep...])
# Builds every tests/*.cpp of the calling folder into one GoogleTest program NAME_tests.
function(vm_add_tests name)
  if(NOT VM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests
    PROPERTIES ENVIRONMENT "VM_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data;VM_CPU_BENCHMARK_MS=300"
    DISCOVERY_TIMEOUT 60)
endfunction()

# vm_copy_beside(TARGET LIBRARY FILE_NAME)
# Keeps a copy of the shared LIBRARY (its file is FILE_NAME) in the folder of the
# program TARGET, refreshed whenever the library is rebuilt. Programs that open a
# library from their own folder (the nesting library) get it this way. Call it in the
# folder that defines TARGET; LIBRARY may be defined later.
function(vm_copy_beside target library file_name)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Programs that share a folder share one copy (one rule per output file).
  string(MAKE_C_IDENTIFIER "vm_copy_${dir}/${file_name}" key)
  get_property(copier GLOBAL PROPERTY ${key})
  if(NOT copier)
    set(copier ${target}_${library})
    add_custom_command(OUTPUT ${dir}/${file_name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${library}> ${dir}/${file_name}
      DEPENDS ${library} VERBATIM)
    add_custom_target(${copier} ALL DEPENDS ${dir}/${file_name})
    set_property(GLOBAL PROPERTY ${key} ${copier})
  endif()
  add_dependencies(${target} ${copier})
endfunction()

# vm_use_nesting_library(TARGET): the nesting library beside the program TARGET.
function(vm_use_nesting_library target)
  if(EXISTS ${CMAKE_SOURCE_DIR}/nesting/CMakeLists.txt)
    vm_copy_beside(${target} quorvel-nesting-lib quorvel-nesting-lib.so)
  endif()
endfunction()

# vm_add_fuzz_targets(LIBRARY NAMESPACE NAME:Function...)
# The fuzz targets of a folder. fuzz/FuzzTargets.h declares, in NAMESPACE, one
# function per target (Function(const uint8_t*, size_t), defined in fuzz/FuzzTargets.cpp)
# that returns for every input and aborts on a broken promise. The folder's tests
# (LIBRARY_tests) run every file of fuzz/corpus/NAME through it (VM_FUZZ_CORPUS_DIR);
# with VM_FUZZ each becomes a libFuzzer program fuzz_NAME.
function(vm_add_fuzz_targets library namespace)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  if(TARGET ${library}_tests)
    target_sources(${library}_tests PRIVATE ${dir}/FuzzTargets.cpp)
    target_include_directories(${library}_tests PRIVATE ${dir})
    target_compile_definitions(${library}_tests PRIVATE VM_FUZZ_CORPUS_DIR="${dir}/corpus")
  endif()
  if(NOT VM_FUZZ)
    return()
  endif()
  foreach(pair ${ARGN})
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 name)
    list(GET parts 1 function)
    add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/cmake/FuzzMain.cpp ${dir}/FuzzTargets.cpp)
    set_target_properties(fuzz_${name} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(fuzz_${name} PRIVATE ${dir})
    target_compile_definitions(fuzz_${name} PRIVATE VM_FUZZ_ONE=${namespace}::${function})
    target_link_libraries(fuzz_${name} PRIVATE ${library})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
