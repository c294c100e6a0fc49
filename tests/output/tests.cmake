target_compile_definitions(test_output PRIVATE
  CHECK_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/output/check_recording.py")
