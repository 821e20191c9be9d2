# Fails unless the program PROGRAM names the shared object SONAME among the libraries it needs
# (readelf -d) and imports from it exactly the names in EXPECTED (separated by commas): of its
# undefined dynamic symbols (nm -D --undefined-only), those that begin with PREFIX.
#   cmake -DREADELF=<readelf> -DNM=<nm> -DPROGRAM=<file> -DSONAME=<lib.so.N> -DPREFIX=<prefix>
#         -DEXPECTED=<name,name,...> -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)  # for IN_LIST
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed_lines "${dynamic}")
set(needed)
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE "^.*\\[(.*)\\]$" "\\1" name "${line}")
  list(APPEND needed ${name})
endforeach()
if(NOT SONAME IN_LIST needed)
  message(FATAL_ERROR "${PROGRAM} does not need ${SONAME}; it needs\n  ${needed}")
endif()

execute_process(COMMAND ${NM} -D --undefined-only ${PROGRAM} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(imported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(name MATCHES "^${PREFIX}")
    list(APPEND imported ${name})
  endif()
endforeach()
list(SORT imported)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(NOT imported STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} imports\n  ${imported}\nbut should import exactly\n  ${expected}")
endif()
