# Benchmarks of the device library: the pure per-call work (attenuator choice, frame encoding)
# and the paced link through the virtual instrument.
add_executable(bench_devicelib ${CMAKE_CURRENT_LIST_DIR}/devicelib_choice_and_frames.cpp)
target_link_libraries(bench_devicelib PRIVATE varnel_link benchmark::benchmark_main)

add_executable(bench_devicelib_link ${CMAKE_CURRENT_LIST_DIR}/devicelib_link_timing.cpp)
target_compile_definitions(bench_devicelib_link PRIVATE
  VARNEL_LIBRARY_PATH="$<TARGET_FILE:varnel>"
  VARNEL_SIM_PATH="$<TARGET_FILE:varnel_sim>")
target_link_libraries(bench_devicelib_link PRIVATE varnel_api benchmark::benchmark ${CMAKE_DL_LIBS})
add_dependencies(bench_devicelib_link varnel varnel_sim)

# The same calls over our libftdi1 backend and an FT232R-class chip emulated on a umockdev
# testbed (tests/ftdi_usb): run it as `umockdev-wrapper build/release/bin/bench_devicelib_link_usb`.
if(TARGET ftdi_usb_emulation)
  add_executable(bench_devicelib_link_usb ${CMAKE_CURRENT_LIST_DIR}/devicelib_link_timing.cpp)
  target_compile_definitions(bench_devicelib_link_usb PRIVATE
    VARNEL_EMULATED_USB
    VARNEL_LIBRARY_PATH="$<TARGET_FILE:varnel>"
    VARNEL_SIM_PATH="$<TARGET_FILE:varnel_sim>"
    VARNEL_FTDI_PATH="$<TARGET_FILE:varnel_ftdi>")
  target_link_libraries(bench_devicelib_link_usb PRIVATE
    varnel_api ftdi_usb_emulation benchmark::benchmark ${CMAKE_DL_LIBS})
  add_dependencies(bench_devicelib_link_usb varnel varnel_ftdi varnel_sim)
endif()
