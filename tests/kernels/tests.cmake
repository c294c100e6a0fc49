# End-to-end runs of the elastic, visco, SH and scheme -1 kernels through tremora.
foreach(group ThreadCounts SchemeMinusOne PAndSSources)
  add_test(NAME kernels_e2e_${group}
           COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/kernels/test_kernels_e2e.py ${group}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/kernels)
  set_tests_properties(kernels_e2e_${group} PROPERTIES TIMEOUT 900
    ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")
endforeach()
