// The materials module: immutable material records (binary compounds and insulators with
// fixed parameters, ternary alloys with parameters as curves of the composition x), the
// parameter-key spellings they answer to, the database of records, the reader of the
// "laminode-materials" JSON file, and the choice of which copy of that file is read
// (factory copy beside the executable or the editable per-user copy), with the per-user
// copy's creation and backup.
#pragma once

#include "model/material_database.h"
#include "model/material_records.h"
#include "model/materials_file.h"
#include "model/materials_location.h"
