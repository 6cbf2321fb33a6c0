// What the structure-editor tests share: a main window with every box answered and recorded,
// tables typed into it cell by cell as the item editor does, and a readable form of a
// simulation input for failure messages.
#pragma once

#include <gtest/gtest.h>

#include <QTableWidget>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/pyformat.h"
#include "model/simulation_input.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_fixture.h"

namespace laminode::testing {

// Rows of cell texts; an empty text leaves the cell without an item.
using TypedRows = std::vector<std::vector<std::string>>;

// Replaces the table by `rows`, each cell written through the model as the item editor does.
inline void type_rows(QTableWidget& table, const TypedRows& rows) {
    table.setRowCount(0);
    table.setRowCount(static_cast<int>(rows.size()));
    QAbstractItemModel* model = table.model();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& cells = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            const std::string& text = cells[static_cast<std::size_t>(c)];
            if (!text.empty()) model->setData(model->index(r, c), QString::fromStdString(text));
        }
    }
}

// Every cell's text, "<none>" for a cell without an item.
inline TypedRows cell_texts(const QTableWidget& table) {
    TypedRows out;
    for (int r = 0; r < table.rowCount(); ++r) {
        out.emplace_back();
        for (int c = 0; c < table.columnCount(); ++c) {
            const QTableWidgetItem* item = table.item(r, c);
            out.back().push_back(item ? item->text().toStdString() : "<none>");
        }
    }
    return out;
}

inline std::string text_of(const std::optional<double>& v) { return v ? repr_double(*v) : "none"; }

inline std::string describe(const SimulationInput& sim) {
    std::ostringstream out;
    for (const LayerInput& l : sim.layers) {
        out << l.material << " " << repr_double(l.thickness_nm)
            << "nm x=" << text_of(l.alloy_fraction) << "/" << text_of(l.alloy_fraction_end) << " "
            << l.alloy_grad_mode.value_or("-") << " Na=" << repr_double(l.Na_cm3) << "/"
            << text_of(l.Na_cm3_end) << " " << l.Na_grad_mode.value_or("-")
            << " Nd=" << repr_double(l.Nd_cm3) << "/" << text_of(l.Nd_cm3_end) << " "
            << l.Nd_grad_mode.value_or("-") << " Ed=" << text_of(l.dopant_depth_eV)
            << " V=" << text_of(l.Ef_eV) << " mu_p=" << text_of(l.mu_p_cm2Vs)
            << " mu_n=" << text_of(l.mu_n_cm2Vs) << "\n";
    }
    const BoundaryConditions& b = sim.boundary;
    out << "boundary " << value_text(b.bc_type) << " phi=" << text_of(b.barrier_height_eV)
        << " V=" << text_of(b.contact_voltage_V) << " pin=" << text_of(b.surface_pinning_eV)
        << " ns=" << text_of(b.surface_ns_cm2) << " freeze=" << b.freeze_minority << "\n";
    const SimulationOptions& o = sim.options;
    out << "options T=" << repr_double(o.temperature_K) << " ion=" << o.fully_ionized
        << " e=" << o.include_electrons << " h=" << o.include_holes << " cv=" << o.enable_cv
        << " sch=" << o.enable_schrodinger << " " << repr_double(o.schrodinger_start_nm) << ".."
        << repr_double(o.schrodinger_stop_nm) << " mesh=" << repr_double(o.schrodinger_mesh_nm)
        << " direct=" << o.use_direct_gap << " qsc=" << o.quantum_self_consistent
        << " dx=" << repr_double(o.mesh_dx_nm) << "\n";
    out << "terminals " << text_of(sim.top_contact_V) << " " << text_of(sim.bottom_contact_V);
    if (sim.substrate)
        out << " substrate '" << sim.substrate->material << "' open=" << sim.substrate->rear_open;
    out << " notes=" << sim.extensions.size();
    return out.str();
}

// A fresh main window for each test, its form at the fixed defaults, every box recorded.
class EditorTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        window = make_window();
        window->_reset_form_to_defaults();
        dialogs_.boxes.clear();
    }
    void TearDown() override {
        window.reset();
        MainWindowTest::TearDown();
    }

    QTableWidget& table() { return *window->ui.tableWidget; }

    std::unique_ptr<MainWindow> window;
};

}  // namespace laminode::testing
