# Set-up, build and test on Debian 12. `make test` installs what is missing when run as root.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# ON compiles the benchmarks with the rest (`make test` does, so they keep building); only
# `make bench` runs them.
WITH_BENCH ?= OFF
# A compiler cache, where one is installed, shared by every build folder and every clone: paths
# under the clone are hashed relative to it.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

PACKAGES := cmake ninja-build g++ pkg-config qt6-base-dev libhidapi-dev libudev-dev \
            libgtest-dev libgmock-dev libbenchmark-dev ccache srecord binutils python3 \
            xvfb xauth appstream desktop-file-utils time fonts-wqy-microhei

# The Windows cross-build, its tests under Wine and its packages; only the windows targets
# install these.
WINDOWS_BUILD    ?= build-windows
WINDOWS_PACKAGES := cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine64 xvfb nsis zip unzip
# The screenshot of the Win32 dialog: Wine's own fonts (the title bar's glyphs among them) and one
# with the full-width punctuation.
WINDOWS_SCREENSHOT_PACKAGES := fonts-wine fonts-wqy-microhei

.PHONY: web serve-web test-web
.PHONY: all deps configure build test test-asan test-tsan demo bench fuzz kernel-test install format clean \
        windows test-windows package package-test windows-package package-windows-test screenshot-windows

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
	  -DHALVANE_WITH_BENCH=$(WITH_BENCH) $(LAUNCHER) $(CMAKE_ARGS)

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

# Builds the two programs it runs, not the tests.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target halvane-flash halvane-updater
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
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DHALVANE_WERROR=ON $(LAUNCHER) $(CMAKE_ARGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Every Windows test program under Wine, in a prefix made for this run.
test-windows: windows
	./scripts/test-windows.sh $(WINDOWS_BUILD)

# The Debian package halvane-updater_<version>_<arch>.deb in $(PACKAGE_BUILD): a Release build
# with Debian's hardening flags, no tests, checked by lintian.
PACKAGE_BUILD    ?= build-package
PACKAGE_PACKAGES := dpkg-dev fakeroot file help2man lintian
package:
	$(MAKE) deps PACKAGES="$(PACKAGES) $(PACKAGE_PACKAGES)"
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVANE_PACKAGE=ON \
	  -DHALVANE_WITH_TESTS=OFF -DHALVANE_WITH_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	lintian --fail-on error,warning --info $(PACKAGE_BUILD)/*.deb

# Installs the package on this machine (as root), runs it, purges it and checks nothing is left.
package-test: package
	./scripts/package-test.sh $(PACKAGE_BUILD)/*.deb

# The portable zip and the per-user installer, in $(WINDOWS_BUILD).
windows-package: windows
	./scripts/package-windows.sh $(WINDOWS_BUILD)

# Installs the package silently under Wine, runs the installed tool, uninstalls.
package-windows-test: windows-package
	./scripts/test-windows-package.sh $(WINDOWS_BUILD)

# docs/screenshot-windows.png: the Win32 dialog mid-update, under Wine on a private Xvfb.
screenshot-windows: windows
	$(MAKE) deps PACKAGES="$(WINDOWS_SCREENSHOT_PACKAGES)"
	./scripts/screenshot-windows.sh $(WINDOWS_BUILD)

# The page (src/ui/web) with Debian's emscripten: a static site in $(WEB_BUILD)/site.
WEB_BUILD    ?= build-web
WEB_PORT     ?= 8080
WEB_PACKAGES := cmake ninja-build emscripten python3 gzip
# The core's tests under node need GoogleTest's sources; the page's tests Debian's chromium and
# npm (for the pinned test driver) where the machine has none.
WEB_TEST_PACKAGES := googletest chromium $(if $(shell command -v npm),,npm)
web:
	$(MAKE) deps PACKAGES="$(WEB_PACKAGES)"
	./scripts/web.sh $(WEB_BUILD) OFF $(JOBS)

# Serves the site on http://127.0.0.1:$(WEB_PORT)/ (?simulate for the emulated keyboard).
serve-web: web
	python3 -m http.server --bind 127.0.0.1 $(WEB_PORT) --directory $(WEB_BUILD)/site

test-web:
	$(MAKE) deps PACKAGES="$(WEB_PACKAGES) $(WEB_TEST_PACKAGES)"
	./scripts/test-web.sh $(WEB_BUILD) $(JOBS)

install: build
	cmake --install $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-kernel build-screenshot build-windows \
	  build-package build-web
