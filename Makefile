# Set-up, build and test on Debian 12. `make test` installs what is missing when run as root.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# ON compiles the benchmarks with the rest (`make test` does, so they keep building); only
# `make bench` runs them.
WITH_BENCH ?= OFF

PACKAGES := cmake ninja-build g++ pkg-config qt6-base-dev libhidapi-dev libudev-dev \
            libgtest-dev libgmock-dev libbenchmark-dev srecord binutils python3 \
            xvfb xauth appstream desktop-file-utils time

# The Windows cross-build and its tests under Wine; only `make windows` and `make test-windows`
# install these.
WINDOWS_BUILD    ?= build-windows
WINDOWS_PACKAGES := cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine64 xvfb
# The screenshot of the Win32 dialog: Wine's own fonts (the title bar's glyphs among them) and one
# with the full-width punctuation.
WINDOWS_SCREENSHOT_PACKAGES := fonts-wine fonts-wqy-microhei

.PHONY: all deps configure build test test-asan test-tsan demo bench fuzz kernel-test install format clean \
        windows test-windows screenshot-windows

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DHALVANE_WERROR=ON \
	  -DHALVANE_WITH_BENCH=$(WITH_BENCH) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: WITH_BENCH = ON
test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, no recovery. The
# benchmarks already compile in the plain build.
test-asan:
	$(MAKE) test BUILD=build-asan BUILD_TYPE=Debug WITH_BENCH=OFF CMAKE_ARGS="-DHALVANE_SANITIZE=address,undefined $(CMAKE_ARGS)"

# ThreadSanitizer on everything that does not need Qt (Qt's libraries are not built for it).
test-tsan:
	$(MAKE) test BUILD=build-tsan BUILD_TYPE=Debug WITH_BENCH=OFF CMAKE_ARGS="-DHALVANE_SANITIZE=thread -DHALVANE_WITH_QT=OFF $(CMAKE_ARGS)"

demo: build
	./scripts/demo.sh $(BUILD)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_WITH_BENCH=ON -DHALVANE_WITH_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	./bench/run.sh build-bench

# libFuzzer runs of every fuzz target, FUZZ_SECONDS each, on scratch copies of fuzz/corpus/.
FUZZ_SECONDS ?= 120
fuzz:
	$(MAKE) deps PACKAGES="$(PACKAGES) clang libclang-rt-14-dev"
	./scripts/fuzz.sh $(FUZZ_SECONDS)

# Updates through the real kernel HID stack (uhid -> hidraw -> hidapi) in a QEMU guest.
kernel-test:
	$(MAKE) deps PACKAGES="$(PACKAGES)"
	./scripts/kernel-test.sh

# Cross-builds for 64-bit Windows with mingw-w64 (static .exe files, GoogleTest from Debian's
# sources) into $(WINDOWS_BUILD).
windows:
	$(MAKE) deps PACKAGES="$(WINDOWS_PACKAGES)"
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DHALVANE_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Every Windows test program under Wine, in a prefix made for this run.
test-windows: windows
	./scripts/test-windows.sh $(WINDOWS_BUILD)

# docs/screenshot-windows.png: the Win32 dialog mid-update, under Wine on a private Xvfb.
screenshot-windows: windows
	$(MAKE) deps PACKAGES="$(WINDOWS_SCREENSHOT_PACKAGES)"
	./scripts/screenshot-windows.sh $(WINDOWS_BUILD)

install: build
	cmake --install $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-kernel build-screenshot build-windows
