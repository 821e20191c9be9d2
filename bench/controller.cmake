# Start-up of the program: from the end of the calibration read to the window on the screen, and
# the idle program's peak memory. `cmake --build <dir> --target bench_controller` prints the figures.
if(TARGET Quorvel AND TARGET x11_window)
  add_custom_target(bench_controller
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/controller_startup.sh ${CMAKE_BINARY_DIR}
    DEPENDS Quorvel varnel_sim x11_window
    USES_TERMINAL)
endif()
