# Two entry points for a fresh machine:
#   make demo   builds the library and tcmatch, and runs tcmatch on a photograph
#   make test   builds everything and runs the whole test suite
# Each target first makes sure the packages it needs are installed
# (tools/install-deps.sh, from cmake/packages.txt: through apt-get when run as
# root; otherwise it says what is missing). The builds are CMake presets
# (CMakePresets.json), the tests ctest tests chosen by label.

SHELL := bash
.SHELLFLAGS := -eo pipefail -c
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
DEPS := tools/install-deps.sh

# The build trees of the presets.
BUILD_DIR := build
BUILD32_DIR := build-32
WIN32_DIR := build-win32
WIN64_DIR := build-win64
FUZZ_DIR := build-fuzz
COVERAGE_DIR := build-coverage
DIST_DIR ?= dist

# The one project version, from CMakeLists.txt.
VERSION := $(shell grep -m1 '^project' CMakeLists.txt | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)

# cmake --preset X, then cmake --build --preset X.
configure = cmake --preset $(1) $(CMAKE_FLAGS) $(2)
build_preset = cmake --build --preset $(1) -j $(JOBS) $(2)

.PHONY: all deps build build-demo build-tests demo test golden test-sanitize test-tsan test-32bit \
	windows test-windows test-windows64 test-windows-load test-reproducible package \
	test-install bench speed-64 bench-32bit bench-windows format clean \
	fuzz-build fuzz fuzz-ci fuzz-merge coverage

all: build

# What `make test` needs.
deps:
	$(DEPS) lib tool demo test cups

# The library and tcmatch (a compiler, CMake and tcmatch's libraries).
build:
	$(DEPS) lib tool
	$(call configure,release)
	$(call build_preset,release)

# The same tree with the printer profiles that the demo, the comparisons of
# builds and the benchmarks use (Argyll).
build-demo:
	$(DEPS) lib tool demo cups
	$(call configure,release)
	$(call build_preset,release)

# The same tree with the test suite.
build-tests: deps
	$(call configure,release,-DTCM_BUILD_TESTS=ON)
	$(call build_preset,release)

# The demo (tools/demo.sh): a photograph from mate-backgrounds converted from
# sRGB to the Argyll-built CMYK printer as a CMYK TIFF with the printer's
# profile embedded (in the precise world, tcmatch's default), that profile
# saved back out of the TIFF, the RGB photo printer's printer block (its
# colour grid alone), a tone-curve set (which the printer takes apart from
# the block) with its plot, a soft proof of the photograph on the CMYK
# printer with what it cannot reach, and the photograph printed through a
# CUPS queue and through the printer application (tarvel-printer-app); it
# lists its outputs.
ICC := /usr/share/color/icc
PRINTERS := $(CURDIR)/$(BUILD_DIR)/tools/demo-profiles
TCMATCH := $(BUILD_DIR)/tools/tcmatch/tcmatch
FILTER := $(BUILD_DIR)/tools/cups/rastertotarvel
PRINTER_APP := $(BUILD_DIR)/tools/printer-app/tarvel-printer-app
DEMO_OUT := $(BUILD_DIR)/demo-out
DEMO_PHOTO := /usr/share/backgrounds/mate/nature/GreenMeadow.jpg

demo: build-demo
	tools/demo.sh $(TCMATCH) $(FILTER) $(PRINTERS) $(DEMO_PHOTO) $(DEMO_OUT) $(PRINTER_APP)

# The suite (and the fuzz corpus replay). Its apt-get installation of the
# package runs only where that cannot harm: see test-install.
test: build-tests
	ctest --preset release -j $(JOBS)

# The golden digests of every output byte, tests/golden/world_digests.txt,
# written anew from the release build (the test golden_digests of `make test`
# compares with them): with a change meant to change bytes, which only
# precise worlds may.
golden: build-tests
	cmake --build --preset release --target golden

# Instrumented tests take much more memory (a kernel-variants test under
# ThreadSanitizer about 2 GB): at most one at a time per 3 GB of memory.
SANITIZED_TEST_JOBS := $(shell awk -v j=$(JOBS) '/^MemTotal/ { m = int($$2 / 3145728); \
	if (m < 1) m = 1; print (j < m) ? j : m }' /proc/meminfo 2>/dev/null || echo 1)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer; under
# ThreadSanitizer (colour worlds created, matched and disposed from several
# threads at once).
test-sanitize test-tsan: test-%: deps
	$(call configure,$*)
	$(call build_preset,$*)
	ctest --preset $* -j $(SANITIZED_TEST_JOBS)

# The shipped library is 32-bit: a 32-bit x86 build (SSE2 maths) must give
# the same bytes as the 64-bit one (ctest label m32: both match 2^24 pixels
# through each world of cmake/world_cases.cmake and export the printer
# block; their digests must agree; and the 32-bit build must give the golden
# digests of tests/golden).
test-32bit: build-demo
	$(DEPS) m32
	$(call configure,m32)
	$(call build_preset,m32)
	ctest --preset m32

# The Windows DLLs, cross-built with MinGW-w64 for 32-bit x86 and x86-64,
# their import libraries and the SDK packages:
# $(DIST_DIR)/TarvelColorMatch-VERSION-win32.zip and -win64.zip.
windows:
	$(DEPS) lib windows
	$(call configure,mingw-i686)
	$(call build_preset,mingw-i686,--target tcm_windows_sdk)
	$(call configure,mingw-x86_64)
	$(call build_preset,mingw-x86_64,--target tcm_windows_sdk)
	mkdir -p $(DIST_DIR)
	cp $(WIN32_DIR)/TarvelColorMatch-$(VERSION)-win32.zip \
	  $(WIN64_DIR)/TarvelColorMatch-$(VERSION)-win64.zip $(DIST_DIR)/
	ls -l $(DIST_DIR)/TarvelColorMatch-$(VERSION)-win*.zip

# Each DLL under Wine (ctest label windows): dll_check.exe (names and
# ordinals, stack cleanup of both conventions on 32-bit x86, the version
# resource), and tcm_world_digest.exe and C hosts linked through the .dll.a
# and through the .lib giving the Linux build's digests; the file checks.
test-windows test-windows64: build-demo
	$(DEPS) windows
	$(call configure,$(WIN_PRESET_$@))
	$(call build_preset,$(WIN_PRESET_$@))
	ctest --preset $(WIN_PRESET_$@) -j $(JOBS)
WIN_PRESET_test-windows := mingw-i686
WIN_PRESET_test-windows64 := mingw-x86_64

# File checks of both DLLs: exports, imports only from KERNEL32.dll and
# msvcrt.dll, no code of the library's own run at load or unload; the import
# libraries against their .def.
test-windows-load:
	$(DEPS) lib windows
	$(call configure,mingw-i686)
	$(call configure,mingw-x86_64)
	$(call build_preset,mingw-i686,--target TarvelColorMatch tcm_import_libs)
	$(call build_preset,mingw-x86_64,--target TarvelColorMatch tcm_import_libs)
	status=0; \
	ctest --test-dir $(WIN32_DIR) -L windows-file --output-on-failure || status=1; \
	ctest --test-dir $(WIN64_DIR) -L windows-file --output-on-failure || status=1; \
	exit $$status

# Two builds of each DLL, from two copies of the sources at different paths
# into different build directories, must give the same bytes (and so must
# the import libraries and the SDK zips): ctest label reproducible.
test-reproducible:
	$(DEPS) lib windows
	$(call configure,mingw-i686)
	$(call configure,mingw-x86_64)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) ctest --preset reproducible-i686 -V
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) ctest --preset reproducible-x86_64 -V

# The Debian package (library, header, CMake and pkg-config files, the tool),
# built by CPack from the release build: $(DIST_DIR)/tarvelcolormatch_VERSION_ARCH.deb
package: build
	$(DEPS) package
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -G DEB -B $(CURDIR)/$(BUILD_DIR)/package
	mkdir -p $(DIST_DIR)
	cp $(BUILD_DIR)/package/tarvelcolormatch_$(VERSION)_*.deb $(DIST_DIR)/
	ls -l $(DIST_DIR)/tarvelcolormatch_$(VERSION)_*.deb

# The installed library as users get it (ctest label install): `cmake
# --install` into a temporary prefix, whose tcmatch and CUPS filter (through
# cupsfilter) run with no environment, and the unpacked Debian package, each
# used by a C host through find_package and pkg-config. As root, also the
# package installed by apt-get, checked in /usr and removed again (label
# system), but only where that cannot harm: asked for with
# `make test-install TCM_TEST_SYSTEM=1` (CI does), or in a chroot; never
# where the package or one of its files is already installed.
TCM_TEST_SYSTEM ?=
test-install: build-tests
	TCM_TEST_SYSTEM=$(TCM_TEST_SYSTEM) ctest --preset install

# Fuzzing (clang's libFuzzer with AddressSanitizer and UBSan, optimised):
# three targets, each on its own working corpus in $(FUZZ_DIR)/corpus/<target>
# seeded from the committed regression corpus fuzz/corpus/<target>. Findings
# land in $(FUZZ_DIR)/artifacts/. `make fuzz` runs each target for
# FUZZ_SECONDS on FUZZ_JOBS processes, one target after the other.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
FUZZ_TARGETS := parse create match
FUZZ_MAX_LEN_parse := 65536
FUZZ_MAX_LEN_create := 400000
FUZZ_MAX_LEN_match := 4096

fuzz-build:
	$(DEPS) lib fuzz
	$(call configure,fuzz)
	$(call build_preset,fuzz)

fuzz: fuzz-build
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts; \
	  echo "== $$t: $(FUZZ_SECONDS) s on $(FUZZ_JOBS) processes"; \
	  case $$t in parse) len=$(FUZZ_MAX_LEN_parse);; create) len=$(FUZZ_MAX_LEN_create);; \
	    *) len=$(FUZZ_MAX_LEN_match);; esac; \
	  $(FUZZ_DIR)/fuzz/tcm_$${t}_fuzz -fork=$(FUZZ_JOBS) -max_total_time=$(FUZZ_SECONDS) \
	    -max_len=$$len -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	    $(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t; \
	done

# CI: about a minute per target, after the corpus replay of `make test`.
fuzz-ci:
	$(MAKE) fuzz FUZZ_SECONDS=60 FUZZ_JOBS=1

# Folds what the working corpora reached into the committed corpus, keeping
# it minimal (libFuzzer's -merge=1): run after long `make fuzz` runs. The
# merge keeps every edge reached but not every hit count, which keeps the
# corpus small. Inputs that once failed live in fuzz/corpus/<target>/findings/
# and are always kept.
fuzz-merge: fuzz-build
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/merged/$$t; rm -f $(FUZZ_DIR)/merged/$$t/*; \
	  $(FUZZ_DIR)/fuzz/tcm_$${t}_fuzz -merge=1 -use_counters=0 -use_value_profile=0 \
	    $(FUZZ_DIR)/merged/$$t fuzz/corpus/$$t $(FUZZ_DIR)/corpus/$$t; \
	  find fuzz/corpus/$$t -maxdepth 1 -type f -delete; \
	  cp $(FUZZ_DIR)/merged/$$t/* fuzz/corpus/$$t/; \
	done

# Clang source-based coverage of the library over the test suite and the
# corpus replay (the tests are written for g++'s warnings: clang's
# sign-conversion warnings stay off here); a per-folder line summary in
# $(COVERAGE_DIR)/folders.txt and the uncovered lines of each file in
# $(COVERAGE_DIR)/lines.txt.
coverage: deps
	$(DEPS) fuzz
	$(call configure,coverage)
	$(call build_preset,coverage)
	rm -rf $(COVERAGE_DIR)/profiles
	mkdir -p $(COVERAGE_DIR)/profiles
	ctest --preset coverage -j $(JOBS)
	cmake/coverage-report.sh $(CURDIR) $(COVERAGE_DIR)

# Matching and creation against Little CMS and the lookup-only loop, one
# thread (pin it to a quiet core: make bench BENCH_CPU=14).
BENCH_CPU ?=
BENCH_RUN = $(if $(BENCH_CPU),taskset -c $(BENCH_CPU))
bench: build-demo
	$(DEPS) bench
	$(call configure,release,-DTCM_BUILD_BENCH=ON)
	$(call build_preset,release)
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_bench
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_precise_bench \
	  --ramp=$(BUILD_DIR)/bench/precise-grey-ramps.png --proof=$(BUILD_DIR)/bench/precise-proof.png
	tools/cups/bench_pipeline.sh $(FILTER) $(PRINTERS) $(DEMO_PHOTO) $(BUILD_DIR)/bench-cups
	tools/printer-app/bench_app.sh $(PRINTER_APP) $(PRINTERS) tools/printer-app $(DEMO_PHOTO) \
	  $(BUILD_DIR)/bench-printer-app

# The library's own speed, 64-bit beside the 32-bit Linux build (the same
# -m32 -msse2 code as the shipped DLL), and beside the DLL under Wine: the
# same program (bench/match_speed.cpp), worlds and pixels in each.
SPEED_ARGS := $(ICC) $(PRINTERS)/rgb-printer.icc $(PRINTERS)/cmyk-printer.icc
SPEED_TABLE = awk -F'|' 'NR==FNR {a[FNR]=$$4; next} \
	{ printf "%-22s %-12s %-11s %8s %8s %6.2f\n", $$1, $$2, $$3, a[FNR], $$4, \
	  ($$2=="creation") ? a[FNR]/$$4 : $$4/a[FNR] }'
speed-64: build-demo
	$(call configure,release,-DTCM_BUILD_BENCH=ON)
	$(call build_preset,release,--target tcm_speed)

bench-32bit: speed-64
	$(DEPS) m32
	$(call configure,m32)
	$(call build_preset,m32,--target tcm_speed)
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_speed $(SPEED_ARGS) > $(BUILD32_DIR)/speed-64.txt
	$(BENCH_RUN) $(BUILD32_DIR)/bench/tcm_speed $(SPEED_ARGS) > $(BUILD32_DIR)/speed-32.txt
	@echo "world                  layout       image         64-bit   32-bit  32/64 (Mpixel/s; creation ms, 64/32)"
	@$(SPEED_TABLE) $(BUILD32_DIR)/speed-64.txt $(BUILD32_DIR)/speed-32.txt

bench-windows: speed-64
	$(DEPS) windows
	$(call configure,mingw-i686)
	$(call build_preset,mingw-i686,--target TarvelColorMatch tcm_speed)
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_speed $(SPEED_ARGS) > $(WIN32_DIR)/speed-linux.txt
	cd $(WIN32_DIR)/bin && $(BENCH_RUN) $(CURDIR)/cmake/wine-run.sh $(CURDIR)/$(WIN32_DIR)/wineprefix \
	  tcm_speed.exe $(SPEED_ARGS) > ../speed-windows.txt
	@echo "world                  layout       image          Linux      DLL  DLL/64 (Mpixel/s; creation ms, 64/DLL)"
	@$(SPEED_TABLE) $(WIN32_DIR)/speed-linux.txt $(WIN32_DIR)/speed-windows.txt

# Every C and C++ file of the tree but the build trees'.
format:
	find include src tests tools fuzz bench \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
	  -print0 | xargs -0 clang-format -i

clean:
	rm -rf build build-* $(DIST_DIR)
