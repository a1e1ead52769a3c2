# With Ninja, at most one compile per logical core and per GiB of memory, and one link per
# 2 GiB, so that a build on a small machine does not run it out of memory or time-slice
# more compiles than it has cores; -j or CMAKE_BUILD_PARALLEL_LEVEL can only lower these.
# `cmake -P cmake/job_pools.cmake` prints the compiles, for a build with another generator
# to run as many (cmake --build -j).
cmake_host_system_information(RESULT ZERVANE_CORES QUERY NUMBER_OF_LOGICAL_CORES)
cmake_host_system_information(RESULT ZERVANE_MEMORY_MIB QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR ZERVANE_COMPILE_JOBS "${ZERVANE_MEMORY_MIB} / 1024")
math(EXPR ZERVANE_LINK_JOBS "${ZERVANE_MEMORY_MIB} / 2048")
foreach(jobs ZERVANE_COMPILE_JOBS ZERVANE_LINK_JOBS)
  if(${jobs} GREATER ZERVANE_CORES)
    set(${jobs} ${ZERVANE_CORES})
  elseif(${jobs} LESS 1)
    set(${jobs} 1)
  endif()
endforeach()
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${ZERVANE_COMPILE_JOBS})
  return()
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS zervane_compile=${ZERVANE_COMPILE_JOBS}
                                              zervane_link=${ZERVANE_LINK_JOBS})
set(CMAKE_JOB_POOL_COMPILE zervane_compile)
set(CMAKE_JOB_POOL_LINK zervane_link)
