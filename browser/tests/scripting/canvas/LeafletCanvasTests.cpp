// Leaflet's vector layers: its SVG renderer needs the SVG geometry methods this engine does not
// have (createSVGRect), so a map draws its paths through its canvas renderer (preferCanvas); the
// lines cut from that renderer draw what Chromium draws.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace leaflet_canvas_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using LeafletCanvasTest = BindingFixture;

    TEST_F(LeafletCanvasTest, TheCanvasRendererDrawsAPolygonAndACircle)
    {
        std::ifstream file("data/libraries/leaflet-vectors.js", std::ios::binary);
        ASSERT_TRUE(file) << "data/libraries/leaflet-vectors.js is missing";
        std::ostringstream text;
        text << file.rdbuf();
        Evaluate(text.str().c_str());
        // Chromium: "svg true canvas true renderer svg/canvas | " and the same pixels. Without the
        // SVG geometry methods Leaflet has no default renderer (its paths' addTo throws) and its
        // canvas renderer is the one to ask for.
        EXPECT_EQ(Run("leafletProbe()"), "svg false canvas true renderer null/canvas | 255,0,0,51 255,0,0,255 "
                                         "255,0,0,255 0,0,255,51 0,0,255,255 0,0,0,0");
    }
}
}
