// The delivered example structures and the "Open Example" submenu of the File menu.
#include <QAction>
#include <QMenu>

#include "app/crash_handler_qt.h"
#include "app/example_structures.h"
#include "ui/main/main_window.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

// The folder's examples as entries of `menu`, then its sub-folders as submenus.
void add_examples(MainWindow& window, QMenu* menu, const ExampleFolder& listing) {
    // Files come before folders at each level, and the recursion below repeats that order to
    // whatever depth the listing has.
    for (const ExampleFile& file : listing.files) {
        auto* action = new QAction(QString::fromStdString(file.label), &window);
        // Tool tips may be read as rich text, so the path is escaped first; a folder name holding
        // "&" or "<" then shows literally. The no-wrap mode keeps a long path on one line.
        action->setToolTip(Qt::convertFromPlainText(QString::fromStdString(file.path.string()),
                                                    Qt::WhiteSpaceNoWrap));
        // The path is captured by value, so the entry does not depend on the listing once the menu
        // is built.
        QObject::connect(
            action, &QAction::triggered, &window,
            reporting_errors([&window, path = file.path] { window.open_structure_path(path); }));
        menu->addAction(action);
    }
    for (const ExampleFolder& sub : listing.folders)
        add_examples(window, menu->addMenu(QString::fromStdString(sub.label)), sub);
}

}  // namespace

QString MainWindow::_example_label(const fs::path& path) {
    return QString::fromStdString(example_label(path));
}

void MainWindow::_setup_examples_menu() {
    auto* menu = new QMenu("Open &Example...", this);
    // insertMenu places the submenu directly before the Save action.
    ui.menuFile->insertMenu(ui.actionSave, menu);
    _fill_examples_menu(menu, bundled_structures_dir());
}

void MainWindow::_fill_examples_menu(QMenu* menu, const fs::path& root) {
    bool any_examples = false;
    for (const ExampleCategory& category : example_categories()) {
        const fs::path folder = root / category.folder;
        // The error_code overload makes a missing or unreadable folder count as no directory, so
        // the category is skipped instead of an exception ending the menu's construction.
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        QMenu* submenu = menu->addMenu(category.title);
        _populate_examples_menu(submenu, folder);
        // An existing but empty category stays visible, greyed out, and does not count as an
        // example. With two such categories the menu shows both disabled and the placeholder below
        // them.
        if (submenu->actions().isEmpty())
            submenu->setEnabled(false);
        else
            any_examples = true;
    }
    if (!any_examples) menu->addAction("(No bundled examples found)")->setEnabled(false);
}

void MainWindow::_populate_examples_menu(QMenu* menu, const fs::path& folder) {
    add_examples(*this, menu, list_examples(folder));
}

}  // namespace laminode
