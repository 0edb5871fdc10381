# From `llvm-cov show` output: every source line with an execution count of
# zero, as path:line: text.
/^\/.*:$/ { file = substr($0, 1, length($0) - 1); next }
{
  n = split($0, part, "|")
  if (n < 3) next
  line = part[1]; count = part[2]
  gsub(/ /, "", line); gsub(/ /, "", count)
  if (count == "0" && line ~ /^[0-9]+$/) {
    text = $0
    sub(/^[^|]*\|[^|]*\|/, "", text)
    print file ":" line ":" text
  }
}
