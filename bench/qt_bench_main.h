// The main of a benchmark program that opens windows: an offscreen Qt application in a
// profile folder of its own (the main window reads and writes the per-user settings), which
// is removed afterwards.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace laminode::bench {

inline int run_qt_benchmarks(int argc, char** argv) {
    namespace fs = std::filesystem;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LAMINODE_ENABLE_PHOTOCATHODE", "0", 1);
    std::string pattern = (fs::temp_directory_path() / "laminode-bench-XXXXXX").string();
    const fs::path profile = mkdtemp(pattern.data());
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        setenv(var, profile.c_str(), 1);
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName("Laminode");
        QApplication::setApplicationName("Laminode");
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::error_code ec;
    fs::remove_all(profile, ec);
    return 0;
}

}  // namespace laminode::bench
