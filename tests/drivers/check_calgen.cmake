# Regenerates the calibration image with varnel_calgen and fails unless the bytes and the C++
# initialiser are the ones checked in under drivers/sim/.
#   cmake -DCALGEN=<tool> -DSOURCE_DIR=<drivers/sim> -DWORK_DIR=<scratch> -P check_calgen.cmake
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CALGEN} ${WORK_DIR}/calibration_image.bin ${WORK_DIR}/calibration_image.inc
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "varnel_calgen failed: ${result}")
endif()
foreach(name calibration_image.bin calibration_image.inc)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${name} ${SOURCE_DIR}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${SOURCE_DIR}/${name} is not what varnel_calgen generates now; "
                        "regenerate it: varnel_calgen calibration_image.bin calibration_image.inc")
  endif()
endforeach()
