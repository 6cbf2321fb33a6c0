/*
 * Checks how settings text is read into contact types and curve kinds, and that the row tables
 * agree with that reading. Blanks around a key and letter case make no difference, empty text
 * gives the default, and text that matches no key gives nullopt.
 */
#include "model/cv_contact.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace laminode {
namespace {

TEST(CVContact, KeysReadAsTheSettingsWriteThem) {
    const struct {
        const char* text;
        std::optional<CVContact> contact;
    } cases[] = {
        {"schottky_ohmic", CVContact::SchottkyOhmic},
        {" SCHOTTKY_OHMIC ", CVContact::SchottkyOhmic},
        {"", CVContact::SchottkyOhmic},
        {"ideal_ohmic_ohmic", CVContact::IdealOhmicOhmic},
        {"Ohmic_Ohmic", CVContact::IdealOhmicOhmic},
        {"hf_mos_mis", CVContact::MosMis},
        {"mis", std::nullopt},
        {"schottky", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cv_contact_from_text(c.text), c.contact);
    }
    // Each row must be reached both from its key and from its enum value. A key the reader does
    // not know fails here, and so do two rows with different keys for one contact.
    for (const CVContactRow& row : CV_CONTACTS) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_EQ(cv_contact_from_text(row.key), row.contact);
        EXPECT_EQ(cv_contact_row(row.contact).key, row.key);
    }
}

TEST(CVContact, CurveKindsReadAsTheSettingsWriteThem) {
    const struct {
        const char* text;
        std::optional<MosCurve> curve;
    } cases[] = {
        {"high_frequency", MosCurve::HighFrequency},
        {"", MosCurve::HighFrequency},
        {" Quasi_Static", MosCurve::QuasiStatic},
        {"deep_depletion", MosCurve::DeepDepletion},
        {"hf", std::nullopt},
        {"low frequency", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mos_curve_from_text(c.text), c.curve);
    }
    EXPECT_EQ(MOS_CURVES[0].curve, MosCurve::HighFrequency) << "the first kind is the default";
    // Fails when two rows with different keys share one kind.
    for (const MosCurveRow& row : MOS_CURVES) EXPECT_EQ(mos_curve_row(row.curve).key, row.key);
}

}  // namespace
}  // namespace laminode
