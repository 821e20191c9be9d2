# Benchmarks of the sweeps: the window's load of a large sweep list file (bench_sweep_list_window),
# and the timing of a running sweep in the virtual instrument's log (`cmake --build <dir> --target
# bench_sweep_timing` runs bench/sweep_timing.sh and prints the figures; bench_sweep_timing_served
# the same through varnel serve).
if(TARGET quorvel_window)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)  # its imported targets are seen per folder
  add_executable(bench_sweep_list_window ${CMAKE_CURRENT_LIST_DIR}/sweep_list_window.cpp)
  target_include_directories(bench_sweep_list_window PRIVATE ${PROJECT_SOURCE_DIR}/tests/controller)
  target_link_libraries(bench_sweep_list_window PRIVATE quorvel_window benchmark::benchmark)
endif()
if(TARGET Quorvel AND TARGET x11_window)
  add_custom_target(bench_sweep_timing
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/sweep_timing.sh ${CMAKE_BINARY_DIR}
    DEPENDS Quorvel varnel_sim x11_window
    USES_TERMINAL)
  # The same sweep through a `varnel serve` on a loopback port (Quorvel --connect).
  add_custom_target(bench_sweep_timing_served
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/sweep_timing.sh ${CMAKE_BINARY_DIR} 100 100 served
    DEPENDS Quorvel varnel_cli varnel_sim x11_window
    USES_TERMINAL)
endif()
