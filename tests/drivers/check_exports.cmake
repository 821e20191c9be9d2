# Fails unless the driver library LIBRARY exports exactly the nine D2XX functions.
#   cmake -DNM=<nm> -DLIBRARY=<lib.so> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected FT_Close FT_CreateDeviceInfoList FT_GetDeviceInfoDetail FT_Open FT_Read
    FT_SetBaudRate FT_SetLatencyTimer FT_SetTimeouts FT_Write)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports: ${exported}\nexpected exactly: ${expected}")
endif()
