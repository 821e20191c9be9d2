# Sourced by the sweep timing benchmarks.
# summarise_lateness LABEL FILE: one line that names LABEL and gives the median, mean, 99th
# percentile (nearest rank) and maximum of FILE's values (microseconds, one a line) in ms.
summarise_lateness() {
  sort -n "$2" | awk -v label="$1" '{ v[NR] = $1; s += $1 }
    END {
      i99 = int(NR * 0.99 + 0.999999); if (i99 < 1) i99 = 1
      printf "%-23smedian %.3f ms, mean %.3f ms, p99 %.3f ms, max %.3f ms\n",
             label, v[int((NR + 1) / 2)] / 1000, s / NR / 1000, v[i99] / 1000, v[NR] / 1000
    }'
}
