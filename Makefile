# Thin front door: `make test` on a fresh machine installs what is missing, builds and runs every test.
PRESET ?= default
BUILD := build/$(PRESET)

.PHONY: deps configure build test clean

deps:
	@bash cmake/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

clean:
	rm -rf build
