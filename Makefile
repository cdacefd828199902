# Front door: set-up, build and test through the CMake presets.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

TEST_PRESETS ?= default i386 asan tsan
RUN_DEMO ?= scripts/demo-enrol build

.PHONY: deps fips-module test run bench demo-stash demo-setupkit clean test-default test-i386 test-asan test-tsan fuzz

deps:
	scripts/install-deps

# OpenSSL's FIPS module for the FIPS-mode tests (unvalidated, tests only).
FIPS_MODULE = JOBS=$(JOBS) scripts/build-fips-module

fips-module:
	$(FIPS_MODULE)

test: deps
	@$(FIPS_MODULE) || echo "build-fips-module failed: FIPS-mode tests will be skipped"
	@set -e; for preset in $(TEST_PRESETS); do \
		echo "== workflow $$preset"; \
		cmake --workflow --preset $$preset; \
	done

test-default test-i386: deps
	@$(FIPS_MODULE) $(if $(filter test-i386,$@),i386,x86_64) || echo "build-fips-module failed: FIPS-mode tests will be skipped"
	cmake --workflow --preset $(patsubst test-%,%,$@)

test-asan test-tsan: deps
	cmake --workflow --preset $(patsubst test-%,%,$@)

run: deps
	cmake --preset default
	cmake --build --preset default
	$(RUN_DEMO)

# Every benchmark beside its anchor, one table; not part of test.
bench: deps
	cmake --preset default
	cmake --build --preset default
	@$(FIPS_MODULE) x86_64 || echo "build-fips-module failed: the FIPS provider rows are skipped"
	scripts/bench build

demo-stash demo-setupkit: deps
	cmake --preset default
	cmake --build --preset default
	scripts/$@ build

# Every fuzz target at once for FUZZ_SECONDS each (clang, libFuzzer); new
# crashes land in build-fuzz/crashes/<target>/.
FUZZ_SECONDS ?= 60

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build32 build-asan build-tsan build-fuzz
