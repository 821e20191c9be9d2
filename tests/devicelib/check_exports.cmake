# Fails unless the library's dynamic symbol table defines exactly the six exported functions.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${table}")
list(TRANSFORM names STRIP)
list(SORT names)
set(expected VARNEL_Close VARNEL_Initialize VARNEL_ReadCalData VARNEL_SetAttenuator
    VARNEL_SetFreqAmplitude VARNEL_SetFrequency)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} defines the dynamic symbols\n  ${names}\nbut should define only\n  ${expected}")
endif()
