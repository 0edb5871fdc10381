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

DEB_PACKAGES := cmake g++ make pkg-config binutils libgtest-dev libbenchmark-dev \
	liblcms2-dev liblcms2-utils argyll icc-profiles-free colord-data
# Files whose presence shows that each package is installed.
DEB_PROBES := /usr/bin/cmake /usr/bin/g++ /usr/bin/pkg-config /usr/bin/nm \
	/usr/include/gtest/gtest.h /usr/include/benchmark/benchmark.h \
	/usr/include/lcms2.h /usr/bin/colprof /usr/share/color/icc/sRGB.icc \
	/usr/share/color/icc/FOGRA39L.ti3 /usr/share/color/icc/colord/sRGB.icc

.PHONY: all deps build demo test test-sanitize test-tsan test-32bit test-windows bench format clean \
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

bench: build
	$(BUILD_DIR)/bench/tcm_bench

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp' '*.c')

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(BUILD32_DIR) $(WIN32_DIR) $(FUZZ_DIR) $(COVERAGE_DIR)
