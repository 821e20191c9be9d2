# Timing of the varnel tool's sweeps in the virtual instrument's log (`cmake --build <dir> --target
# bench_tool_sweep_timing` runs bench/tool_sweep_timing.sh and prints the figures).
if(TARGET varnel_cli)
  add_custom_target(bench_tool_sweep_timing
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tool_sweep_timing.sh ${CMAKE_BINARY_DIR}
    DEPENDS varnel_cli varnel_sim
    USES_TERMINAL)
endif()
