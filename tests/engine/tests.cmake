# End-to-end checks of the tremora program, one CTest entry per group so they
# run side by side.
foreach(group AnalyticGreensFunction Reciprocity ThreadCounts SplitRecords SinkingAndSurface
              FailuresAndEdgeRuns SelfDocumentation
              PlaneWavePositions)
  add_test(NAME engine_e2e_${group}
           COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/engine/test_tremora_e2e.py ${group}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/engine)
  set_tests_properties(engine_e2e_${group} PROPERTIES TIMEOUT 900
    ENVIRONMENT "TREMORA_BIN=$<TARGET_FILE:tremora>;TEST_TOOLS_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tools")
endforeach()
