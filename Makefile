# The whole set-up: `make run` and `make test`. `make bench` for the benchmarks.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# rcc writes each file's modification time into the generated source; a fixed one lets
# ccache share the resource objects between checkouts.
export QT_RCC_SOURCE_DATE_OVERRIDE := 1

.PHONY: deps build test test-asan run bench release clean windows installer test-windows windows-sdk deb test-deb

deps:
	@scripts/install-deps
	@scripts/install-deps --check

build: deps
	cmake --preset dev
	@# Ninja does not rerun automoc for a source file added to a built tree: make it look again.
	@find build/dev -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build --preset dev -j$(JOBS)

test: build
	scripts/run-tests build/dev -j$(JOBS)
	$(MAKE) test-asan

# The security suite (built by `build`) against kavlo-backend under AddressSanitizer and UBSan:
# only the backend is built a second time. Any report ends the backend with a failure.
test-asan: build
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS)
	KAVLO_SANITIZED_BACKEND=$(CURDIR)/build/asan/backend/kavlo-backend \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/run-tests build/dev -j$(JOBS) -L security

release: deps
	cmake --preset release
	cmake --build --preset release -j$(JOBS)

# The Debian package of the client: build/packages/kavlo_<version>_amd64.deb (a Release build in build/deb).
deb: deps
	JOBS=$(JOBS) scripts/make-deb

# Installs that package on this machine (apt, as root), starts it under Xvfb, removes it again.
test-deb: build deb
	tests/package/deb-test build/packages/kavlo_$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/deb/CMakeCache.txt)_$$(dpkg --print-architecture).deb build/dev

run: build
	scripts/run-local build/dev

bench: deps
	cmake --preset bench
	@find build/bench -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build --preset bench -j$(JOBS)
	@if [ -x bench/run ]; then bench/run build/bench; else echo "no benchmarks yet"; fi

# The Windows client, cross-built here. The SDK (Qt and the libraries for mingw-w64) is built once
# per machine into ~/.cache/kavlo (an hour on two cores); kavlo-art, which draws the pictures at
# build time, comes from the Linux build. A release for a firm passes its backend, e.g.
#   make windows WINDOWS_CMAKE_ARGS="-DKAVLO_BACKEND_URL=https://… -DKAVLO_PUBLISHABLE_KEY=… -DKAVLO_SITE_URL=https://…"
SDK_JOBS ?= $(JOBS)
windows-sdk:
	scripts/windows/build-sdk -j$(SDK_JOBS)

windows: windows-sdk
	@scripts/windows/install-deps
	cmake --preset dev
	cmake --build --preset dev -j$(JOBS) --target kavlo-art
	cmake --preset windows $(WINDOWS_CMAKE_ARGS)
	@find build/windows -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build --preset windows -j$(JOBS) --target installer

installer: windows

# Unit and offscreen ui tests through Wine, then the installer end to end (install, sign in,
# a link, the update, the uninstall) against a kavlo-backend of the Linux build.
test-windows: windows
	cmake --build --preset dev -j$(JOBS) --target kavlo kavlo-backend kavlo-auth-shots
	cmake --build --preset windows -j$(JOBS)
	ctest --preset windows -j$(JOBS)
	tests/windows/installed_app_test build/windows build/dev

clean:
	rm -rf build
