# The example pipeline at CI size: tremora's data through ondulis against the
# Green's function tremora models from the focal point.
add_test(NAME e2e_pipeline
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_pipeline.py
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e_pipeline PROPERTIES TIMEOUT 900
  ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;ONDULIS_BIN=$<TARGET_FILE:ondulis>;LAYERED_MODEL_BIN=$<TARGET_FILE:layered_model>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")

# Both programs' self-documentation against the programs: every documented default
# against the settings a run reports, and the help words with and without a terminal.
add_test(NAME e2e_selfdoc
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_selfdoc.py
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e_selfdoc PROPERTIES TIMEOUT 300
  ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;ONDULIS_BIN=$<TARGET_FILE:ondulis>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")

# Every command of README.md, run on the example job's outputs as a newcomer would.
add_test(NAME e2e_readme
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_readme.py
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e_readme PROPERTIES TIMEOUT 900
  ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;ONDULIS_BIN=$<TARGET_FILE:ondulis>;LAYERED_MODEL_BIN=$<TARGET_FILE:layered_model>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools;README_BUILD_DIR=${CMAKE_BINARY_DIR}")
