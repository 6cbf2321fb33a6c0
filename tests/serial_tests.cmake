# Run by ctest after the discovered tests are defined.
set_tests_properties(InstalledApplication.WorkedFromTheKeyboard
                     InstalledApplication.ShowsItsWindowAndEndsWithStatusZeroWhenClosed
                     PROPERTIES RUN_SERIAL TRUE)
