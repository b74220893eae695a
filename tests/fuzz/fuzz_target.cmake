# vx_fuzz_target(NAME SOURCES src... LIBS lib... CORPUS dir... [DICT file] [LINK_OPTIONS opt...])
#
# One fuzz target and its corpus replay. Every build gets replay_NAME (the
# target's LLVMFuzzerTestOneInput over every file of the corpus
# directories) as the CTest test fuzz_replay_NAME. A VX_FUZZ build with
# clang also gets the libFuzzer program fuzz/fuzz_NAME in the build tree,
# part of the fuzz_all target, with fuzz/NAME.corpus listing its corpus
# directories for scripts/fuzz.sh, and its dictionary as fuzz/NAME.dict.
add_library(vx_fuzz_support STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp)
target_include_directories(vx_fuzz_support PUBLIC ${VX_SOURCE_DIR})
set(VX_FUZZ_PROGRAMS OFF)
if(VX_FUZZ)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(VX_FUZZ_PROGRAMS ON)
    add_custom_target(fuzz_all)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  else()
    message(WARNING "VX_FUZZ needs clang; no fuzz programs are built")
  endif()
endif()

function(vx_fuzz_target name)
  cmake_parse_arguments(F "" "DICT" "SOURCES;LIBS;CORPUS;LINK_OPTIONS" ${ARGN})
  add_executable(replay_${name} ${F_SOURCES} ${VX_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(replay_${name} PRIVATE vx_fuzz_support ${F_LIBS})
  target_compile_definitions(replay_${name} PRIVATE VX_SOURCE_DIR="${VX_SOURCE_DIR}")
  target_link_options(replay_${name} PRIVATE ${F_LINK_OPTIONS})
  add_test(NAME fuzz_replay_${name} COMMAND replay_${name} ${F_CORPUS})
  set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300)
  if(VX_FUZZ_PROGRAMS)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE vx_fuzz_support ${F_LIBS})
    target_compile_definitions(fuzz_${name} PRIVATE VX_SOURCE_DIR="${VX_SOURCE_DIR}")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer ${F_LINK_OPTIONS})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_all fuzz_${name})
    string(REPLACE ";" "\n" dirs "${F_CORPUS}")
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus "${dirs}\n")
    if(F_DICT)
      configure_file(${F_DICT} ${CMAKE_BINARY_DIR}/fuzz/${name}.dict COPYONLY)
    endif()
  endif()
endfunction()
