# Python checks of ondulis: inputs written by the independent SU writer of tests/tools,
# results read back by the independent reader and compared with numpy models.
foreach(script physics synthesis outputs errors raytimes scale ampest layout mute_gain waits)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/focusing/test_${script}.py)
    add_test(NAME focusing_${script}
             COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/focusing/test_${script}.py $<TARGET_FILE:ondulis>)
    set_tests_properties(focusing_${script} PROPERTIES TIMEOUT 300
                         ENVIRONMENT "TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")
  endif()
endforeach()
