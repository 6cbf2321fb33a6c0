# Stands for the Python tests when the module could not be built.
message(FATAL_ERROR "The Python module was not built: ${MISSING} not found. Install it "
                    "(scripts/install-deps), or configure with -DLAMINODE_BUILD_PYTHON=OFF.")
