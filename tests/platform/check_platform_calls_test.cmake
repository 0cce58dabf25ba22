# Runs the build's platform-call check (cmake/CheckPlatformCalls.cmake) on two fixture archives:
# the one that asks the host through std::filesystem must fail, naming every call; the one that
# only works on path text must pass.
# Run as: cmake -DNM=<nm> -DCHECK=<script> -DHOST_CALLS=<archive> -DPATH_TEXT=<archive>
#               -DWORK=<folder> -P check_platform_calls_test.cmake
file(MAKE_DIRECTORY ${WORK})

execute_process(
  COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DLIBRARY=${HOST_CALLS} -DSTAMP=${WORK}/host_calls.stamp
          -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a library that calls the host through std::filesystem")
endif()
foreach(call directory_iterator status file_size current_path weakly_canonical canonical
             absolute create_directory remove rename)
  if(NOT err MATCHES "host_calls\\.cpp\\.o\\]? calls [^\n]*filesystem::([^\n]*::)?${call}(\\[abi:cxx11\\])?[(]")
    message(FATAL_ERROR "the check did not name std::filesystem::${call}:\n${err}")
  endif()
endforeach()
if(EXISTS ${WORK}/host_calls.stamp)
  message(FATAL_ERROR "the check marked a refused library as checked")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DLIBRARY=${PATH_TEXT} -DSTAMP=${WORK}/path_text.stamp
          -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check refused a library that only works on path text:\n${err}")
endif()
