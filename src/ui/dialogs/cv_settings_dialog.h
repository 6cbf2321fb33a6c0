// The modal dialog that confirms the settings of a C-V sweep: bias range and step, the
// terminal model, the Schottky barrier and the two guards that stop a sweep early. It edits
// ten keys of a map in the CVSettings key layout and passes every other key through.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/value_map.h"
#include "model/cv_settings_entries.h"
#include "ui_cv_settings_dialog.h"

namespace laminode {

class CVSettingsDialog : public QDialog {
  public:
    // Fields filled from `defaults` (CVSettings::to_dict of the remembered settings, or an
    // empty map for the dialog's own values); the caller's map is not changed.
    // `notes` say what was changed in the defaults to fit the structure; they are shown above
    // the fields, each on its own line.
    explicit CVSettingsDialog(QWidget* parent = nullptr, const ValueMap& defaults = {},
                              const std::vector<std::string>& notes = {});

    // Runs a new dialog modally: (the settings map of a successful Run, true), or
    // (nothing, false) when the user cancels. CVSettings::from_dict reads the map.
    static std::pair<std::optional<ValueMap>, bool> get_cv_settings(
        QWidget* parent = nullptr, const ValueMap& defaults = {},
        const std::vector<std::string>& notes = {});

    // The defaults with the ten edited keys set from the fields; ValueError with the message
    // of the first bad entry.
    ValueMap get_settings() const;

    // The map recorded by the last successful Run.
    const std::optional<ValueMap>& validated_settings() const { return _validated_settings; }
    const Ui::CVSettingsDialog& ui() const { return ui_; }

  private:
    void _on_run();
    void _update_enabled();
    CVSettingsEntries entries() const;

    Ui::CVSettingsDialog ui_;
    ValueMap _work;
    std::optional<ValueMap> _validated_settings;
};

}  // namespace laminode
