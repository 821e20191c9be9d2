# Benchmarks of the program's Qt-free core: loading a large sweep list file, the text conversions.
add_executable(bench_core ${CMAKE_CURRENT_LIST_DIR}/core_sweep_list.cpp)
target_link_libraries(bench_core PRIVATE quorvel_core benchmark::benchmark)
