#!/bin/sh
# The print path through cupsfilter: the PPDs pass cupstestppd; a PDF with
# two photographs and a grey ramp, rasterised by gstoraster and matched by
# rastertotarvel as each PPD wires it (pdftotarvel joining gstoraster,
# rastertotarvel and rastertopwg), must equal the same rasterised pages
# matched directly through the library, for the default job, one with tone
# options and jobs in a precise world (with and without black point
# compensation), whose pages differ from the default job's; the filter run
# by itself on the same raster writes the same bytes on one thread and on
# seven, and says no PAGE: of its own. 16-bit raster (device RGB, Adobe RGB
# and grey) prints as the library's 16-bit result, passed on by rastertopwg
# as 16-bit PWG raster. Deep colour prints a wide-gamut PDF (Adobe
# RGB greens outside sRGB) as the library's 16-bit result from the PDF's
# Adobe RGB values, and its greens differ from the default (sRGB) job's.
#
#   cupsfilter_test.sh FILTER CHECK PROFILES PPDDIR WORK PHOTO...
# (printed_lab and wide_gamut_pdf beside CHECK)
#
# TARVEL_TEST_RESOLUTION (such as 150dpi) prints every job at that PPD
# resolution instead of the default 300 dpi: sanitizer builds, whose
# library matches the pages many times slower, check the same on a quarter
# of the pixels.
set -eu
filter=$1 check=$2 profiles=$3 ppddir=$4 work=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../cups_env.sh"
limit="timeout 300"
resolution=${TARVEL_TEST_RESOLUTION:+-o Resolution=$TARVEL_TEST_RESOLUTION}
# Borderless: rastertopwg gives a page with margins back its whole sheet
# (white around the rasterised area), which the page checks do not undo.
resolution="-o PageSize=A4.Fullbleed $resolution"
srgb=/usr/share/color/icc/sRGB.icc
adobe=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
tools=$(dirname "$check")

cups_env_make "$work/env" "$filter" "$profiles"
conf=$work/env/cups-files.conf
"$here/make_test_pdf.sh" "$work/doc.pdf" "$@"
pages=$(($# + 1))
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# differ MODEL JOB1 JOB2: the two jobs' outputs must not be the same.
differ() {
  if cmp -s "$work/$1-$2.out" "$work/$1-$3.out"; then
    fail "$1: the $2 and $3 jobs print the same pages"
  fi
}

# The wide-gamut PDF, and the reference: Ghostscript rendering it into
# Adobe RGB at 16 bits, 4 x 6 in at 150 dpi, which must hold the PDF's own
# Adobe RGB values.
"$tools/wide_gamut_pdf" "$work/wide.pdf" "$work/wide.ras" "$adobe" ||
  fail "Ghostscript's 16-bit Adobe RGB raster does not hold the PDF's values"

for model in rgb cmyk; do
  ppd=$ppddir/tarvel-photo-$model.ppd
  # CUPS's own check of the PPD (the filter and profiles are not installed
  # where it looks for them).
  cupstestppd -W filters -W profiles "$ppd" > "$work/$model-testppd.log" ||
    { fail "$model: cupstestppd"; cat "$work/$model-testppd.log"; }
  # The rasteriser's pages, as they reach the filter.
  # shellcheck disable=SC2086
  $limit cupsfilter -e -c "$conf" -p "$ppd" -m application/vnd.cups-raster $resolution \
    "$work/doc.pdf" > "$work/$model.ras" 2> "$work/$model-ref.log" ||
    { fail "$model: cupsfilter to raster"; continue; }

  # Case: name, cupsfilter options, the world's arguments for the check.
  # Brightness 10 lightens: exponent 90 on every source channel; density 10
  # darkens: exponent 110 on the printer side's values, which are light for
  # both printers (the library's four-channel values are complements of ink).
  # --flags: 0 the specified world, 1 a precise world (the PPDs' default), 3
  # one with black point compensation.
  for c in default tones specified precise-bpc; do
    case $c in
      default) opts="" args="--flags 1" ;;
      tones)
        opts="-o TarvelBrightness=10 -o TarvelDensity=10 -o TarvelIntent=Relative"
        args="--flags 1 --intent 1 --in-curves 90,100,100,100,100 --out-curves 110,100,100,100,100" ;;
      specified) opts="-o TarvelPrecise=False" args="--flags 0" ;;
      precise-bpc)
        opts="-o TarvelPrecise=True -o TarvelBPC=True -o TarvelIntent=Relative"
        args="--intent 1 --flags 3" ;;
    esac
    # shellcheck disable=SC2086
    $limit cupsfilter -e -c "$conf" -p "$ppd" -m printer/tarvel $resolution $opts \
      "$work/doc.pdf" > "$work/$model-$c.out" 2> "$work/$model-$c.log" ||
      { fail "$model $c: cupsfilter"; cat "$work/$model-$c.log"; continue; }
    grep -q 'PID [0-9]* (rastertotarvel) exited with no errors' \
      "$work/$model-$c.log" || fail "$model $c: rastertotarvel did not run"
    grep -q 'pdftotarvel (PID [0-9]*) exited with no errors' \
      "$work/$model-$c.log" || fail "$model $c: pdftotarvel did not run"
    # shellcheck disable=SC2086
    if result=$("$check" $args "$srgb" "$profiles/$model-printer.icc" \
        "$work/$model.ras" "$work/$model-$c.out"); then
      [ "$result" = "$pages pages compared" ] ||
        fail "$model $c: $result, expected $pages"
    else
      fail "$model $c: the printer's pages differ from the library's"
    fi
  done
  # The options act: the specified world prints other pages than the
  # precise one, and black point compensation changes the precise world's.
  differ "$model" default specified
  differ "$model" default precise-bpc

  # Adobe RGB raster (Ghostscript rendering into its Adobe RGB profile) is
  # matched from Adobe RGB.
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=cups -r150 -dcupsColorSpace=20 \
    -dcupsBitsPerColor=8 -dcupsColorOrder=0 -sOutputICCProfile=a98.icc \
    -sOutputFile="$work/adobe.ras" "$work/doc.pdf" > /dev/null 2>&1 ||
    fail "gs: Adobe RGB raster"
  $limit cupsfilter -e -c "$conf" -p "$ppd" -i application/vnd.cups-raster \
    -m printer/tarvel "$work/adobe.ras" > "$work/$model-adobe.out" \
    2> "$work/$model-adobe.log" || fail "$model: cupsfilter on Adobe RGB raster"
  if result=$("$check" --flags 1 /usr/share/color/icc/compatibleWithAdobeRGB1998.icc \
      "$profiles/$model-printer.icc" "$work/adobe.ras" "$work/$model-adobe.out"); then
    [ "$result" = "$pages pages compared" ] || fail "$model adobe: $result, expected $pages"
  else
    fail "$model: Adobe RGB pages differ from the library's from Adobe RGB"
  fi

  # 16-bit raster, as Ghostscript renders it in each space the filter
  # takes (Adobe RGB into the Adobe RGB profile): the library's 16-bit
  # result from that space's profile, passed on by rastertopwg as 16-bit
  # PWG raster (which it writes for the final type image/pwg-raster;
  # cupsfilter's printer/tarvel gets Apple raster).
  for space in 1 18 20; do
    case $space in
      20) source=$adobe gsprofile="-sOutputICCProfile=$adobe" ;;
      *) source=$srgb gsprofile="" ;;
    esac
    # shellcheck disable=SC2086
    gs -q -dSAFER -dNOPAUSE -dBATCH -dNOINTERPOLATE -sDEVICE=cups -r150 \
      -dcupsColorSpace=$space -dcupsBitsPerColor=16 -dcupsColorOrder=0 $gsprofile \
      -sOutputFile="$work/bits16-$space.ras" "$work/doc.pdf" > /dev/null 2>&1 ||
      fail "gs: 16-bit raster in colour space $space"
    $limit cupsfilter -e -c "$conf" -p "$ppd" -i application/vnd.cups-raster \
      -m image/pwg-raster "$work/bits16-$space.ras" \
      > "$work/$model-bits16-$space.out" 2> "$work/$model-bits16-$space.log" ||
      fail "$model: cupsfilter on 16-bit raster in colour space $space"
    [ "$(head -c 4 "$work/$model-bits16-$space.out")" = RaS2 ] ||
      fail "$model: 16-bit raster in colour space $space does not become PWG raster"
    if result=$("$check" --flags 1 "$source" "$profiles/$model-printer.icc" \
        "$work/bits16-$space.ras" "$work/$model-bits16-$space.out"); then
      [ "$result" = "$pages pages compared" ] ||
        fail "$model 16-bit $space: $result, expected $pages"
    else
      fail "$model: 16-bit pages in colour space $space differ from the library's"
    fi
  done

  # Deep colour on the wide-gamut PDF: the printer receives the
  # library's 16-bit result from the reference's Adobe RGB values. The
  # default model's job (Ghostscript into its sRGB-like default, then
  # matched from sRGB) prints the first patch, Adobe RGB's green, as
  # another colour and less saturated: sRGB cannot hold it. The patch is
  # the 100 x 100 pixels at the page's top left; its inner half is measured.
  for c in deep srgb; do
    case $c in
      deep) opts="-o TarvelDeepColor=True" ;;
      srgb) opts="" ;;
    esac
    # shellcheck disable=SC2086
    $limit cupsfilter -e -c "$conf" -p "$ppd" -m printer/tarvel \
      -o PageSize=4x6.Fullbleed -o Resolution=150dpi $opts "$work/wide.pdf" \
      > "$work/$model-gamut-$c.out" 2> "$work/$model-gamut-$c.log" ||
      { fail "$model: cupsfilter, $c job of the wide-gamut PDF"; cat "$work/$model-gamut-$c.log"; }
  done
  grep -q 'INFO: pages in Adobe RGB: Ghostscript renders into compatibleWithAdobeRGB1998.icc' \
    "$work/$model-gamut-deep.log" || fail "$model: Ghostscript not told the Adobe RGB profile"
  if result=$("$check" --flags 1 "$adobe" "$profiles/$model-printer.icc" \
      "$work/wide.ras" "$work/$model-gamut-deep.out"); then
    [ "$result" = "1 pages compared" ] || fail "$model deep colour: $result, expected 1"
  else
    fail "$model: the deep-colour job differs from the library's 16-bit result"
  fi
  deep=$("$tools/printed_lab" "$profiles/$model-printer.icc" "$work/$model-gamut-deep.out" 1 25 25 75 75)
  squeezed=$("$tools/printed_lab" "$profiles/$model-printer.icc" "$work/$model-gamut-srgb.out" 1 25 25 75 75)
  echo "$model: Adobe RGB green printed, deep colour (L a b): ${deep% *}; through sRGB: ${squeezed% *}"
  echo "$deep $squeezed" | awk '{
    de = sqrt(($1 - $5) ^ 2 + ($2 - $6) ^ 2 + ($3 - $7) ^ 2)
    exit !(de > 5 && sqrt($2 ^ 2 + $3 ^ 2) > sqrt($6 ^ 2 + $7 ^ 2) + 2) }' ||
    fail "$model: the deep-colour green is not apart from and more saturated than the sRGB one"

  # The filter by itself: one and seven threads, the same bytes.
  for t in 1 7; do
    PPD=$ppd CUPS_DATADIR=$work/env/data $limit "$filter" 1 user title 1 \
      "TarvelThreads=$t" "$work/$model.ras" > "$work/$model-t$t.out" \
      2> "$work/$model-t$t.log" || fail "$model: filter on $t threads"
    n=$(grep -c '^DEBUG: page [0-9]* written$' "$work/$model-t$t.log" || true)
    [ "$n" = "$pages" ] || fail "$model: $n pages written on $t threads, expected $pages"
    ! grep -q '^PAGE:' "$work/$model-t$t.log" ||
      fail "$model: the filter counts pages, which its driver counts"
  done
  cmp "$work/$model-t1.out" "$work/$model-t7.out" ||
    fail "$model: one thread and seven threads differ"
  # Under taskset, one thread for each CPU of the set.
  PPD=$ppd CUPS_DATADIR=$work/env/data taskset -c 0 $limit "$filter" 1 user title 1 \
    "" "$work/$model.ras" > "$work/$model-cpu.out" 2> "$work/$model-cpu.log" ||
    fail "$model: filter under taskset"
  grep -q '^DEBUG: matching threads: 1$' "$work/$model-cpu.log" ||
    fail "$model: under taskset -c 0: $(grep 'matching threads' "$work/$model-cpu.log")"
  cmp -s "$work/$model-cpu.out" "$work/$model-t7.out" ||
    fail "$model: the filter under taskset prints other pages"
  "$check" --flags 1 "$srgb" "$profiles/$model-printer.icc" "$work/$model.ras" \
    "$work/$model-t7.out" > /dev/null || fail "$model: the filter's own output differs"
done
[ $failed = 0 ] && [ -z "${KEEP_WORK:-}" ] && cups_env_remove "$work/env" && rm -rf "$work"
exit $failed
