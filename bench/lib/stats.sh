# shellcheck shell=bash
# Figures from a benchmark's samples, a file of lines "LABEL VALUE...", for
# the start-up benchmarks.  Sourced, not run.
#
#   median FILE LABEL COLUMN
#       The median of COLUMN (counted from 1, the label) over the lines of
#       LABEL; of an even number, the mean of the middle two, to 0.1.
#
#   ratio A B
#       A / B to two places.

median() {
  awk -v l="$2" -v c="$3" '$1 == l { print $c }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
