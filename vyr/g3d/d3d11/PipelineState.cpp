/*
 * Turns a PipelineDescription and its vertex inputs into Direct3D 11 blend, rasteriser,
 * depth-stencil and input-layout objects. The helpers at the top translate the description's
 * numeric codes into Direct3D enumerations and throw InvalidArgument for a code they do not know.
 * All the work happens in the constructor, which creates the three state objects first, then
 * requires a vertex shader, and builds the layout last because that needs the shader's bytecode.
 * Creation goes through the device, not the immediate context, so no context lock is taken here.
 */
#include "vyr/g3d/d3d11/PipelineState.h"

#include "core/Array.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/g3d/d3d11/Shader.h"

namespace vyr::g3d::d3d11
{
    namespace
    {
        // The table is needed because the codes do not follow the numbering of D3D11_BLEND. Code
        // 6, for example, gives D3D11_BLEND_DEST_COLOR, whose value is 9, so neither a cast nor a
        // fixed offset would do.
        D3D11_BLEND ColourFactor(unsigned code)
        {
            static constexpr D3D11_BLEND Factors[10] = {
                D3D11_BLEND_ZERO,      D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,  D3D11_BLEND_INV_SRC_COLOR,
                D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
                D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA,
            };
            if (code > 9)
                throw core::InvalidArgument("invalid blend");
            return Factors[code];
        }

        // Alpha has its own shorter numbering, since Direct3D 11 does not accept the colour
        // factors in the alpha slots. The same code therefore differs between the tables: 2 is
        // source colour in ColourFactor but source alpha here.
        D3D11_BLEND AlphaFactor(unsigned code)
        {
            static constexpr D3D11_BLEND Factors[6] = {
                D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,        D3D11_BLEND_SRC_ALPHA,
                D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA,
            };
            if (code > 5)
                throw core::InvalidArgument("invalid blend alpha");
            return Factors[code];
        }

        // Serves both the colour and the alpha equation, which share one numbering.
        D3D11_BLEND_OP Operation(unsigned code)
        {
            static constexpr D3D11_BLEND_OP Operations[5] = {
                D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT,
                D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX,
            };
            if (code > 4)
                throw core::InvalidArgument("invalid blend op");
            return Operations[code];
        }

        // Shared by the depth test and the stencil faces; the refusal text lets the exception say
        // which of them held the bad code. The order differs from D3D11_COMPARISON_FUNC: code 1 is
        // ALWAYS and code 4 is LESS.
        D3D11_COMPARISON_FUNC Comparison(unsigned code, const char* refusal)
        {
            static constexpr D3D11_COMPARISON_FUNC Functions[8] = {
                D3D11_COMPARISON_NEVER,   D3D11_COMPARISON_ALWAYS,        D3D11_COMPARISON_EQUAL,
                D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_LESS,        D3D11_COMPARISON_LESS_EQUAL,
                D3D11_COMPARISON_GREATER, D3D11_COMPARISON_GREATER_EQUAL,
            };
            if (code > 7)
                throw core::InvalidArgument(core::StringView::FromCString(refusal));
            return Functions[code];
        }

        D3D11_STENCIL_OP StencilOperation(unsigned code)
        {
            static constexpr D3D11_STENCIL_OP Operations[8] = {
                D3D11_STENCIL_OP_KEEP,     D3D11_STENCIL_OP_ZERO,   D3D11_STENCIL_OP_REPLACE,
                D3D11_STENCIL_OP_INCR_SAT, D3D11_STENCIL_OP_DECR_SAT, D3D11_STENCIL_OP_INVERT,
                D3D11_STENCIL_OP_INCR,     D3D11_STENCIL_OP_DECR,
            };
            if (code > 7)
                throw core::InvalidArgument("invalid stencil op");
            return Operations[code];
        }

        // Builds the stencil behaviour of one triangle side. All four fields are assigned, so the
        // uninitialised structure is complete on return.
        D3D11_DEPTH_STENCILOP_DESC Face(unsigned fail, unsigned depthFail, unsigned pass, unsigned function)
        {
            D3D11_DEPTH_STENCILOP_DESC face;
            face.StencilFailOp = StencilOperation(fail);
            face.StencilDepthFailOp = StencilOperation(depthFail);
            face.StencilPassOp = StencilOperation(pass);
            face.StencilFunc = Comparison(function, "invalid stencil func");
            return face;
        }

        // How one input type is fed to the input assembler: a matrix takes several rows, each an
        // element of its own.
        struct VertexFormat
        {
            DXGI_FORMAT format;
            unsigned rows;
            // Byte distance between consecutive rows; 0 for single-row types, where it is only
            // ever multiplied by row 0.
            unsigned rowSize;
        };

        // The codes have gaps: 9 and 32, for instance, reach the default and throw.
        VertexFormat VertexFormatOf(unsigned type)
        {
            switch (type)
            {
            case 0:
                return {DXGI_FORMAT_R32_FLOAT, 1, 0};
            case 1:
                return {DXGI_FORMAT_R32G32_FLOAT, 1, 0};
            case 2:
                return {DXGI_FORMAT_R32G32B32_FLOAT, 1, 0};
            case 3:
                return {DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0};
            case 4:
                return {DXGI_FORMAT_R32G32_FLOAT, 2, 8};
            case 5:
                return {DXGI_FORMAT_R32G32B32_FLOAT, 3, 12};
            case 6:
                return {DXGI_FORMAT_R32G32B32A32_FLOAT, 4, 16};
            case 7:
                return {DXGI_FORMAT_R8_UINT, 1, 0};
            case 8:
                return {DXGI_FORMAT_R8G8_UINT, 1, 0};
            case 10:
                return {DXGI_FORMAT_R8G8B8A8_UINT, 1, 0};
            case 11:
                return {DXGI_FORMAT_R32_UINT, 1, 0};
            case 12:
                return {DXGI_FORMAT_R32G32_UINT, 1, 0};
            case 13:
                return {DXGI_FORMAT_R32G32B32_UINT, 1, 0};
            case 14:
                return {DXGI_FORMAT_R32G32B32A32_UINT, 1, 0};
            case 30:
                return {DXGI_FORMAT_R16_UINT, 1, 0};
            case 31:
                return {DXGI_FORMAT_R16G16_UINT, 1, 0};
            case 33:
                return {DXGI_FORMAT_R16G16B16A16_UINT, 1, 0};
            case 34:
                return {DXGI_FORMAT_R16_FLOAT, 1, 0};
            case 35:
                return {DXGI_FORMAT_R16G16_FLOAT, 1, 0};
            // Both codes use the four-component format, as DXGI has no three-component half-float
            // format. Data of either type must therefore supply 8 bytes per element.
            case 36:
            case 37:
                return {DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 0};
            default:
                throw core::InvalidArgument("invalid variable type");
            }
        }
    }

    // An exception here leaves no PipelineState behind, and the members already built release what
    // they hold.
    PipelineState::PipelineState(Graphics3D* device, const PipelineDescription& description, Shader* program,
                                 uint64_t inputCount, const VertexInput* inputs)
        : m_device(device), m_program(program), m_description(description)
    {
        const PipelineDescription& d = description;
        ID3D11Device* d3d = device->Device();

        // Codes are checked even with blending off: a description is refused
        // for what it says, not for what happens to be in use.
        D3D11_BLEND_DESC blend = {};
        blend.AlphaToCoverageEnable = d.alphaToCoverage;
        // With independent blending off, Direct3D applies entry 0 to every bound render target, so
        // only that entry is filled.
        blend.IndependentBlendEnable = FALSE;
        D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
        target.BlendEnable = d.blendEnabled;
        target.SrcBlend = ColourFactor(d.colourSource);
        target.DestBlend = ColourFactor(d.colourDestination);
        target.BlendOp = Operation(d.colourOp);
        target.SrcBlendAlpha = AlphaFactor(d.alphaSource);
        target.DestBlendAlpha = AlphaFactor(d.alphaDestination);
        target.BlendOpAlpha = Operation(d.alphaOp);
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
        CheckResult(d3d->CreateBlendState(&blend, m_blendState.ReleaseAndGetAddressOf()));

        D3D11_RASTERIZER_DESC rasteriser = {};
        rasteriser.FillMode = d.wireframe ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
        switch (d.cullMode)
        {
        case 0:
            rasteriser.CullMode = D3D11_CULL_BACK;
            break;
        case 1:
            rasteriser.CullMode = D3D11_CULL_FRONT;
            break;
        case 2:
            rasteriser.CullMode = D3D11_CULL_NONE;
            break;
        default:
            throw core::InvalidArgument("invalid cull mode");
        }
        rasteriser.FrontCounterClockwise = d.frontCounterClockwise;
        rasteriser.DepthBias = 0;
        rasteriser.DepthBiasClamp = 0.0f;
        rasteriser.SlopeScaledDepthBias = 0.0f;
        rasteriser.DepthClipEnable = TRUE;
        // Scissoring is on for every pipeline, so drawing depends on the scissor rectangle bound
        // in the context; with none set, nothing would be drawn.
        rasteriser.ScissorEnable = TRUE;
        rasteriser.MultisampleEnable = TRUE;
        rasteriser.AntialiasedLineEnable = FALSE;
        CheckResult(d3d->CreateRasterizerState(&rasteriser, m_rasterizerState.ReleaseAndGetAddressOf()));

        D3D11_DEPTH_STENCIL_DESC depth = {};
        depth.DepthEnable = d.depthTestEnabled;
        // Direct3D writes no depth while the depth test is disabled, whatever this mask says.
        depth.DepthWriteMask = d.depthWriteEnabled ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
        depth.DepthFunc = Comparison(d.depthFunction, "invalid depth func");
        depth.StencilEnable = d.stencilEnabled;
        depth.StencilReadMask = d.stencilReadMask;
        depth.StencilWriteMask = d.stencilWriteMask;
        depth.FrontFace = Face(d.frontStencilFail, d.frontDepthFail, d.frontPass, d.frontFunction);
        // The back codes are read and checked only when separateBackStencil is set; otherwise both
        // sides behave alike.
        depth.BackFace = d.separateBackStencil ? Face(d.backStencilFail, d.backDepthFail, d.backPass, d.backFunction)
                                               : depth.FrontFace;
        CheckResult(d3d->CreateDepthStencilState(&depth, m_depthStencilState.ReleaseAndGetAddressOf()));

        // This comes after the states, so an invalid code is reported ahead of a missing vertex
        // shader.
        if (program == nullptr || program->GetVertexShader() == nullptr)
        {
            m_depthStencilState.Reset();
            m_rasterizerState.Reset();
            m_blendState.Reset();
            throw GraphicsException("vertex shader is required");
        }

        // Without inputs the layout stays null, which Direct3D accepts for a vertex shader that
        // reads no vertex buffer data, such as one working from SV_VertexID.
        if (inputCount == 0)
            return;
        if (inputs == nullptr)
            core::ThrowInvalidArgument();
        core::Array<D3D11_INPUT_ELEMENT_DESC> elements;
        for (uint64_t i = 0; i < inputCount; ++i)
        {
            const VertexInput& input = inputs[i];
            const VertexFormat format = VertexFormatOf(input.type);
            // Each row becomes one element with the next semantic index. A type 6 input with
            // semantic index 2 and offset 16 gives indices 2, 3, 4 and 5 at offsets 16, 32, 48 and
            // 64.
            for (unsigned row = 0; row < format.rows; ++row)
            {
                D3D11_INPUT_ELEMENT_DESC element = {};
                // The element only borrows the name's characters, so the inputs must stay alive
                // until CreateInputLayout returns.
                element.SemanticName = input.semanticName.Data();
                element.SemanticIndex = UINT(input.semanticIndex) + row;
                element.Format = format.format;
                element.InputSlot = input.inputSlot;
                element.AlignedByteOffset = input.offset + row * format.rowSize;
                if (input.perInstance != 0)
                {
                    element.InputSlotClass = D3D11_INPUT_PER_INSTANCE_DATA;
                    element.InstanceDataStepRate = input.stepRate;
                }
                else
                {
                    element.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
                    // Direct3D requires a step rate of 0 for per-vertex data, so input.stepRate is
                    // ignored here.
                    element.InstanceDataStepRate = 0;
                }
                elements.PushBack(element);
            }
        }
        const VertexShader* vertex = program->GetVertexShader();
        // Direct3D matches the elements against the input signature in the vertex shader's
        // bytecode, which ties the layout to shaders with a compatible signature.
        CheckResult(d3d->CreateInputLayout(elements.Data(), UINT(elements.Count()), vertex->BytecodeData(),
                                           SIZE_T(vertex->BytecodeSize()), m_inputLayout.ReleaseAndGetAddressOf()));
    }

    PipelineState::~PipelineState() = default;

    // The constructor refuses a null program, so a constructed pipeline has a shader to return.
    IShader* PipelineState::GetShader() const
    {
        return m_program;
    }
}
