target_compile_definitions(test_output PRIVATE
  CHECK_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/output/check_recording.py")

add_test(NAME output_recording_e2e
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/output/test_recording_e2e.py
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/output)
set_tests_properties(output_recording_e2e PROPERTIES TIMEOUT 600
  ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")
