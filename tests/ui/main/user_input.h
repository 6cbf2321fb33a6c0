// Mouse and keyboard as a user works them, through the toolkit's test input: clicks land
// on the widget's window and keys go to whatever has the focus, so the program sees the same
// events as from a real keyboard and mouse, modal windows included.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace laminode::testing {

// A left click at `pos` (the widget's centre when none), delivered to its window as the
// window system delivers one: modal windows block it and the widget under the point gets it.
inline void click(QWidget* widget, std::optional<QPoint> pos = std::nullopt) {
    ASSERT_NE(widget, nullptr);
    QWidget* top = widget->window();
    ASSERT_NE(top->windowHandle(), nullptr)
        << "not on screen: " << top->windowTitle().toStdString();
    const QPoint at = widget->mapTo(top, pos.value_or(widget->rect().center()));
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
}

// A key to the window that has the keyboard, which hands it to its focus widget.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  const QString& text = {}) {
    QWindow* target = QGuiApplication::focusWindow();
    ASSERT_NE(target, nullptr) << "no window has the keyboard";
    QTest::sendKeyEvent(QTest::Click, target, key, text, modifiers);
}

// Printable keys one at a time: the first key into a table cell opens the cell's editor,
// which then has the focus and takes the rest.
inline void type_text(const QString& text) {
    for (const QChar c : text) {
        const char ascii = c.toLatin1();
        const bool shifted = std::isupper(static_cast<unsigned char>(ascii));
        const auto key = static_cast<Qt::Key>(std::toupper(static_cast<unsigned char>(ascii)));
        press(key, shifted ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

// Brings a window to the front as a click on it would, and waits until it has the keyboard.
inline void activate(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << window->windowTitle().toStdString();
}

// Clicks a cell, types over it and confirms with Return. An empty text leaves the cell.
inline void type_cell(QTableWidget& table, int row, int col, const QString& text) {
    if (text.isEmpty()) return;
    click(table.viewport(), table.visualRect(table.model()->index(row, col)).center());
    type_text(text);
    press(Qt::Key_Return);
}

// Rows of cell texts typed into the table from its first row; the table must have the rows.
inline void type_table(QTableWidget& table, const std::vector<std::vector<std::string>>& rows) {
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[static_cast<std::size_t>(r)].size()); ++c)
            type_cell(table, r, c,
                      QString::fromStdString(
                          rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
}

// Clicks into a text field, selects what it holds and types over it.
inline void type_field(QWidget* field, const QString& text) {
    click(field);
    press(Qt::Key_A, Qt::ControlModifier);
    type_text(text);
}

// Picks a combo item by its text from the keyboard: the item search of a closed combo.
inline void choose(QComboBox* combo, const QString& text) {
    combo->setFocus(Qt::MouseFocusReason);
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    while (combo->currentIndex() > index) press(Qt::Key_Up);
    while (combo->currentIndex() < index) press(Qt::Key_Down);
}

// Runs `act` on the first modal window of type T that the event loop shows while this
// lives; `seen` tells whether one came. It keeps looking on every pass of the loop, since a
// key or click may open the window only a pass or two after it was pressed.
template <class T>
class WhenModal {
  public:
    explicit WhenModal(std::function<void(T&)> act) : act_(std::move(act)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    bool seen = false;

  private:
    void look() {
        auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!window) return;
        timer_.stop();
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_TRUE(QTest::qWaitFor([window] { return window->focusWidget() != nullptr; }));
        act_(*window);
    }

    std::function<void(T&)> act_;
    QTimer timer_;
};

}  // namespace laminode::testing
