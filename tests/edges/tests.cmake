# Model edges through the tremora program, one CTest entry per group.
foreach(group TwoShots ShThroughPml EdgeMixThreads Topography)
  add_test(NAME edges_e2e_${group}
           COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/edges/test_tremora_edges.py ${group}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/edges)
  set_tests_properties(edges_e2e_${group} PROPERTIES TIMEOUT 900
    ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")
endforeach()
