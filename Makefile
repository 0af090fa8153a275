# The whole set-up: `make run` and `make test`. `make bench` for the benchmarks.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# rcc writes each file's modification time into the generated source; a fixed one lets
# ccache share the resource objects between checkouts.
export QT_RCC_SOURCE_DATE_OVERRIDE := 1

.PHONY: deps build test run bench release clean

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

run: build
	scripts/run-local build/dev

bench: deps
	cmake --preset bench
	@find build/bench -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build --preset bench -j$(JOBS)
	@if [ -x bench/run ]; then bench/run build/bench; else echo "no benchmarks yet"; fi

clean:
	rm -rf build
