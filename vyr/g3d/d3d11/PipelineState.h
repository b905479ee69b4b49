#pragma once

// The fixed-function state of a draw (blending, rasterisation, depth and
// stencil) made from the eleven-byte PipelineDescription, bound to one linked
// program and to the vertex layout that feeds it. Counted, not atomically:
// shared on one thread or under its users' own lock.

#include "core/Pointer.h"
#include "vyr/g3d/Graphics3D.h"

#include <cstdint>

struct ID3D11BlendState;
struct ID3D11DepthStencilState;
struct ID3D11InputLayout;
struct ID3D11RasterizerState;

namespace vyr::g3d::d3d11
{
    class Graphics3D;
    class Shader;

    class PipelineState final : public IPipelineState
    {
    public:
        // Refused codes raise core::InvalidArgument naming the field ("invalid
        // blend", "invalid cull mode", ...), in the order blend, rasteriser,
        // depth-stencil, program, inputs.
        PipelineState(Graphics3D* device, const PipelineDescription& description, Shader* program,
                      uint64_t inputCount, const VertexInput* inputs);
        ~PipelineState() override;

        PipelineState(const PipelineState&) = delete;
        PipelineState& operator=(const PipelineState&) = delete;

        IShader* GetShader() const override;

        Shader* Program() const noexcept { return m_program; }
        const PipelineDescription& Description() const noexcept { return m_description; }
        ID3D11BlendState* BlendState() const noexcept { return m_blendState.Get(); }
        ID3D11RasterizerState* RasterizerState() const noexcept { return m_rasterizerState.Get(); }
        ID3D11DepthStencilState* DepthStencilState() const noexcept { return m_depthStencilState.Get(); }
        // Null when the layout has no inputs.
        ID3D11InputLayout* InputLayout() const noexcept { return m_inputLayout.Get(); }

    private:
        Graphics3D* m_device;
        Shader* m_program;
        PipelineDescription m_description;
        core::ComPtr<ID3D11BlendState> m_blendState;
        core::ComPtr<ID3D11RasterizerState> m_rasterizerState;
        core::ComPtr<ID3D11DepthStencilState> m_depthStencilState;
        core::ComPtr<ID3D11InputLayout> m_inputLayout;
    };
}
