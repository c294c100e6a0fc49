# Bad invocations of both programs: status 1, a message naming the problem, and no
# output file left looking like a result.
add_test(NAME badinput_invocations
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/badinput/bad_invocations.py
                 $<TARGET_FILE:tremora> $<TARGET_FILE:ondulis>)
set_tests_properties(badinput_invocations PROPERTIES TIMEOUT 600
                     ENVIRONMENT "TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")
