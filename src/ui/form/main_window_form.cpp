// Compiling the form once here makes the GUI library generate it from mainwindow.ui and keeps
// the generated code under the project's warning flags.
#include "ui/form/main_window_form.h"
