# Sums the line columns of `llvm-cov report` by folder of src/ and prints a
# Markdown table: folder, lines, lines not reached, line coverage.
$1 ~ /(^|\/)src\// {
  path = $1
  sub(/^(.*\/)?src\//, "", path)
  folder = path
  sub(/\/[^\/]*$/, "", folder)
  lines[folder] += $8
  missed[folder] += $9
  total += $8
  totalMissed += $9
}
END {
  print "| folder | lines | not reached | line coverage |"
  print "|---|---:|---:|---:|"
  n = 0
  for (f in lines) names[++n] = f
  for (i = 2; i <= n; ++i)
    for (j = i; j > 1 && names[j - 1] > names[j]; --j) {
      t = names[j]; names[j] = names[j - 1]; names[j - 1] = t
    }
  for (i = 1; i <= n; ++i) {
    f = names[i]
    printf "| src/%s/ | %d | %d | %.2f%% |\n", f, lines[f], missed[f], \
      100 * (lines[f] - missed[f]) / lines[f]
  }
  printf "| all of src/ | %d | %d | %.2f%% |\n", total, totalMissed, \
    100 * (total - totalMissed) / total
}
