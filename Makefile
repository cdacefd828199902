# Front door: set-up, build and test through the CMake presets.
JOBS ?= $(shell nproc)
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)

TEST_PRESETS ?= default i386 asan tsan
RUN_DEMO ?= scripts/demo-cloud build

.PHONY: deps test run clean test-default test-i386 test-asan test-tsan

deps:
	scripts/install-deps

test: deps
	@set -e; for preset in $(TEST_PRESETS); do \
		echo "== workflow $$preset"; \
		cmake --workflow --preset $$preset; \
	done

test-default test-i386 test-asan test-tsan: deps
	cmake --workflow --preset $(patsubst test-%,%,$@)

run: deps
	cmake --preset default
	cmake --build --preset default
	$(RUN_DEMO)

clean:
	rm -rf build build32 build-asan build-tsan
