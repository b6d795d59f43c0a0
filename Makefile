# The two commands of the README: `make run` and `make test`.
# Each installs what is missing, configures, builds, and then runs.

PRESET ?= default
BUILD := build/$(PRESET)

.PHONY: deps configure build test run test-sanitizers soak package release-ftpserve bench-throughput bench-link \
	bench-idle bench-ftps clean

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

# The core and end-to-end tests under ThreadSanitizer, then under
# AddressSanitizer with UndefinedBehaviorSanitizer (the Qt application's tests
# would need a Qt built with the same sanitizers). ThreadSanitizer's runtime
# cannot place its shadow memory when the kernel randomises mmap with more bits
# than it was built for (vm.mmap_rnd_bits above 28 on newer kernels), so its
# tests run without address randomisation wherever setarch allows that.
NO_ASLR := $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)

test-sanitizers: deps
	cmake --preset tsan
	cmake --build --preset tsan
	$(NO_ASLR) ctest --preset tsan -L 'core|e2e'
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan -L 'core|e2e'

# A soak run of ftpserve, apart from `make test`: cameras upload while hostile clients
# connect, for SOAK_SECONDS (as root, in network namespaces of its own); SOAK_RANDOM
# repeats a run's random choices. The last line it prints is the summary.
SOAK_SECONDS ?= 180
SOAK_RANDOM ?=

soak: configure
	cmake --build --preset $(PRESET) --target ftpserve
	/usr/bin/python3 bench/soak/soak.py --ftpserve $(BUILD)/tools/ftpserve/ftpserve --seconds $(SOAK_SECONDS) \
		$(if $(SOAK_RANDOM),--random $(SOAK_RANDOM))

# The Debian package, from a Release build of the application alone:
# build/package/pellicor-ftp-server_<version>_<arch>.deb
package: deps
	cmake --preset package
	cmake --build --preset package

run: build
	$(BUILD)/app/pellicor-ftp-server

clean:
	rm -rf build

# ftpserve for the benchmarks, in Release in build/release (without -Werror: g++ 12
# at -O3 warns falsely about std::string copies, -Wrestrict).
release-ftpserve: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLICOR_BUILD_TESTS=OFF \
		-DPELLICOR_BUILD_BENCH=OFF -DPELLICOR_WERROR=OFF
	cmake --build build/release --target ftpserve

# Throughput of durable uploads against vsftpd followed by sync (installs vsftpd
# when missing; runs as root; a few minutes). Not part of `make test`.
bench-throughput: release-ftpserve
	/usr/bin/python3 bench/throughput/throughput_bench.py --ftpserve build/release/tools/ftpserve/ftpserve

# One 1 GiB upload by curl, FTPS beside plain FTP, on loopback (as root, a few minutes; the goal is at
# least 0.9 of the plain throughput). Not part of `make test`.
bench-ftps: release-ftpserve
	/usr/bin/python3 bench/ftps/ftps_bench.py --ftpserve build/release/tools/ftpserve/ftpserve

# The same durable uploads on a camera's link: two network namespaces joined by a veth pair, the
# camera's side shaped with tc tbf to 1 and 2.5 Gbit/s, 40 JPEGs of 25 MB over one connection, each
# 226 awaited (as root, some ten minutes). Not part of `make test`.
bench-link: release-ftpserve
	/usr/bin/python3 bench/link/link_bench.py --ftpserve build/release/tools/ftpserve/ftpserve

# Wake-ups at rest: the context switches of ftpserve's and the application's threads over a quiet
# minute, receiving and idle (as root, a few minutes). Not part of `make test`.
bench-idle: build
	/usr/bin/python3 bench/idle/idle_wakeups.py --ftpserve $(BUILD)/tools/ftpserve/ftpserve \
		--app $(BUILD)/app/pellicor-ftp-server
