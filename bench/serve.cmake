# Benchmarks of `varnel serve` on loopback (`cmake --build <dir> --target bench_serve` runs
# bench/serve_timing.py): FREQ? round trip while a 100 ms sweep runs, and the sweep's timing in
# the virtual instrument's log, alone and with 16 clients querying, the level-step period of an
# amplitude list at the least dwell, and *TRG to its frame on the wire; `bench_serve_three` runs
# it with --three: a sweep's timing on one of three instruments in one server, alone and while
# another is unplugged over and over under clients of its own; `bench_serve_return` runs
# bench/serve_return.py: the time from the instrument's return to its last tone set again (the
# timed look, on the virtual instrument); `bench_serve_return_usb` the same heard from udev, with
# the instrument served alone and with a second one served beside it.
if(TARGET varnel_cli)
  find_program(DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_custom_target(bench_serve
    COMMAND ${DEBIAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/serve_timing.py ${CMAKE_BINARY_DIR}
    DEPENDS varnel_cli varnel_sim
    USES_TERMINAL)
  add_custom_target(bench_serve_three
    COMMAND ${DEBIAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/serve_timing.py --three ${CMAKE_BINARY_DIR}
    DEPENDS varnel_cli varnel_sim
    USES_TERMINAL)
  add_custom_target(bench_serve_return
    COMMAND ${DEBIAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/serve_return.py ${CMAKE_BINARY_DIR}
    DEPENDS varnel_cli varnel_sim
    USES_TERMINAL)
endif()

# The return on the emulated bus (tests/ftdi_usb), heard from udev: `bench_serve_return_usb` runs
# bench/serve_return_usb.cpp under the umockdev preload library.
if(TARGET ftdi_usb_emulation AND TARGET varnel_serve_process)
  add_executable(bench_serve_return_usb_program ${CMAKE_CURRENT_LIST_DIR}/serve_return_usb.cpp)
  target_link_libraries(bench_serve_return_usb_program PRIVATE
    ftdi_usb_emulation varnel_serve_process)
  add_dependencies(bench_serve_return_usb_program varnel_ftdi)
  add_custom_target(bench_serve_return_usb
    COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${UMOCKDEV_PRELOAD}
            $<TARGET_FILE:bench_serve_return_usb_program>
    USES_TERMINAL)
endif()
