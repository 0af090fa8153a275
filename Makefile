# The whole set-up: `make run` and `make test`. `make bench` for the benchmarks.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# rcc writes each file's modification time into the generated source; a fixed one lets
# ccache share the resource objects between checkouts.
export QT_RCC_SOURCE_DATE_OVERRIDE := 1

.PHONY: deps build test run bench release deb test-deb clean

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

clean:
	rm -rf build
