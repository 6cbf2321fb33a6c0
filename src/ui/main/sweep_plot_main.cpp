// The process entry of laminode-sweep-plot, the window layer's helper of laminode-run: it
// draws a parameter sweep's result with the sweep window's plot code and saves the PNG the
// window's "Save Plot (PNG)..." saves. Arguments: the result as JSON, the PNG to write, and
// "--log-x" for a logarithmic sweep.
#include <QApplication>
#include <QStyleFactory>
#include <iostream>
#include <string>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/json_io.h"
#include "common/json_read.h"
#include "ui/plots/plot_canvas.h"
#include "ui/plots/sweep_plot.h"

namespace {

// The toolkit's notes about a session without a desktop (no runtime folder, no display) are
// nothing the runner's user can act on; its errors still show.
void quiet_notes(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "laminode-sweep-plot: " << message.toStdString() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quiet_notes);
    // No window is shown, so none is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QStringList args = QApplication::arguments();
    const bool logx = args.size() == 4 && args[3] == "--log-x";
    if (args.size() != 3 && !logx) {
        std::cerr << "usage: laminode-sweep-plot RESULT.json PLOT.png [--log-x]" << std::endl;
        return 2;
    }
    try {
        using namespace laminode;
        const ValueMap result = map_from_json(parse_json(read_file_bytes(args[1].toStdString())));
        PlotCanvas canvas;
        canvas.resize(sweep_figure_size(canvas));
        PlotAxes& ax = canvas.add_subplot();
        plot_result(ax, result, {.logx = logx});
        canvas.tight_layout();
        save_plot_png(canvas, args[2]);
    } catch (const std::exception& e) {
        std::cerr << "laminode-sweep-plot: " << laminode::describe(e) << std::endl;
        return 1;
    }
    return 0;
}
