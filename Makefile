# The two commands of the README: `make run` and `make test`.
# Each installs what is missing, configures, builds, and then runs.

PRESET ?= default
BUILD := build/$(PRESET)

.PHONY: deps configure build test run test-sanitizers fuzz bench clean

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

run:
	@echo "make run: the application is not built yet; use tools/ftpserve once it exists." >&2
	@exit 1

clean:
	rm -rf build
