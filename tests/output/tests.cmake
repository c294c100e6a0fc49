target_compile_definitions(test_output PRIVATE
  CHECK_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/output/check_recording.py")

add_test(NAME output_recording_e2e
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/output/test_recording_e2e.py
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/output)
set_tests_properties(output_recording_e2e PROPERTIES TIMEOUT 600
  ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")

# The result files through the program: dt words, checks before the modelling, failure
# messages, and no final name unless the run succeeded (kills, a failed file, two runs
# at once). One CTest entry per group so they run side by side.
foreach(group DtWord ChecksBeforeModelling FailureMessages ResultsOfARun)
  add_test(NAME output_files_${group}
           COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/output/test_output_files.py ${group}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/output)
  set_tests_properties(output_files_${group} PROPERTIES TIMEOUT 600
    ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")
endforeach()
