# Benchmarks of sweeplib: loading a large sweep list file, the text conversions.
add_executable(bench_sweeplib ${CMAKE_CURRENT_LIST_DIR}/sweeplib_sweep_list.cpp)
target_link_libraries(bench_sweeplib PRIVATE sweeplib benchmark::benchmark)
