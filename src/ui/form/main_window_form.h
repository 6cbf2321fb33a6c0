#pragma once

// The main window's form, generated from mainwindow.ui beside this header: `Ui_MainWindow`,
// whose `setupUi` builds the whole widget tree on a QMainWindow and whose `retranslateUi` sets
// every text. The main window includes this header rather than the generated one, so that the
// form is found beside its .ui file wherever the including code lives.
#include "ui_mainwindow.h"
