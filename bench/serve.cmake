# Benchmarks of `varnel serve` on loopback (`cmake --build <dir> --target bench_serve` runs
# bench/serve_timing.py): FREQ? round trip while a 100 ms sweep runs, and the sweep's timing in
# the virtual instrument's log, alone and with 16 clients querying, the level-step period of an
# amplitude list at the least dwell, and *TRG to its frame on the wire; `bench_serve_return` runs
# bench/serve_return.py: the time from the instrument's return to its last tone set again.
if(TARGET varnel_cli)
  find_program(DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_custom_target(bench_serve
    COMMAND ${DEBIAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/serve_timing.py ${CMAKE_BINARY_DIR}
    DEPENDS varnel_cli varnel_sim
    USES_TERMINAL)
  add_custom_target(bench_serve_return
    COMMAND ${DEBIAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/serve_return.py ${CMAKE_BINARY_DIR}
    DEPENDS varnel_cli varnel_sim
    USES_TERMINAL)
endif()
