# The two commands: `make run` opens the program, `make test` runs the tests.
# Both install what is missing and build first. `make bench` builds the benchmarks
# and prints the figures that weigh the program against its peers.
BUILD_DIR ?= build
# Parallel jobs for building and testing; MQ_JOBS=5 on a shared machine.
MQ_JOBS ?= $(shell nproc)
export BUILD_DIR MQ_JOBS

.PHONY: all setup run test bench clean

all: setup

setup:
	@bash scripts/setup.sh

run: setup
	./$(BUILD_DIR)/marquelind

test: setup
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(MQ_JOBS)

bench: setup
	cmake --build $(BUILD_DIR) --target bench --parallel $(MQ_JOBS)
	bash scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR)
