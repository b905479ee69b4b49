// The texture format mapping and the graphics exception family.

#include "vyr/tests/g3d/G3DTestSupport.h"

#include "vyr/g3d/d3d11/FormatMapping.h"

namespace vyr::g3d::test
{
    namespace format_and_error_tests
    {
    namespace
    {
        // Marks a refused pair in the table. DXGI_FORMAT_UNKNOWN can serve for this because no
        // pair is expected to map to it.
        constexpr DXGI_FORMAT No = DXGI_FORMAT_UNKNOWN;

        // One row of the expected mapping. The format is kept as a raw code so that rows can also
        // hold numbers that are not texture formats.
        struct MappingCase
        {
            uint8_t format;
            // The index is the number of the colour space, so the order of the four columns
            // matters.
            DXGI_FORMAT bySpace[4]; // SRGB, Linear, ExtendedLinear, Raw
        };

        // Row 9, for example, is refused in space 0, maps to R8_UNORM in space 1, is refused in
        // space 2 and maps to R8_UNORM again in space 3. Some codes share a whole row, such as 3
        // and 6 or 14 and 15, so a DXGI format does not lead back to a single code. Only row 13
        // has an entry for ExtendedLinear, and the depth formats 28 to 31 map in the Raw column
        // alone.
        const MappingCase MappingCases[] = {
            {3, {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM, No, DXGI_FORMAT_R8G8B8A8_UNORM}},
            {6, {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM, No, DXGI_FORMAT_R8G8B8A8_UNORM}},
            {9, {No, DXGI_FORMAT_R8_UNORM, No, DXGI_FORMAT_R8_UNORM}},
            {10, {No, DXGI_FORMAT_R16_UNORM, No, DXGI_FORMAT_R16_UNORM}},
            {11, {No, DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, No, No}},
            {12, {No, DXGI_FORMAT_R10G10B10A2_UNORM, No, No}},
            {13, {No, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}},
            {14, {DXGI_FORMAT_BC1_UNORM_SRGB, DXGI_FORMAT_BC1_UNORM, No, No}},
            {15, {DXGI_FORMAT_BC1_UNORM_SRGB, DXGI_FORMAT_BC1_UNORM, No, No}},
            {16, {DXGI_FORMAT_BC2_UNORM_SRGB, DXGI_FORMAT_BC2_UNORM, No, No}},
            {17, {DXGI_FORMAT_BC2_UNORM_SRGB, DXGI_FORMAT_BC2_UNORM, No, No}},
            {18, {DXGI_FORMAT_BC3_UNORM_SRGB, DXGI_FORMAT_BC3_UNORM, No, No}},
            {19, {DXGI_FORMAT_BC3_UNORM_SRGB, DXGI_FORMAT_BC3_UNORM, No, No}},
            {20, {DXGI_FORMAT_BC7_UNORM_SRGB, DXGI_FORMAT_BC7_UNORM, No, No}},
            {27, {No, DXGI_FORMAT_R32_UINT, No, DXGI_FORMAT_R32_UINT}},
            {28, {No, No, No, DXGI_FORMAT_D16_UNORM}},
            {29, {No, No, No, DXGI_FORMAT_D24_UNORM_S8_UINT}},
            {30, {No, No, No, DXGI_FORMAT_D32_FLOAT}},
            {31, {No, No, No, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}},
            // Codes outside the table are refused in every colour space.
            {0, {No, No, No, No}},
            {1, {No, No, No, No}},
            {2, {No, No, No, No}},
            {21, {No, No, No, No}},
            {32, {No, No, No, No}},
            {255, {No, No, No, No}},
        };
    }

    TEST(FormatMapping, EveryFormatAndColourSpacePairMapsOrIsRefusedWithItsLogLine)
    {
        for (const MappingCase& row : MappingCases)
        {
            // Space 4 lies one past the last column. It is expected to be refused for each format,
            // and the check on the next line keeps it from indexing beyond the row.
            for (uint8_t space = 0; space < 5; ++space)
            {
                const DXGI_FORMAT expected = space < 4 ? row.bySpace[space] : No;
                // A new sink for each pair makes the log checks below see the lines of that pair
                // only.
                CaptureSink log;
                ScopedSink scope(log);
                if (expected != No)
                {
                    EXPECT_EQ(d3d11::MapTextureFormat(TextureFormat(row.format), ColourSpace(space)), expected)
                        << int(row.format) << " cs " << int(space);
                    // A mapping that succeeds must not log anything.
                    EXPECT_TRUE(log.Lines().empty());
                    continue;
                }
                // The exception carries no message of its own. Which format and space were refused
                // can be read only from the log line.
                EXPECT_EQ(ThrownText<core::InvalidArgument>(
                              [&] { d3d11::MapTextureFormat(TextureFormat(row.format), ColourSpace(space)); }),
                          "InvalidArgument")
                    << int(row.format) << " cs " << int(space);
                // to_string promotes the uint8_t to an int and so writes digits: format 9 in space
                // 0 gives "1 unsupported or invalid texture format 9 cs:0".
                EXPECT_EQ(log.Lines(), std::vector<std::string>{"1 unsupported or invalid texture format " +
                                                                std::to_string(row.format) + " cs:" +
                                                                std::to_string(space)});
            }
        }
    }

    // The depth mapping takes no colour space, and its refusal line therefore ends after the
    // format code, without the " cs:" part.
    TEST(FormatMapping, DepthViewsHaveTheirOwnMapping)
    {
        EXPECT_EQ(d3d11::MapDepthFormat(TextureFormat::D16), DXGI_FORMAT_D16_UNORM);
        EXPECT_EQ(d3d11::MapDepthFormat(TextureFormat::D24S8), DXGI_FORMAT_D24_UNORM_S8_UINT);
        EXPECT_EQ(d3d11::MapDepthFormat(TextureFormat::D32F), DXGI_FORMAT_D32_FLOAT);
        EXPECT_EQ(d3d11::MapDepthFormat(TextureFormat::D32FS8), DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
        // Codes 3 and 27 are colour formats that the general mapping accepts in some spaces but
        // that cannot serve as depth views. Code 32 is refused by both mappings.
        for (uint8_t code : {uint8_t(3), uint8_t(27), uint8_t(32)})
        {
            CaptureSink log;
            ScopedSink scope(log);
            EXPECT_EQ(ThrownText<core::InvalidArgument>([&] { d3d11::MapDepthFormat(TextureFormat(code)); }),
                      "InvalidArgument");
            EXPECT_EQ(log.Lines(),
                      std::vector<std::string>{"1 unsupported or invalid texture format " + std::to_string(code)});
        }
    }

    // The text is the kind, followed by a colon, a space and the message if there is one. Without
    // a message the kind stands alone, with no trailing colon.
    TEST(GraphicsErrors, KindsAndMessagesMakeTheText)
    {
        EXPECT_EQ(Std(GraphicsException("shader compile failed").Text().View()),
                  "GraphicsException: shader compile failed");
        EXPECT_EQ(Std(GraphicsException().Text().View()), "GraphicsException");
        EXPECT_EQ(Std(BackendNotSupported("dxgi.dll or d3d11.dll failed signature verification").Text().View()),
                  "BackendNotSupported: dxgi.dll or d3d11.dll failed signature verification");
        EXPECT_EQ(Std(ShaderCompileError("no includes").Text().View()), "ShaderCompileError: no includes");
        EXPECT_EQ(Std(ShaderLinkError().Text().View()), "ShaderLinkError");
        EXPECT_EQ(Std(ShaderLanguageNotSupported().Text().View()), "ShaderLanguageNotSupported");
        EXPECT_EQ(Std(UnsupportedVersion().Text().View()), "UnsupportedVersion");
        EXPECT_EQ(Std(BadFormat().Text().View()), "BadFormat");
        EXPECT_EQ(Std(OutOfBoundsShader().Text().View()), "OutOfBoundsShader");
        EXPECT_EQ(Std(FeatureNotSupported().Text().View()), "FeatureNotSupported");
        EXPECT_EQ(Std(FilterModeNotSupported().Text().View()), "FilterModeNotSupported");

        // A copy must keep both parts, the kind and the message.
        const GraphicsException original("enum adapters failed");
        const GraphicsException copy(original);
        EXPECT_EQ(Std(copy.Text().View()), "GraphicsException: enum adapters failed");
        EXPECT_STREQ(copy.Kind(), original.Kind());
    }

    TEST(GraphicsErrors, HandlersSeeTheirBranchOfTheTree)
    {
        // Runs a callable that throws and returns the label of the handler that took it. An
        // exception that fits none of the handlers leaves the lambda and fails the test.
        auto caughtAs = [](auto raise)
        {
            std::string branches;
            // C++ runs the first handler that fits, so the order counts. GraphicsException has to
            // come last, or it would take each exception derived from it before the narrower
            // handlers were tried.
            try
            {
                raise();
            }
            catch (const ShaderException&)
            {
                branches += "shader ";
            }
            catch (const QSHException&)
            {
                branches += "qsh ";
            }
            catch (const GraphicsException&)
            {
                branches += "graphics ";
            }
            return branches;
        };
        EXPECT_EQ(caughtAs([] { throw ShaderLinkError(); }), "shader ");
        EXPECT_EQ(caughtAs([] { throw ShaderCompileError("x"); }), "shader ");
        EXPECT_EQ(caughtAs([] { throw ShaderLanguageNotSupported(); }), "shader ");
        // The label also shows that the QSH kinds are not ShaderExceptions, since that handler
        // stands first and would have taken them.
        EXPECT_EQ(caughtAs([] { throw UnsupportedVersion(); }), "qsh ");
        EXPECT_EQ(caughtAs([] { throw OutOfBoundsShader(); }), "qsh ");
        EXPECT_EQ(caughtAs([] { throw FilterModeNotSupported(); }), "graphics ");
        EXPECT_EQ(caughtAs([] { throw BackendNotSupported("x"); }), "graphics ");

        // If OutOfBoundsShader did not derive from BadFormat, it would escape this block and gtest
        // would report a failure.
        try
        {
            throw OutOfBoundsShader();
        }
        catch (const BadFormat& exception)
        {
            // Caught by reference, the object is not sliced, and Kind still names the type that
            // was thrown and not the handler's type.
            EXPECT_STREQ(exception.Kind(), "OutOfBoundsShader");
        }
        // The same check for the feature branch: FilterModeNotSupported must be caught as a
        // FeatureNotSupported and keep its own kind.
        try
        {
            throw FilterModeNotSupported();
        }
        catch (const FeatureNotSupported& exception)
        {
            EXPECT_STREQ(exception.Kind(), "FilterModeNotSupported");
        }
        // The graphics kinds are not the base library's namesakes.
        static_assert(!std::is_base_of_v<core::FeatureNotSupported, FeatureNotSupported>);
        // ThrownText relies on this relation: its second handler catches core::Exception, and so
        // can report a graphics exception raised where another type was expected.
        static_assert(std::is_base_of_v<core::Exception, GraphicsException>);
    }
    }
}
