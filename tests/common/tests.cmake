# Helper programs of the common-library tests, and the checks of the SU
# writers by the independent reader.
set(common_helpers doc_helper affinity_helper su_panels)
foreach(helper ${common_helpers})
  add_executable(common_${helper} ${CMAKE_CURRENT_SOURCE_DIR}/common/helpers/${helper}.cpp)
  target_link_libraries(common_${helper} PRIVATE common)
  set_target_properties(common_${helper} PROPERTIES
    OUTPUT_NAME ${helper}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/common_helpers)
  add_dependencies(test_common common_${helper})
endforeach()
target_compile_definitions(test_common PRIVATE
  COMMON_HELPER_DIR="${CMAKE_CURRENT_BINARY_DIR}/common_helpers")

add_test(NAME common_su_writers
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/common/test_su_writers.py
          ${CMAKE_CURRENT_BINARY_DIR}/common_helpers/su_panels ${CMAKE_CURRENT_SOURCE_DIR}/tools)
set_tests_properties(common_su_writers PROPERTIES TIMEOUT 120)
