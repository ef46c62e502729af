# The two commands: `make run` opens the program, `make test` runs the tests.
# Both install what is missing and build first. `make bench` builds the benchmarks
# and prints the figures that weigh the program against its peers.
BUILD_DIR ?= build
export BUILD_DIR

.PHONY: all setup run test bench clean

all: setup

setup:
	@bash scripts/setup.sh

run: setup
	./$(BUILD_DIR)/marquelind

test: setup
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $$(nproc)

bench: setup
	cmake --build $(BUILD_DIR) --target bench --parallel $$(nproc)
	bash scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR)
