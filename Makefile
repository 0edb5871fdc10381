# Two entry points for a fresh machine:
#   make demo   builds the library and runs the example host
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
	libjpeg62-turbo-dev mate-backgrounds
# Files whose presence shows that each package is installed.
DEB_PROBES := /usr/bin/cmake /usr/bin/g++ /usr/bin/pkg-config /usr/bin/nm \
	/usr/include/gtest/gtest.h \
	/usr/include/lcms2.h /usr/bin/colprof /usr/share/color/icc/sRGB.icc \
	/usr/share/color/icc/FOGRA39L.ti3 /usr/share/color/icc/colord/sRGB.icc \
	/usr/include/jpeglib.h /usr/share/backgrounds/mate/nature/LadyBird.jpg

.PHONY: all deps build demo test test-sanitize test-tsan test-32bit test-windows bench bench-32bit bench-windows format clean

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

demo: build
	mkdir -p $(BUILD_DIR)/demo-out
	$(BUILD_DIR)/tools/tcm_demo --out $(BUILD_DIR)/demo-out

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
	0 $(PRINTERS)/cmyk-printer.icc $(PRINTERS)/cmyk-printer.icc
M32 := -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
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

# The shipped 32-bit Windows DLL, cross-built with MinGW-w64 and run under
# Wine's loader: its export table (names, ordinals, both calling conventions)
# and the same digests as the Linux build.
# No Mono or Gecko prompts when Wine makes its prefix.
WINE := WINEPREFIX=$(CURDIR)/$(WIN32_DIR)/wineprefix WINEDEBUG=-all \
	WINEDLLOVERRIDES="mscoree,mshtml=" wine

test-windows: build
	@if ! command -v i686-w64-mingw32-g++ >/dev/null || ! command -v wine >/dev/null || \
	    ! dpkg -s wine32:i386 >/dev/null 2>&1; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    dpkg --add-architecture i386 && apt-get update && \
	    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
	      g++-mingw-w64-i686 wine wine32:i386; \
	  else echo "Install MinGW-w64 and 32-bit Wine (dpkg --add-architecture i386;" \
	    "apt-get install g++-mingw-w64-i686 wine wine32:i386)"; exit 1; fi; fi
	cmake -S . -B $(WIN32_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DTCM_WERROR=ON -DTCM_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(WIN32_DIR) -j $(JOBS) --target TarvelColorMatch tcm_world_digest dll_check
	cd $(WIN32_DIR)/bin && $(WINE) dll_check.exe
	$(BUILD_DIR)/tools/tcm_world_digest $(DIGEST_CASES) > $(WIN32_DIR)/digest-linux.txt
	cd $(WIN32_DIR)/bin && $(WINE) tcm_world_digest.exe $(DIGEST_CASES) > ../digest-windows-crlf.txt
	tr -d '\r' < $(WIN32_DIR)/digest-windows-crlf.txt > $(WIN32_DIR)/digest-windows.txt
	diff $(WIN32_DIR)/digest-linux.txt $(WIN32_DIR)/digest-windows.txt
	@echo "The Windows DLL under Wine agrees bit for bit with Linux on $$(wc -l < $(WIN32_DIR)/digest-windows.txt) colour worlds"

# Matching and creation against Little CMS and the lookup-only loop, one
# thread (pin it to a quiet core: make bench BENCH_CPU=14).
BENCH_CPU ?=
BENCH_RUN = $(if $(BENCH_CPU),taskset -c $(BENCH_CPU))
bench: build
	$(BENCH_RUN) $(BUILD_DIR)/bench/tcm_bench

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
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(BUILD32_DIR) $(WIN32_DIR)
