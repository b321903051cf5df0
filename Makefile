# The two commands of the README.
RELEASE_DIR := build/release
TEST_DIR    := build/test
FUZZ_DIR    := build/fuzz
FUZZ_SECONDS ?= 60
# Jobs at a time of the builds and the tests, whatever else the machine runs:
# no test times the machine. "make run JOBS=4" gives fewer.
JOBS        ?= $(shell nproc)

.PHONY: run run-melvane run-hitwallax test fuzz

run:
	./scripts/install-deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVO_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	exec $(RELEASE_DIR)/bin/kavo

# Melvane, the library manager, as one instance.
run-melvane:
	./scripts/install-deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVO_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target Melvane
	exec $(RELEASE_DIR)/bin/Melvane

# The chart browser: its chart lists, fetched or read from their cache.
run-hitwallax:
	./scripts/install-deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVO_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target HitwallAX
	exec $(RELEASE_DIR)/bin/HitwallAX

test:
	./scripts/install-deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_SANITIZE=ON \
	      -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DCMAKE_C_FLAGS_DEBUG="-Og -g1"
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	    ctest --output-on-failure --timeout 300 -j$(JOBS)

# The libFuzzer targets (clang), each run FUZZ_SECONDS over its corpus.
fuzz:
	./scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_BUILD_FUZZ=ON -DKAVO_BUILD_TESTS=OFF \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	      -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DCMAKE_C_FLAGS_DEBUG="-Og -g1"
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	./scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)
