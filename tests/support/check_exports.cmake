# Fails unless the shared object LIBRARY's dynamic symbol table defines exactly the names in
# EXPECTED (separated by commas).
#   cmake -DNM=<nm> -DLIBRARY=<lib.so> -DEXPECTED=<name,name,...> -P check_exports.cmake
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
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} defines the dynamic symbols\n  ${exported}\n"
                      "but should define exactly\n  ${expected}")
endif()
