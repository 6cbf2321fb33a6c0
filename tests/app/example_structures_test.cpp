/*
 * Checks how bundled example structures are found, named and listed. A file name is turned into a
 * display label, an ordered row of candidate folders is searched for the examples, and a folder is
 * read into labelled files and sub-folders. The search and listing tests build real files in a
 * scratch folder, step by step, so each expectation depends on what earlier lines created. The
 * candidate order is checked on made-up paths that need not exist.
 */
#include "app/example_structures.h"

#include <gtest/gtest.h>

#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

TEST(ExampleLabel, SpecialWordsCapitalisedWordsAndOnlyTheLastExtensionGone) {
    // Underscores and hyphens both split words, and a run of them leaves no empty word:
    // "gan__2d-gas" gives "GaN 2D Gas" and "__" gives an empty label. Dots do not split, so
    // "my.structure.rev2" stays one word.
    const std::pair<const char*, const char*> cases[] = {
        {"pn_junction.pjson", "Pn Junction"},
        {"AlGaAs-GaAs_HEMT.pjson", "AlGaAs GaAs HEMT"},
        {"algan_gan_hemt.pjson", "AlGaN GaN HEMT"},
        {"gan__2d-gas.pjson", "GaN 2D Gas"},
        {"cv_SiO2_mis.pjson", "CV SiO2 MIS"},
        {"my.structure.rev2.pjson", "My.structure.rev2"},
        {"/some/folder/quantum_devices", "Quantum Devices"},
        {"INGAAS_qw_dx-si_hf_mos_gap.pjson", "InGaAs QW DX Si HF MOS GaP"},
        {"__.pjson", ""},
    };
    for (const auto& [name, want] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(example_label(name), want);
    }
}

TEST(ExamplesFolder, FirstExistingCandidateElseTheModuleFolder) {
    TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path exe = root / "app" / "bin" / "laminode";
    const fs::path module = root / "src";
    const fs::path cwd = root / "work";
    for (const fs::path& f : {exe.parent_path(), module, cwd}) fs::create_directories(f);

    // With no candidate on disk the module folder is returned although it is missing too, so a
    // returned path does not prove that the folder exists.
    EXPECT_EQ(bundled_structures_dir(exe, module, cwd), module / "structures");
    fs::create_directories(cwd / "structures");
    // The working folder comes last in the order and wins here as the only one that exists.
    EXPECT_EQ(bundled_structures_dir(exe, module, cwd), cwd / "structures");
    fs::create_directories(module / "structures");
    EXPECT_EQ(bundled_structures_dir(exe, module, cwd), module / "structures");
    // Beside the executable wins, with or without category folders inside.
    fs::create_directories(exe.parent_path() / "structures");
    EXPECT_EQ(bundled_structures_dir(exe, module, cwd), exe.parent_path() / "structures");
    // A file of that name is no folder.
    fs::remove(exe.parent_path() / "structures");
    write_file(exe.parent_path() / "structures", "x");
    EXPECT_EQ(bundled_structures_dir(exe, module, cwd), module / "structures");
}

TEST(ExamplesFolder, ApplicationBundleOnlyWhenBothFolderNamesMatch) {
    const fs::path module = "/m";
    const fs::path cwd = "/w";
    EXPECT_EQ(structures_dir_candidates("/A.app/Contents/MacOS/laminode", module, cwd),
              (std::vector<fs::path>{"/A.app/Contents/Resources/structures",
                                     "/A.app/Contents/MacOS/structures", "/m/structures",
                                     "/w/structures"}));
    EXPECT_EQ(
        structures_dir_candidates("/A.app/Other/MacOS/laminode", module, cwd),
        (std::vector<fs::path>{"/A.app/Other/MacOS/structures", "/m/structures", "/w/structures"}));
    // An empty executable path adds no candidate of its own, rather than a relative "structures".
    EXPECT_EQ(structures_dir_candidates("", module, cwd),
              (std::vector<fs::path>{"/m/structures", "/w/structures"}));
}

TEST(ListExamples, FilesByLabelThenSubFoldersWithExamplesOfTheirOwn) {
    TempDir dir;
    const fs::path root = dir.path() / "quantum_devices";
    fs::create_directories(root);
    for (const char* name : {"ingaas_well.pjson", "infra_red.pjson", "notes.txt", "b.PJSON"})
        write_file(root / name, "{}");
    fs::create_directories(root / "folder.pjson");  // a folder is no example
    fs::create_directories(root / "Wells");
    write_file(root / "Wells" / "qw.pjson", "{}");
    fs::create_directories(root / "apart" / "inner");
    write_file(root / "apart" / "inner" / "deep.pjson", "{}");  // no example of its own
    fs::create_directories(root / "empty");

    const ExampleFolder listing = list_examples(root);
    // Of the four files, "notes.txt" and "b.PJSON" drop out: the extension is compared with its
    // case. In plain byte order "InGaAs Well" would come first, as "G" sorts before "f".
    ASSERT_EQ(listing.files.size(), 2u);
    // Lower-case order: "Infra Red" before "InGaAs Well".
    EXPECT_EQ(listing.files[0].label, "Infra Red");
    EXPECT_EQ(listing.files[0].path, root / "infra_red.pjson");
    EXPECT_EQ(listing.files[1].label, "InGaAs Well");
    // "apart" has an example only one level deeper, and "empty" and "folder.pjson" have none,
    // which leaves "Wells".
    ASSERT_EQ(listing.folders.size(), 1u);
    EXPECT_EQ(listing.folders[0].label, "Wells");
    ASSERT_EQ(listing.folders[0].files.size(), 1u);
    EXPECT_EQ(listing.folders[0].files[0].label, "QW");

    EXPECT_TRUE(list_examples(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace laminode
