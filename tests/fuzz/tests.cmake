# The fuzz targets themselves build only with clang (tests/fuzz/build.sh); here their
# kept inputs are replayed through the same target code in the normal build.
target_sources(test_fuzz PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets/fuzz_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets/fuzz_params.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets/fuzz_su_probes.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets/fuzz_gathers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets/fuzz_rcv_txt.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets/fuzz_setup_args.cpp)
target_include_directories(test_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/targets)
target_compile_definitions(test_fuzz PRIVATE FUZZ_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz")
