/*
 * Builds small shader program files in memory and checks how they are read, and how they are
 * turned into linked shaders. A test describes a file with QshBytes and wraps its bytes in a
 * stream. Reading tests stop at QSHFile::Read, while loading tests pass the stream on with two
 * loader callbacks and the shared device. Records point at sources by index and name a back end;
 * loading picks a record, checks it, asks the loaders for the paths and links the results. The
 * loaders note their requests, so the order of these steps can be checked too.
 */
#include "vyr/tests/shaders/ShaderTestSupport.h"

#include "core/Exception.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/ShaderProgram.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace shader_program_tests
{
using namespace core::literals;

namespace
{
    using namespace vyr;
    using namespace vyr::test;
    using g3d::QSHFile;

    // A program file put together byte by byte. The bytes the reader passes
    // over hold values other than 0, so that reading them would show.
    struct QshBytes
    {
        // These defaults make a header that the reader accepts; a test overwrites one of them to
        // spoil the file.
        std::string magic = "qsh";
        uint8_t version = 1;
        uint8_t exponent = 2;
        // Inside QshBytes this name hides the support function Source, which the tests call to
        // make a stream from bytes.
        struct Source
        {
            // 1 marks data as the path of a source, 0 as embedded content.
            uint8_t flags;
            std::string data;
        };
        std::vector<Source> sources;
        std::vector<std::array<uint8_t, 8>> records;

        // The builder calls return the object so that they can be chained. A source's index is its
        // place in the order of Path and Data calls, counted from 0. Nothing here checks the
        // indices given to Record, so a test can write bad ones.
        QshBytes& Path(const std::string& path)
        {
            sources.push_back({0x01, path});
            return *this;
        }
        QshBytes& Data(const std::string& data)
        {
            sources.push_back({0x00, data});
            return *this;
        }
        // A stage index of 255 means no stage. The back end comes third in the arguments but is
        // byte 5 of the record, behind the five stage indices. The two bytes after it are filler.
        QshBytes& Record(uint8_t vertex, uint8_t pixel, uint8_t backend = 11, uint8_t third = 255,
                         uint8_t fourth = 255, uint8_t fifth = 255)
        {
            records.push_back({vertex, pixel, third, fourth, fifth, backend, 0x5A, 0xC3});
            return *this;
        }

        std::string Bytes() const
        {
            // The header is 8 bytes: three of magic, the version, the exponent, the two counts and
            // one filler byte. A count has a single byte, so at most 255 sources and 255 records
            // can be written correctly.
            std::string out = magic;
            out += char(version);
            out += char(exponent);
            out += char(sources.size());
            out += char(records.size());
            out += char(0xA5);
            // Source data is padded to a multiple of 1 << exponent, which is 4 for exponent 2 and
            // 1 for exponent 0. Larger exponents are written without padding, which does not
            // matter as such a file is expected to be refused.
            const size_t alignment = size_t(1) << (exponent <= 2 ? exponent : 0);
            for (const Source& source : sources)
            {
                const size_t length = source.data.size();
                // In an entry header the flags are byte 2 and the length is bytes 4 and 5, low
                // byte first, so data can have up to 65535 bytes. The length does not count the
                // padding.
                out += std::string{char(0x11), char(0x22), char(source.flags), char(0x33),
                                   char(length & 0xFF), char(length >> 8), char(0x44), char(0x55)};
                out += source.data;
                // The outer remainder makes the padding 0 when the length already fits: with
                // alignment 4, a length of 13 gives (4 - 1) % 4 = 3, and 12 gives (4 - 0) % 4 = 0.
                out += std::string((alignment - length % alignment) % alignment, char(0x66));
            }
            for (const auto& record : records)
                out += std::string(record.begin(), record.end());
            return out;
        }
    };

    TEST(ShaderProgramFile, ReadsSourcesAndRecordsWithPadding)
    {
        for (uint8_t exponent : {uint8_t(2), uint8_t(0)})
        {
            SCOPED_TRACE(int(exponent));
            QshBytes file;
            file.exponent = exponent;
            // The second record names source 7 although there are three. Reading must accept it,
            // because indices are checked when a program is loaded and not when the file is read.
            file.Path("shaders/a.vsh").Data("12345").Path("..\\b\\c.psh").Record(0, 2).Record(7, 255, 12);
            // Header, three sources and two records add up to 8 + 24 + 16 + 20 + 16 = 84 bytes
            // with exponent 2, and to 8 + 21 + 13 + 18 + 16 = 76 with exponent 0.
            const std::string bytes = file.Bytes();
            // A 13-byte path is followed by 3 padding bytes with exponent 2, by none with 0.
            EXPECT_EQ(bytes.size(), 8 + (8 + 13 + (exponent ? 3 : 0)) + (8 + 5 + (exponent ? 3 : 0)) +
                                        (8 + 10 + (exponent ? 2 : 0)) + 16);

            core::MemoryStream stream = Source(bytes);
            const QSHFile read = QSHFile::Read(stream);
            // The reader has to use up padding and filler as well, down to the last byte.
            EXPECT_TRUE(stream.AtEnd());
            EXPECT_EQ(read.header[4], exponent);
            ASSERT_EQ(read.sources.Count(), 3u);
            EXPECT_TRUE(read.sources[0].HasPath());
            EXPECT_EQ(Std(read.sources[0].path.ToString().View()), "shaders/a.vsh");
            EXPECT_EQ(read.sources[0].path.GetKind(), core::PathName::Relative);
            EXPECT_FALSE(read.sources[1].HasPath());
            EXPECT_EQ(read.sources[1].DataLength(), 5u);
            EXPECT_FALSE(read.sources[1].path.HasComponents());
            // The backslashes come out as slashes, and the leading parent step is kept.
            EXPECT_EQ(Std(read.sources[2].path.ToString().View()), "../b/c.psh");
            ASSERT_EQ(read.programs.Count(), 2u);
            EXPECT_EQ(read.programs[0].VertexSource(), 0u);
            EXPECT_EQ(read.programs[0].PixelSource(), 2u);
            EXPECT_EQ(read.programs[0].Backend(), 11u);
            EXPECT_EQ(read.programs[1].VertexSource(), 7u);
            EXPECT_EQ(read.programs[1].Backend(), 12u);
            // The last filler byte can still be read, so the record keeps its raw bytes.
            EXPECT_EQ(read.programs[1].bytes[7], 0xC3);
        }
    }

    TEST(ShaderProgramFile, RefusesBadHeadersInOrder)
    {
        QshBytes good;
        good.Path("v.hlsl").Record(0, 255);

        QshBytes badMagic = good;
        badMagic.magic = "qsx";
        const std::string badMagicBytes = badMagic.Bytes();
        core::MemoryStream magicOnly = Source(badMagicBytes);
        EXPECT_THROW(QSHFile::Read(magicOnly), g3d::BadFormat);
        // The magic is checked before the version.
        badMagic.version = 2;
        const std::string badBoth = badMagic.Bytes();
        core::MemoryStream both = Source(badBoth);
        EXPECT_THROW(QSHFile::Read(both), g3d::BadFormat);

        for (uint8_t version : {0, 2, 255})
        {
            QshBytes file = good;
            file.version = version;
            const std::string bytes = file.Bytes();
            core::MemoryStream stream = Source(bytes);
            EXPECT_THROW(QSHFile::Read(stream), g3d::UnsupportedVersion);
        }
        // An exponent of 1 is refused even though it lies between 0 and 2, which are both
        // accepted.
        for (uint8_t exponent : {1, 3, 4})
        {
            QshBytes file = good;
            file.exponent = exponent;
            const std::string bytes = file.Bytes();
            core::MemoryStream stream = Source(bytes);
            // EXPECT_THROW would show no more than that a QSHException came. Here the
            // ShaderException handler stands first, so an error belonging to both families would
            // land there and fail the test.
            try
            {
                QSHFile::Read(stream);
                ADD_FAILURE() << "exponent " << int(exponent) << " was read";
            }
            catch (const g3d::ShaderException&)
            {
                ADD_FAILURE() << "a program file error is no shader exception";
            }
            catch (const g3d::QSHException&)
            {
            }
        }
    }

    TEST(ShaderProgramFile, AFileShorterThanItSaysEndsTheStream)
    {
        QshBytes file;
        file.Path("vertex.hlsl").Data("xyz").Record(0, 255).Record(0, 255, 12);
        // The header ends at 8, the first entry header at 16, its 11-byte path at 27 and the one
        // padding byte at 28. The second entry header ends at 36, its data at 39 and its padding
        // at 40. Two records bring the total to 56, so the last cut, at 55, takes one byte off the
        // second record.
        const std::string bytes = file.Bytes();
        // Cut inside the header, an entry header, a path, the padding, a data
        // entry and the records.
        for (size_t length : {size_t(0), size_t(7), size_t(12), size_t(20), size_t(27), size_t(36), size_t(40),
                              bytes.size() - 1})
        {
            SCOPED_TRACE(length);
            const std::string cut = bytes.substr(0, length);
            core::MemoryStream stream = Source(cut);
            EXPECT_THROW(QSHFile::Read(stream), core::EndOfStream);
        }
        // The uncut file has to read without an error, which shows that the failures above come
        // from the cuts.
        core::MemoryStream whole = Source(bytes);
        EXPECT_NO_THROW(QSHFile::Read(whole));
    }

    const std::string ColourVertex = R"(
void Main(float2 position : POSITION, float4 colour : COLOR0, out float4 outPosition : SV_POSITION,
          out float4 outColour : COLOR0)
{
    outPosition = float4(position, 0.0, 1.0);
    outColour = colour;
}
)";

    // Samples at a fixed point, so it needs no texture coordinate from ColourVertex, just the
    // position and the colour.
    const std::string ColourPixel = R"(
Texture2D g_Texture : register(t0);
SamplerState g_Sampler : register(s0);
float4 Main(float4 position : SV_POSITION, float4 colour : COLOR0) : SV_TARGET
{
    return colour * g_Texture.Sample(g_Sampler, float2(0.5, 0.5));
}
)";

    // Loaders over a table of sources that note what they were asked for;
    // the shaders stay theirs, as the asset manager's do.
    struct Loaders
    {
        // The paths that the loaders can serve. A test may add to them.
        std::map<std::string, std::string> sources{{"colour.vs.hlsl", ColourVertex}, {"colour.ps.hlsl", ColourPixel}};
        std::vector<std::string> requests;
        // These lists keep the shaders alive, so the raw pointers handed out stay good as long as
        // the Loaders object does. When a list grows, its Ptr elements move but the shaders they
        // point to stay where they are.
        std::vector<core::Ptr<g3d::IVertexShader>> vertexShaders;
        std::vector<core::Ptr<g3d::IPixelShader>> pixelShaders;

        // The returned function holds on to this, so it must not be called after the Loaders
        // object is gone.
        g3d::VertexShaderLoader Vertex()
        {
            return [this](const core::PathName& path) -> g3d::IVertexShader* {
                const std::string name = Std(path.ToString().View());
                // Noted before the lookup, so a request for a missing path is listed as well.
                requests.push_back("vertex " + name);
                const auto found = sources.find(name);
                // A missing source is reported by a null result, not by an exception; the load
                // then throws a GraphicsException that names the path.
                if (found == sources.end())
                    return nullptr;
                core::MemoryStream stream = Source(found->second);
                vertexShaders.emplace_back(Graphics().CreateVertexShader(&stream, View(name), g3d::ShaderLanguage::HLSL50,
                                                                         NoIncludes()));
                return vertexShaders.back().Get();
            };
        }
        // Adds to the same request list as the vertex loader, which lets a test check the order
        // between the stages.
        g3d::PixelShaderLoader Pixel()
        {
            return [this](const core::PathName& path) -> g3d::IPixelShader* {
                const std::string name = Std(path.ToString().View());
                requests.push_back("pixel " + name);
                const auto found = sources.find(name);
                if (found == sources.end())
                    return nullptr;
                core::MemoryStream stream = Source(found->second);
                pixelShaders.emplace_back(Graphics().CreatePixelShader(&stream, View(name), g3d::ShaderLanguage::HLSL50,
                                                                       NoIncludes()));
                return pixelShaders.back().Get();
            };
        }

        // The stream and the two functions are new for each call, but requests and shaders pile up
        // in the object from one call to the next.
        core::Ptr<g3d::IShader> Load(const QshBytes& file)
        {
            const std::string bytes = file.Bytes();
            core::MemoryStream stream = Source(bytes);
            return core::Ptr<g3d::IShader>(g3d::LoadShaderProgram(&stream, Vertex(), Pixel(), &Graphics()));
        }
    };

    TEST(ShaderProgramFile, LoadsTheFirstProgramForTheDevicesBackEnd)
    {
        // Record writes back end 11 unless told otherwise, so the files below suit the device just
        // if it reports 11.
        ASSERT_EQ(Graphics().GetBackend(), 11u);
        Loaders loaders;
        // The third record is the first with back end 11. The fourth has it too but swaps the two
        // sources, so choosing it would show in the requests.
        QshBytes file;
        // Records for other back ends come first, even with indices out of range.
        file.Path("colour.vs.hlsl").Path("colour.ps.hlsl").Record(9, 9, 12).Record(0, 200, 10).Record(0, 1).Record(1, 0);
        const core::Ptr<g3d::IShader> program = loaders.Load(file);
        ASSERT_TRUE(program);
        EXPECT_EQ(loaders.requests, (std::vector<std::string>{"vertex colour.vs.hlsl", "pixel colour.ps.hlsl"}));
        EXPECT_EQ(program->TextureCount(), 1u);
        EXPECT_EQ(program->SamplerCount(), 1u);
        EXPECT_EQ(program->InputElementCount(), 2u);

        // The asset loaders' name for the same reader.
        const std::string bytes = file.Bytes();
        core::MemoryStream stream = Source(bytes);
        // Compiles both stages anew, and the hash must still match the first program's.
        core::Ptr<g3d::IShader> again(g3d::ReadShaderSet(&stream, loaders.Vertex(), loaders.Pixel(), &Graphics()));
        EXPECT_EQ(again->Hash(), program->Hash());
    }

    // 255 is taken as no pixel stage and not as an index out of range, so the pixel loader is not
    // called.
    TEST(ShaderProgramFile, APixelIndexOf255LinksWithoutAPixelStage)
    {
        Loaders loaders;
        QshBytes file;
        file.Path("colour.vs.hlsl").Record(0, 255);
        const core::Ptr<g3d::IShader> program = loaders.Load(file);
        EXPECT_EQ(loaders.requests, (std::vector<std::string>{"vertex colour.vs.hlsl"}));
        EXPECT_EQ(program->SamplerCount(), 0u);
        EXPECT_EQ(program->TextureCount(), 0u);
    }

    TEST(ShaderProgramFile, RefusedRecords)
    {
        struct Case
        {
            const char* what;
            QshBytes file;
            std::string text; // the exception's text
        };
        // Gives a new file for each case, because Record changes the object it is called on.
        // Indices 0 and 1 have paths and 2 is embedded data. The case copies the file before the
        // temporary goes away.
        auto sources = [] {
            QshBytes file;
            file.Path("colour.vs.hlsl").Path("colour.ps.hlsl").Data("embedded");
            return file;
        };
        std::vector<Case> cases;
        cases.push_back({"no record for this back end", sources().Record(0, 1, 12), "ShaderLanguageNotSupported"});
        cases.push_back({"no record at all", sources(), "ShaderLanguageNotSupported"});
        // Three sources have the indices 0 to 2, so 3 is the first one past the end. The 254 in
        // the next case is the highest value that still counts as an index.
        cases.push_back({"vertex index past the sources", sources().Record(3, 1), "OutOfBoundsShader"});
        cases.push_back({"pixel index past the sources", sources().Record(0, 254), "OutOfBoundsShader"});
        // Here the third index is 0, which would be a valid source, but this place has to hold
        // 255. The case after it does the same with the fifth index.
        cases.push_back({"a third stage", sources().Record(0, 1, 11, 0), "FeatureNotSupported"});
        cases.push_back({"a fifth stage", sources().Record(0, 1, 11, 255, 255, 1), "FeatureNotSupported"});
        // Index 2 is in range but is the embedded entry, so there is no path to hand to a loader.
        // The next case has it as the pixel source.
        cases.push_back({"vertex source without a path", sources().Record(2, 1), "Exception"});
        cases.push_back({"pixel source without a path", sources().Record(0, 2), "Exception"});
        // A vertex index of 255 gets the error for a missing vertex stage, not the one for an
        // index out of bounds.
        cases.push_back({"no vertex source", sources().Record(255, 1), "GraphicsException: vertex shader is required"});
        for (Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            Loaders loaders;
            // Catching the base class lets one loop cover different exception types; the text then
            // tells the cases apart.
            try
            {
                loaders.Load(c.file);
                ADD_FAILURE() << "loaded";
            }
            catch (const core::Exception& e)
            {
                EXPECT_EQ(Std(e.Text().View()), c.text);
            }
        }

        // Out-of-range and stage checks come before any source is loaded.
        Loaders loaders;
        // The vertex index 0 is valid, so an empty request list shows that the pixel index was
        // checked before the vertex source was loaded.
        EXPECT_THROW(loaders.Load(sources().Record(0, 3)), g3d::BadFormat);
        EXPECT_TRUE(loaders.requests.empty());
    }

    TEST(ShaderProgramFile, LoaderFailuresReachTheCaller)
    {
        Loaders loaders;
        QshBytes file;
        // The first source is not in the table, so the vertex loader returns null.
        file.Path("missing.vs.hlsl").Path("colour.ps.hlsl").Record(0, 1);
        try
        {
            loaders.Load(file);
            ADD_FAILURE() << "loaded";
        }
        catch (const g3d::GraphicsException& e)
        {
            EXPECT_EQ(Std(e.Text().View()), "GraphicsException: vertex shader 'missing.vs.hlsl' could not be loaded");
        }

        QshBytes missingPixel;
        missingPixel.Path("colour.vs.hlsl").Path("missing.ps.hlsl").Record(0, 1);
        // This time the vertex shader loads, and it is the pixel loader that returns null.
        EXPECT_THROW(loaders.Load(missingPixel), g3d::GraphicsException);

        // The name nothing is not declared, so the source is found but does not compile.
        loaders.sources["broken.ps.hlsl"] = "float4 Main() : SV_TARGET { return nothing; }";
        QshBytes broken;
        broken.Path("colour.vs.hlsl").Path("broken.ps.hlsl").Record(0, 1);
        EXPECT_THROW(loaders.Load(broken), g3d::GraphicsException);

        const std::string bytes = file.Bytes();
        core::MemoryStream stream = Source(bytes);
        // The vertex loader here throws whatever path it is given. Its FileNotFound must reach the
        // caller as that type, and not be turned into the GraphicsException that a null result
        // leads to.
        EXPECT_THROW(g3d::LoadShaderProgram(
                         &stream,
                         [](const core::PathName&) -> g3d::IVertexShader* { throw core::FileNotFound("v"_sv); },
                         loaders.Pixel(), &Graphics()),
                     core::FileNotFound);
    }
}
}
