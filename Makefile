# Two entry points for a fresh machine:
#   make demo   builds the library and tcmatch, and runs tcmatch on a photograph
#   make test   builds everything and runs the whole test suite
# Both first make sure the tools and packages they need are installed
# (through apt-get when run as root; otherwise they say what is missing).

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
BUILD32_DIR ?= build-32
WIN32_DIR ?= build-win32
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

DEB_PACKAGES := cmake g++ make pkg-config binutils libgtest-dev \
	liblcms2-dev liblcms2-utils argyll icc-profiles-free colord-data \
	libcli11-dev nlohmann-json3-dev libcairo2-dev libpng-dev libtiff-dev \
	libjpeg62-turbo-dev libtiff-tools imagemagick mate-backgrounds \
	dpkg-dev file
# Files whose presence shows that each package is installed.
DEB_PROBES := /usr/bin/cmake /usr/bin/g++ /usr/bin/pkg-config /usr/bin/nm \
	/usr/include/gtest/gtest.h \
	/usr/include/lcms2.h /usr/bin/colprof /usr/share/color/icc/sRGB.icc \
	/usr/share/color/icc/FOGRA39L.ti3 /usr/share/color/icc/colord/sRGB.icc \
	/usr/bin/tificc /usr/include/CLI/CLI.hpp /usr/include/nlohmann/json.hpp \
	/usr/include/cairo/cairo.h /usr/include/png.h \
	/usr/include/x86_64-linux-gnu/tiffio.h /usr/include/jpeglib.h \
	/usr/bin/tiffcp /usr/bin/convert /usr/share/backgrounds/mate/nature/GreenMeadow.jpg \
	/usr/bin/dpkg-shlibdeps /usr/bin/file \
	/usr/share/backgrounds/mate/nature/LadyBird.jpg

# The one project version, from CMakeLists.txt.
VERSION := $(shell grep -m1 '^project' CMakeLists.txt | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
DIST_DIR ?= dist

.PHONY: all deps build demo test test-sanitize test-tsan test-32bit windows-deps windows \
	test-windows test-windows64 test-windows-load test-reproducible package test-install \
	bench bench-32bit bench-windows format clean \
	fuzz-deps fuzz-build fuzz fuzz-ci fuzz-merge coverage

all: build

deps:
	@missing=""; for f in $(DEB_PROBES); do [ -e $$f ] || missing="$$missing $$f"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing build and test dependencies (missing:$$missing)"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(DEB_PACKAGES); \
	  else \
	    echo "Missing:$$missing"; \
	    echo "Install them with: sudo apt-get install $(DEB_PACKAGES)"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTCM_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo: a photograph from mate-backgrounds converted from sRGB to the
# Argyll-built CMYK printer as a CMYK TIFF with the printer's profile
# embedded, the RGB photo printer's printer block (its colour grid alone), a
# tone-curve set (which the printer takes apart from the block) with its
# plot, and a soft proof of the photograph on the CMYK printer.
TCMATCH = $(BUILD_DIR)/tools/tcmatch/tcmatch
DEMO_OUT = $(BUILD_DIR)/demo-out
DEMO_PHOTO := /usr/share/backgrounds/mate/nature/GreenMeadow.jpg

demo: build
	mkdir -p $(DEMO_OUT)
	$(TCMATCH) info $(PRINTERS)/cmyk-printer.icc > $(DEMO_OUT)/cmyk-printer-info.txt
	$(TCMATCH) convert --quiet -s $(ICC)/sRGB.icc -d $(PRINTERS)/cmyk-printer.icc \
	  $(DEMO_PHOTO) $(DEMO_OUT)/GreenMeadow-cmyk.tif
	$(TCMATCH) curves 100 90 100 100 110 $(DEMO_OUT)/curves.bin --plot $(DEMO_OUT)/curves.png
	$(TCMATCH) ipb -s $(ICC)/sRGB.icc -d $(PRINTERS)/rgb-printer.icc \
	  $(DEMO_OUT)/rgb-printer.ipb
	$(TCMATCH) proof -s $(ICC)/sRGB.icc -d $(PRINTERS)/cmyk-printer.icc \
	  --image $(DEMO_PHOTO) $(DEMO_OUT)/GreenMeadow-proof.png
	@echo
	@echo "tcmatch demo outputs:"
	@echo "  $(CURDIR)/$(DEMO_OUT)/cmyk-printer-info.txt  the CMYK printer profile described"
	@echo "  $(CURDIR)/$(DEMO_OUT)/GreenMeadow-cmyk.tif   the photograph as CMYK, printer profile embedded"
	@echo "  $(CURDIR)/$(DEMO_OUT)/curves.bin             a tone-curve set (1280 bytes)"
	@echo "  $(CURDIR)/$(DEMO_OUT)/curves.png             its plot"
	@echo "  $(CURDIR)/$(DEMO_OUT)/rgb-printer.ipb        the RGB photo printer's ESC 'Z' '3' block (29484 bytes): the colour grid; the curves go separately"
	@echo "  $(CURDIR)/$(DEMO_OUT)/GreenMeadow-proof.png  original, soft proof on the CMYK printer, colour difference"

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DTCM_WERROR=ON \
	  -DTCM_SANITIZE=address,undefined -DTCM_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The suite under ThreadSanitizer: colour worlds are created, matched and
# disposed from several threads at once.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DTCM_WERROR=ON \
	  -DTCM_SANITIZE=thread -DTCM_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS)

# The shipped library is 32-bit: a 32-bit x86 build (SSE2 maths) must give
# the same bytes as the 64-bit one. Both builds match 2^24 pixels through each
# of these worlds and export the printer block; their digests must agree.
ICC := /usr/share/color/icc
PRINTERS := $(CURDIR)/$(BUILD_DIR)/tools/demo-profiles
DIGEST_CASES := 0 $(ICC)/sRGB.icc $(ICC)/compatibleWithAdobeRGB1998.icc \
	1 $(ICC)/colord/Rec709.icc $(ICC)/colord/sRGB.icc \
	0 $(ICC)/ITULab.icc $(ICC)/colord/AdobeRGB1998.icc \
	0 $(ICC)/sRGB.icc $(PRINTERS)/rgb-printer.icc \
	0 $(ICC)/sRGB.icc $(PRINTERS)/cmyk-printer.icc \
	1 $(PRINTERS)/cmyk-printer.icc $(ICC)/sRGB.icc \
	0 $(PRINTERS)/cmyk-printer.icc $(PRINTERS)/cmyk-printer.icc \
	P0 $(ICC)/sRGB.icc $(ICC)/sRGB.icc \
	P0 $(ICC)/sRGB.icc $(PRINTERS)/cmyk-printer.icc \
	B1 $(PRINTERS)/cmyk-printer.icc $(ICC)/sRGB.icc \
	P3 $(ICC)/sRGB.icc $(PRINTERS)/rgb-printer.icc \
	B0 $(PRINTERS)/cmyk-printer.icc $(PRINTERS)/cmyk-printer.icc
M32 := -DTCM_BUILD_TCMATCH=OFF -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
	-DCMAKE_EXE_LINKER_FLAGS=-m32 -DCMAKE_SHARED_LINKER_FLAGS=-m32

test-32bit: build
	@dpkg -s g++-multilib >/dev/null 2>&1 || { \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends g++-multilib; \
	  else echo "Install g++-multilib (sudo apt-get install g++-multilib)"; exit 1; fi; }
	cmake -S . -B $(BUILD32_DIR) -DCMAKE_BUILD_TYPE=Release -DTCM_WERROR=ON $(M32) \
	  -DTCM_BUILD_TESTS=OFF -DTCM_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD32_DIR) -j $(JOBS) --target tcm_world_digest TarvelColorMatch
	$(BUILD_DIR)/tools/tcm_world_digest $(DIGEST_CASES) > $(BUILD32_DIR)/digest-64.txt
	$(BUILD32_DIR)/tools/tcm_world_digest $(DIGEST_CASES) > $(BUILD32_DIR)/digest-32.txt
	diff $(BUILD32_DIR)/digest-64.txt $(BUILD32_DIR)/digest-32.txt
	@echo "32-bit and 64-bit builds agree bit for bit on $$(wc -l < $(BUILD32_DIR)/digest-32.txt) colour worlds"

# The Windows DLLs, cross-built with MinGW-w64 for 32-bit x86 and x86-64,
# their import libraries (Microsoft's format by llvm-dlltool, MinGW's by
# dlltool) and the SDK packages; the tests run under Wine's loader.
WIN64_DIR ?= build-win64
REPRO_DIR ?= build-repro
WINDOWS_PACKAGES := g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 \
	zip llvm lld clang
WINDOWS_PROBES := /usr/bin/i686-w64-mingw32-g++ /usr/bin/x86_64-w64-mingw32-g++ \
	/usr/bin/wine /usr/lib/wine/wine64 /usr/bin/zip /usr/bin/llvm-dlltool \
	/usr/bin/lld-link /usr/bin/clang
WIN_CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DTCM_WERROR=ON -DTCM_BUILD_BENCH=OFF $(CMAKE_FLAGS)
# One Wine prefix per architecture, in its build directory; no Mono or Gecko
# prompts when Wine makes it.
WINE_IN = WINEPREFIX=$(CURDIR)/$(1)/wineprefix WINEDEBUG=-all \
	WINEDLLOVERRIDES="mscoree,mshtml=" wine

windows-deps:
	@missing=""; for f in $(WINDOWS_PROBES); do [ -e $$f ] || missing="$$missing $$f"; done; \
	dpkg -s wine32:i386 >/dev/null 2>&1 || missing="$$missing wine32:i386"; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing the Windows tool chains and Wine (missing:$$missing)"; \
	    dpkg --add-architecture i386 && apt-get update && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(WINDOWS_PACKAGES); \
	  else echo "Missing:$$missing"; \
	    echo "Install them with: sudo dpkg --add-architecture i386; sudo apt-get update;" \
	      "sudo apt-get install $(WINDOWS_PACKAGES)"; exit 1; fi; fi

# The SDK packages: $(DIST_DIR)/TarvelColorMatch-VERSION-win32.zip and -win64.zip.
windows: deps windows-deps
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(WIN_CMAKE_FLAGS)
	cmake --build $(WIN32_DIR) -j $(JOBS) --target TarvelColorMatch tcm_import_libs tcm_windows_sdk
	cmake -S . -B $(WIN64_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake $(WIN_CMAKE_FLAGS)
	cmake --build $(WIN64_DIR) -j $(JOBS) --target TarvelColorMatch tcm_import_libs tcm_windows_sdk
	mkdir -p $(DIST_DIR)
	cp $(WIN32_DIR)/TarvelColorMatch-$(VERSION)-win32.zip $(WIN64_DIR)/TarvelColorMatch-$(VERSION)-win64.zip $(DIST_DIR)/
	@ls -l $(DIST_DIR)/TarvelColorMatch-$(VERSION)-win*.zip

# Both architectures: a C host linked through each shipped import library
# (MinGW's .dll.a; Microsoft's .lib through lld-link, with no C runtime)
# calls every export in both forms and must print the digests of the Linux
# build; tcm_world_digest.exe as well. $(1): build directory, $(2): toolchain.
define windows_host_tests
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$(2).cmake $(WIN_CMAKE_FLAGS)
	cmake --build $(1) -j $(JOBS) --target TarvelColorMatch tcm_import_libs tcm_world_digest \
	  dll_check sdk_host sdk_host_msvc
	cmake --build $(1) --target tcm_import_lib_check
	cd $(1)/bin && $(call WINE_IN,$(1)) dll_check.exe
	$(BUILD_DIR)/tools/tcm_world_digest $(DIGEST_CASES) > $(1)/digest-linux.txt
	for p in tcm_world_digest sdk_host sdk_host_msvc; do \
	  (cd $(1)/bin && $(call WINE_IN,$(1)) $$p.exe $(DIGEST_CASES)) > $(1)/digest-$$p-crlf.txt || exit 1; \
	  tr -d '\r' < $(1)/digest-$$p-crlf.txt > $(1)/digest-$$p.txt; \
	  diff $(1)/digest-linux.txt $(1)/digest-$$p.txt || exit 1; \
	done
	@echo "$(2): the DLL under Wine agrees bit for bit with Linux on $$(wc -l < $(1)/digest-linux.txt) colour worlds (tcm_world_digest.exe, and C hosts linked through the .dll.a and through the .lib)"
endef

# 32-bit: also the loader checks of the export table and of the stack cleanup
# of both conventions (dll_check.exe).
test-windows: build windows-deps
	$(call windows_host_tests,$(WIN32_DIR),i686)

# 64-bit: the 26 names at their ordinals, each pair one function, the version
# resource (dll_check.exe), and the same digests.
test-windows64: build windows-deps
	$(call windows_host_tests,$(WIN64_DIR),x86_64)

# File checks of both DLLs: exports, imports only from KERNEL32.dll and
# msvcrt.dll, no code of the library's own run at load or unload.
test-windows-load: deps windows-deps
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake $(WIN_CMAKE_FLAGS)
	cmake -S . -B $(WIN64_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake $(WIN_CMAKE_FLAGS)
	status=0; \
	cmake --build $(WIN32_DIR) -j $(JOBS) --target tcm_dll_file_check || status=1; \
	cmake --build $(WIN64_DIR) -j $(JOBS) --target tcm_dll_file_check || status=1; \
	exit $$status

# Two builds of each DLL, from two copies of the sources at different paths
# into different build directories, must give the same bytes (and so must
# the import libraries and the SDK zips, given the same SOURCE_DATE_EPOCH).
test-reproducible: export SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || echo 1767225600)
test-reproducible: deps windows-deps
	rm -rf $(REPRO_DIR)
	mkdir -p $(REPRO_DIR)/a/src $(REPRO_DIR)/second-copy/sources
	git ls-files -z --cached --others --exclude-standard | \
	  tar --null -T - -cf - | tar -xf - -C $(REPRO_DIR)/a/src
	git ls-files -z --cached --others --exclude-standard | \
	  tar --null -T - -cf - | tar -xf - -C $(REPRO_DIR)/second-copy/sources
	for arch in i686 x86_64; do \
	  for tree in a/src second-copy/sources; do \
	    cmake -S $(REPRO_DIR)/$$tree -B $(REPRO_DIR)/$$tree/build-$$arch \
	      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$$arch.cmake -DTCM_BUILD_TOOLS=OFF $(WIN_CMAKE_FLAGS) \
	      > /dev/null && \
	    cmake --build $(REPRO_DIR)/$$tree/build-$$arch -j $(JOBS) --target tcm_windows_sdk \
	      > /dev/null || exit 1; \
	  done; \
	  for f in bin/TarvelColorMatch.dll sdk/lib/TarvelColorMatch.lib sdk/lib/libTarvelColorMatch.dll.a \
	      TarvelColorMatch-$(VERSION)-win*.zip; do \
	    cmp $(REPRO_DIR)/a/src/build-$$arch/$$f $(REPRO_DIR)/second-copy/sources/build-$$arch/$$f || exit 1; \
	  done; \
	  sha256sum $(REPRO_DIR)/a/src/build-$$arch/bin/TarvelColorMatch.dll \
	    $(REPRO_DIR)/a/src/build-$$arch/TarvelColorMatch-$(VERSION)-win*.zip; \
	done
	@echo "The DLLs, import libraries and SDK zips are the same bytes from two trees"

# The Debian package (library, header, CMake and pkg-config files, the tool),
# built by CPack from the release build: $(DIST_DIR)/tarvelcolormatch_VERSION_ARCH.deb
package: build
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -G DEB -B $(CURDIR)/$(BUILD_DIR)/package
	mkdir -p $(DIST_DIR)
	cp $(BUILD_DIR)/package/tarvelcolormatch_$(VERSION)_*.deb $(DIST_DIR)/
	@ls -l $(DIST_DIR)/tarvelcolormatch_$(VERSION)_*.deb

# The installed library as users get it: `cmake --install` into a temporary
# prefix and the unpacked Debian package, each used by a C host through
# find_package and pkg-config (ctest label "install"). As root, also the real
# thing: apt-get installs the package, the same checks run against /usr, and
# apt-get removes it again.
test-install: package
	ctest --test-dir $(BUILD_DIR) -L install --output-on-failure
	@if [ "$$(id -u)" != 0 ]; then echo "Not root: apt-get install of the package skipped"; exit 0; fi; \
	deb=$$(ls $(CURDIR)/$(DIST_DIR)/tarvelcolormatch_$(VERSION)_$$(dpkg --print-architecture).deb); \
	libdir=$$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' $(BUILD_DIR)/CMakeCache.txt); \
	tool=$$(sed -n 's/^TCM_HAS_TCMATCH:INTERNAL=//p' $(BUILD_DIR)/CMakeCache.txt); \
	DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=300 "$$deb" && \
	{ status=0; tests/install/check_tree.sh /usr "$$libdir" $(VERSION) $(CURDIR) \
	    $(CURDIR)/$(BUILD_DIR)/apt-check "$${tool:-0}" $(BUILD_DIR)/tools/tcm_world_digest \
	    $(DIGEST_CASES) || status=1; \
	  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -o DPkg::Lock::Timeout=300 tarvelcolormatch || status=1; \
	  [ ! -e /usr/include/TarvelColorMatch.h ] || { echo "apt-get remove left files"; status=1; }; \
	  exit $$status; }

# Fuzzing (clang's libFuzzer with AddressSanitizer and UBSan, optimised):
# three targets, each on its own working corpus in $(FUZZ_DIR)/corpus/<target>
# seeded from the committed regression corpus fuzz/corpus/<target>. Findings
# land in $(FUZZ_DIR)/artifacts/. `make fuzz` runs each target for
# FUZZ_SECONDS on FUZZ_JOBS processes, one target after the other.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
FUZZ_TARGETS := parse create match
FUZZ_MAX_LEN_parse := 65536
FUZZ_MAX_LEN_create := 400000
FUZZ_MAX_LEN_match := 4096
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev llvm-14
FUZZ_PROBES := /usr/bin/clang++-14 /usr/bin/llvm-profdata-14 /usr/bin/llvm-cov-14 \
	/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a

fuzz-deps: deps
	@missing=""; for f in $(FUZZ_PROBES); do [ -e $$f ] || missing="$$missing $$f"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing clang and its fuzzing and coverage runtimes (missing:$$missing)"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(FUZZ_PACKAGES); \
	  else \
	    echo "Missing:$$missing"; \
	    echo "Install them with: sudo apt-get install $(FUZZ_PACKAGES)"; exit 1; \
	  fi; \
	fi

fuzz-build: fuzz-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTCM_WERROR=ON -DTCM_BUILD_FUZZ=ON -DTCM_SANITIZE=address,undefined \
	  -DTCM_BUILD_TESTS=OFF -DTCM_BUILD_BENCH=OFF -DTCM_BUILD_TOOLS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) $(foreach t,$(FUZZ_TARGETS),--target tcm_$(t)_fuzz)

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/artifacts || exit 1; \
	  echo "== $$t: $(FUZZ_SECONDS) s on $(FUZZ_JOBS) processes"; \
	  case $$t in parse) len=$(FUZZ_MAX_LEN_parse);; create) len=$(FUZZ_MAX_LEN_create);; \
	    *) len=$(FUZZ_MAX_LEN_match);; esac; \
	  $(FUZZ_DIR)/fuzz/tcm_$${t}_fuzz -fork=$(FUZZ_JOBS) -max_total_time=$(FUZZ_SECONDS) \
	    -max_len=$$len -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	    $(FUZZ_DIR)/corpus/$$t fuzz/corpus/$$t || exit 1; \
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
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/merged/$$t && rm -f $(FUZZ_DIR)/merged/$$t/* && \
	  $(FUZZ_DIR)/fuzz/tcm_$${t}_fuzz -merge=1 -use_counters=0 -use_value_profile=0 \
	    $(FUZZ_DIR)/merged/$$t \
	    fuzz/corpus/$$t $(FUZZ_DIR)/corpus/$$t && \
	  find fuzz/corpus/$$t -maxdepth 1 -type f -delete && \
	  cp $(FUZZ_DIR)/merged/$$t/* fuzz/corpus/$$t/ || exit 1; \
	done

# Clang source-based coverage of the library over the test suite and the
# corpus replay (the tests are written for g++'s warnings: clang's
# sign-conversion warnings stay off here); a per-folder line summary in
# $(COVERAGE_DIR)/folders.txt and
# the uncovered lines of each file in $(COVERAGE_DIR)/lines.txt.
COVERAGE_DIR ?= build-coverage
LLVM_COV_IGNORE := '^$(CURDIR)/(tests|fuzz|tools|bench|build[^/]*)/|^/usr/'

coverage: fuzz-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(COVERAGE_DIR) -DCMAKE_BUILD_TYPE=Debug \
	  -DTCM_WERROR=OFF -DTCM_BUILD_BENCH=OFF -DTCM_BUILD_TOOLS=ON -DTCM_COVERAGE=ON \
	  -DCMAKE_CXX_FLAGS=-Wno-sign-conversion $(CMAKE_FLAGS)
	cmake --build $(COVERAGE_DIR) -j $(JOBS)
	rm -rf $(COVERAGE_DIR)/profiles && mkdir -p $(COVERAGE_DIR)/profiles
	LLVM_PROFILE_FILE=$(CURDIR)/$(COVERAGE_DIR)/profiles/%p-%m.profraw \
	  ctest --test-dir $(COVERAGE_DIR) --output-on-failure -j $(JOBS)
	llvm-profdata-14 merge -sparse $(COVERAGE_DIR)/profiles/*.profraw \
	  -o $(COVERAGE_DIR)/coverage.profdata
	objects=""; for f in $(COVERAGE_DIR)/tests/*_test $(COVERAGE_DIR)/fuzz/tcm_*_replay; do \
	  objects="$$objects -object=$$f"; done; \
	llvm-cov-14 report -instr-profile=$(COVERAGE_DIR)/coverage.profdata $$objects \
	  -ignore-filename-regex=$(LLVM_COV_IGNORE) > $(COVERAGE_DIR)/files.txt && \
	llvm-cov-14 show -instr-profile=$(COVERAGE_DIR)/coverage.profdata $$objects \
	  -ignore-filename-regex=$(LLVM_COV_IGNORE) -show-line-counts -use-color=false \
	  > $(COVERAGE_DIR)/show.txt
	awk -f cmake/coverage-folders.awk $(COVERAGE_DIR)/files.txt > $(COVERAGE_DIR)/folders.txt
	awk -f cmake/coverage-lines.awk $(COVERAGE_DIR)/show.txt > $(COVERAGE_DIR)/lines.txt
	@cat $(COVERAGE_DIR)/folders.txt

# Matching and creation against Little CMS and the lookup-only loop, one
# thread (pin it to a quiet core: make bench BENCH_CPU=14); then the precise
# worlds' quality and speed tables (docs/quality.md; their quality runs use
# up to 8 threads, so give BENCH_CPU a range of cores for a quick run).
BENCH_CPU ?=
BENCH_RUN = $(if $(BENCH_CPU),taskset -c $(BENCH_CPU))
bench: build
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_bench
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_precise_bench \
	  --ramp=$(BUILD_DIR)/bench/precise-grey-ramps.png --proof=$(BUILD_DIR)/bench/precise-proof.png

# The library's own speed, 64-bit beside the 32-bit Linux build (the same
# -m32 -msse2 code as the shipped DLL), and beside the DLL under Wine: the
# same program (bench/match_speed.cpp), worlds and pixels in each.
SPEED_ARGS := $(ICC) $(PRINTERS)/rgb-printer.icc $(PRINTERS)/cmyk-printer.icc
SPEED_TABLE = awk -F'|' 'NR==FNR {a[FNR]=$$4; next} \
	{ printf "%-22s %-12s %-11s %8s %8s %6.2f\n", $$1, $$2, $$3, a[FNR], $$4, \
	  ($$2=="creation") ? a[FNR]/$$4 : $$4/a[FNR] }'
bench-32bit: build
	cmake -S . -B $(BUILD32_DIR) -DCMAKE_BUILD_TYPE=Release -DTCM_WERROR=ON $(M32) \
	  -DTCM_BUILD_TESTS=OFF -DTCM_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD32_DIR) -j $(JOBS) --target tcm_speed
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_speed $(SPEED_ARGS) > $(BUILD32_DIR)/speed-64.txt
	$(BENCH_RUN) $(BUILD32_DIR)/bench/tcm_speed $(SPEED_ARGS) > $(BUILD32_DIR)/speed-32.txt
	@echo "world                  layout       image         64-bit   32-bit  32/64 (Mpixel/s; creation ms, 64/32)"
	@$(SPEED_TABLE) $(BUILD32_DIR)/speed-64.txt $(BUILD32_DIR)/speed-32.txt

bench-windows: build
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DTCM_WERROR=ON -DTCM_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(WIN32_DIR) -j $(JOBS) --target TarvelColorMatch tcm_speed
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_speed $(SPEED_ARGS) > $(WIN32_DIR)/speed-linux.txt
	cd $(WIN32_DIR)/bin && $(BENCH_RUN) env $(WINE) tcm_speed.exe $(SPEED_ARGS) | tr -d '\r' > ../speed-windows.txt
	@echo "world                  layout       image          Linux      DLL  DLL/64 (Mpixel/s; creation ms, 64/DLL)"
	@$(SPEED_TABLE) $(WIN32_DIR)/speed-linux.txt $(WIN32_DIR)/speed-windows.txt

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp' '*.c')

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(BUILD32_DIR) $(WIN32_DIR) $(WIN64_DIR) \
	  $(REPRO_DIR) $(DIST_DIR) \
	  $(FUZZ_DIR) $(COVERAGE_DIR)
