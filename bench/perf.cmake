# The cross-program benchmark compares ondulis' synthesis with OpenBLAS cgemm; OpenBLAS is
# linked to that benchmark alone and never to the programs or their libraries.
if(TARGET ondulis_blas_bench)
  find_path(TREMORA_OPENBLAS_INCLUDE cblas.h
            PATHS /usr/include/x86_64-linux-gnu/openblas-pthread /usr/include/openblas
            NO_DEFAULT_PATH)
  find_library(TREMORA_OPENBLAS NAMES openblas
               PATHS /usr/lib/x86_64-linux-gnu/openblas-pthread NO_DEFAULT_PATH)
  if(NOT TREMORA_OPENBLAS_INCLUDE OR NOT TREMORA_OPENBLAS)
    find_path(TREMORA_OPENBLAS_INCLUDE cblas.h)
    find_library(TREMORA_OPENBLAS NAMES openblas)
  endif()
  if(TREMORA_OPENBLAS_INCLUDE AND TREMORA_OPENBLAS)
    target_include_directories(ondulis_blas_bench PRIVATE ${TREMORA_OPENBLAS_INCLUDE})
    target_link_libraries(ondulis_blas_bench PRIVATE ${TREMORA_OPENBLAS})
    message(STATUS "ondulis_blas_bench: comparing with OpenBLAS (${TREMORA_OPENBLAS})")
  else()
    # Without the reference the benchmark cannot be built; leave it out rather than fail
    # the whole benchmark build.
    set_target_properties(ondulis_blas_bench PROPERTIES EXCLUDE_FROM_ALL ON)
    message(STATUS "ondulis_blas_bench: OpenBLAS (libopenblas-dev) not found, benchmark left out")
  endif()
endif()
