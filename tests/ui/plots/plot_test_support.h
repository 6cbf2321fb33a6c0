// What the plot-layer tests share: the application object inside a scratch folder (with the
// photoresponse flag off, as the entry sequence leaves it), and synthetic mouse events.
#pragma once

#include <qcustomplot.h>

#include <QApplication>
#include <QMouseEvent>
#include <cstdlib>

#include "app/qt_test_support.h"

namespace laminode::testing {

inline QApplication& plot_test_app() {
    setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);
    return test_app();
}

// Sends a mouse event at a widget position (pixels from the top-left corner).
inline void send_mouse(QWidget& widget, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, widget.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Press at `from`, move through `to`, release there.
inline void drag_mouse(QWidget& widget, QPointF from, QPointF to,
                       Qt::MouseButton button = Qt::LeftButton) {
    send_mouse(widget, QEvent::MouseButtonPress, from, button, button);
    send_mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
    send_mouse(widget, QEvent::MouseMove, to, Qt::NoButton, button);
    send_mouse(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// Counts the redraws of a canvas while it lives.
struct ReplotCounter {
    explicit ReplotCounter(QCustomPlot& plot)
        : connection(QObject::connect(&plot, &QCustomPlot::afterReplot, [this] { ++count; })) {}
    ~ReplotCounter() { QObject::disconnect(connection); }
    int count = 0;
    QMetaObject::Connection connection;
};

}  // namespace laminode::testing
