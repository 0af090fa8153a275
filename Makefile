# The whole set-up: `make run` and `make test`. `make bench` for the benchmarks.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# rcc writes each file's modification time into the generated source; a fixed one lets
# ccache share the resource objects between checkouts.
export QT_RCC_SOURCE_DATE_OVERRIDE := 1

.PHONY: deps build test test-asan run bench release clean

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
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/run-tests build/dev -j$(JOBS) -L security

release: deps
	cmake --preset release
	cmake --build --preset release -j$(JOBS)

run: build
	scripts/run-local build/dev

bench: deps
	cmake --preset bench
	@find build/bench -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build --preset bench -j$(JOBS)
	@if [ -x bench/run ]; then bench/run build/bench; else echo "no benchmarks yet"; fi

clean:
	rm -rf build
