# The two commands: `make run` opens the program, `make test` runs the tests.
# Both install what is missing and build first.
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

clean:
	rm -rf $(BUILD_DIR)
