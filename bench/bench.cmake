# Link settings of particular benchmarks; every benchmark already links the project's
# libraries and Google Benchmark (bench/CMakeLists.txt).

# fft_bench compares with FFTW (single precision, and its OpenMP threads when present).
# FFTW is a reference for this benchmark only and is never linked into the programs.
if(TARGET fft_bench)
  find_path(TREMORA_FFTW_INCLUDE fftw3.h)
  find_library(TREMORA_FFTW3F fftw3f)
  find_library(TREMORA_FFTW3F_OMP fftw3f_omp)
  if(TREMORA_FFTW_INCLUDE AND TREMORA_FFTW3F)
    target_include_directories(fft_bench PRIVATE ${TREMORA_FFTW_INCLUDE})
    target_compile_definitions(fft_bench PRIVATE TREMORA_HAVE_FFTW)
    if(TREMORA_FFTW3F_OMP)
      target_compile_definitions(fft_bench PRIVATE TREMORA_HAVE_FFTW_OMP)
      target_link_libraries(fft_bench PRIVATE ${TREMORA_FFTW3F_OMP})
    endif()
    target_link_libraries(fft_bench PRIVATE ${TREMORA_FFTW3F})
    message(STATUS "fft_bench: comparing with FFTW (${TREMORA_FFTW3F})")
  else()
    message(STATUS "fft_bench: FFTW not found, running without the reference")
  endif()
endif()
