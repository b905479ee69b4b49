/*
 * Records rendering work on a Direct3D 11 deferred context and replays it on the device's
 * immediate context. A CommandList takes targets, a pipeline state, buffers, textures and draws;
 * RenderContext::Execute then closes the recording and runs it under the device's context lock.
 * The pipeline state comes before textures and samplers bound by index, because it supplies the
 * program whose tables turn an index into stage slots. Targets are likewise set before clears,
 * which look their views up in the list's own record. Reading a texture back bypasses command
 * lists and works on the immediate context directly, under the same lock.
 */
#include "vyr/g3d/d3d11/RenderContext.h"

#include "core/Lock.h"
#include "vyr/g3d/GraphicsException.h"
#include "vyr/g3d/d3d11/Buffers.h"
#include "vyr/g3d/d3d11/Direct3D.h"
#include "vyr/g3d/d3d11/Graphics3D.h"
#include "vyr/g3d/d3d11/PipelineState.h"
#include "vyr/g3d/d3d11/Shader.h"
#include "vyr/g3d/d3d11/SwapChain.h"
#include "vyr/g3d/d3d11/Texture.h"
#include "vyr/graphics/LegacyImage.h"

#include <cstring>

namespace vyr::g3d::d3d11
{
    // Control points matter for patches alone; lines and triangles ignore them. A refused
    // combination leaves the switch and meets the same exception as an unknown primitive value.
    uint32_t MapPrimitiveTopology(PrimitiveType primitive, bool strip, uint8_t controlPoints)
    {
        switch (primitive)
        {
        case PrimitiveType::Lines:
            return strip ? D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP : D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
        case PrimitiveType::Triangles:
            return strip ? D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        case PrimitiveType::Patches:
            // The patch topologies have consecutive values, so the count is added to the one-point
            // value: 3 control points give that value plus 2, the three-point list. Direct3D
            // defines lists of 1 to 32 points and no patch strips, hence the three conditions.
            if (!strip && controlPoints >= 1 && controlPoints <= 32)
                return uint32_t(D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST) + controlPoints - 1;
            break;
        }
        throw core::InvalidArgument("invalid primitive type");
    }

    namespace
    {
        // An unchecked downcast: a texture passed to this code must have been made by this
        // backend. Null stays null, so callers that accept null test for it before using the
        // result.
        Texture* TextureOf(ITexture* texture) noexcept
        {
            return static_cast<Texture*>(texture);
        }

        // The comparison is for equality, so a combination of flags is refused as well. These two
        // modes are the ones Direct3D allows when mapping on a deferred context, which cannot wait
        // for the GPU or read back.
        D3D11_MAP MapTypeOf(MapFlags flags)
        {
            if (flags == MapWriteDiscard)
                return D3D11_MAP_WRITE_DISCARD;
            if (flags == MapWriteNoOverwrite)
                return D3D11_MAP_WRITE_NO_OVERWRITE;
            throw GraphicsException("unsupported map flags");
        }

        // Converts position and size to the edges Direct3D expects, with right and bottom
        // exclusive: x 10 and width 20 become left 10 and right 30. A null rectangle is an error
        // here and does not mean the whole surface.
        D3D11_RECT RectOf(const core::Rect<int>* rect)
        {
            if (rect == nullptr)
                core::ThrowInvalidArgument();
            return D3D11_RECT{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
        }
    }

    CommandList::CommandList(Graphics3D* device) : m_device(device)
    {
        // With an 11.1 device the same context is held through two pointers: m_context for
        // ordinary calls and m_context1 for rectangle clears. Without one, m_context1 stays null,
        // and RectangleClearContext relies on that to tell the two cases apart.
        if (ID3D11Device1* device1 = device->Device1())
        {
            CheckResult(device1->CreateDeferredContext1(0, m_context1.ReleaseAndGetAddressOf()));
            // Attach takes over a reference without adding one. The extra AddRef gives m_context a
            // reference of its own; without it the two pointers would release the context twice
            // for a single count.
            m_context1->AddRef();
            m_context.Attach(m_context1.Get());
        }
        else
            CheckResult(device->Device()->CreateDeferredContext(0, m_context.ReleaseAndGetAddressOf()));
    }

    CommandList::~CommandList() = default;

    // Replaces the whole set of targets. A null entry within the count leaves that slot empty, and
    // a null depth texture unbinds depth.
    void CommandList::SetRenderTargets(ITexture* const* targets, uint64_t count, ITexture* depth)
    {
        if (count > 8 || (count != 0 && targets == nullptr))
            core::ThrowInvalidArgument();
        // The loop runs over the eight slots rather than over the count, so slots past it are
        // emptied in the record. After going from three targets to one, slots 1 and 2 are null and
        // TargetView refuses them, matching what Direct3D has bound.
        for (uint64_t i = 0; i < 8; ++i)
        {
            ITexture* target = i < count ? targets[i] : nullptr;
            m_renderTargets[i] = target != nullptr ? TextureOf(target)->RenderTargetView() : nullptr;
        }
        m_depthStencil = depth != nullptr ? TextureOf(depth)->DepthStencilView() : nullptr;
        m_context->OMSetRenderTargets(UINT(count), m_renderTargets, m_depthStencil);
    }

    // The four floats are left, top, width and height in pixels, unlike the scissor rectangle,
    // which is passed on as edges.
    void CommandList::SetViewport(const float rect[4], float minDepth, float maxDepth)
    {
        const D3D11_VIEWPORT viewport = {rect[0], rect[1], rect[2], rect[3], minDepth, maxDepth};
        m_context->RSSetViewports(1, &viewport);
    }

    void CommandList::SetScissorRect(const core::Rect<int>* rect)
    {
        const D3D11_RECT scissor = RectOf(rect);
        m_context->RSSetScissorRects(1, &scissor);
    }

    // Binds the fixed-function state, shaders and input layout together, and remembers the program
    // for later SetTexture and SetSampler calls by index. Textures, samplers and constant buffers
    // already bound are not touched.
    void CommandList::SetPipelineState(IPipelineState* state)
    {
        if (state == nullptr)
            core::ThrowInvalidArgument();
        PipelineState* pipeline = static_cast<PipelineState*>(state);
        static constexpr float BlendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // The sample mask has its 32 bits set, so no sample is masked out. The blend factor of
        // ones matters only to blend modes that refer to it.
        m_context->OMSetBlendState(pipeline->BlendState(), BlendFactor, 0xFFFFFFFFu);
        m_context->RSSetState(pipeline->RasterizerState());
        // The stencil reference is fixed at 0 for every pipeline state, so stencil tests compare
        // with 0 and a replace operation writes 0.
        m_context->OMSetDepthStencilState(pipeline->DepthStencilState(), 0);
        Shader* program = pipeline->Program();
        ID3D11VertexShader* vertex = program->GetVertexShader()->GetDeviceShader();
        // A shader change is recorded only when the device shader differs from the one last set
        // through this list, so pipelines that share a vertex shader do not set it again.
        if (vertex != m_vertexShader)
        {
            m_context->VSSetShader(vertex, nullptr, 0);
            m_vertexShader = vertex;
        }
        // A program may lack a pixel shader, as for depth-only drawing. Null is then bound
        // explicitly, so the pixel shader of the previous pipeline does not keep running.
        ID3D11PixelShader* pixel = program->GetPixelShader() != nullptr ? program->GetPixelShader()->GetDeviceShader()
                                                                         : nullptr;
        if (pixel != m_pixelShader)
        {
            m_context->PSSetShader(pixel, nullptr, 0);
            m_pixelShader = pixel;
        }
        m_context->IASetInputLayout(pipeline->InputLayout());
        m_pipelineState = pipeline;
        m_program = program;
    }

    // The mapping comes first, so a refused primitive throws before the remembered topology
    // changes. A topology equal to the last one set is not recorded again.
    void CommandList::SetTopology(PrimitiveType primitive, bool strip, uint8_t controlPoints)
    {
        const uint32_t topology = MapPrimitiveTopology(primitive, strip, controlPoints);
        if (topology != m_topology)
        {
            m_context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(topology));
            m_topology = topology;
        }
    }

    // Binds slot 0 only; other vertex slots keep their buffers. A null buffer unbinds the slot and
    // its stride is passed as 0, but the topology is still set.
    void CommandList::SetVertexBuffer(IVertexBuffer* buffer, uint32_t stride, PrimitiveType primitive, bool strip,
                                      uint8_t controlPoints)
    {
        ID3D11Buffer* d3dBuffer = buffer != nullptr ? static_cast<VertexBuffer*>(buffer)->Buffer() : nullptr;
        const UINT strides = d3dBuffer != nullptr ? stride : 0;
        const UINT offset = 0;
        m_context->IASetVertexBuffers(0, 1, &d3dBuffer, &strides, &offset);
        SetTopology(primitive, strip, controlPoints);
    }

    // Fills the slots from 0 up to the count and leaves higher ones as they were. A count of 0
    // permits null arrays and changes only the topology. Null entries inside the array unbind
    // their slot.
    void CommandList::SetVertexBuffers(IVertexBuffer* const* buffers, const uint64_t* strides, uint64_t count,
                                       PrimitiveType primitive, bool strip, uint8_t controlPoints)
    {
        if (count > D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || (count != 0 && (buffers == nullptr || strides == nullptr)))
            core::ThrowInvalidArgument();
        // The arrays have room for the largest count Direct3D accepts, which is why the count is
        // checked before the loop writes into them.
        ID3D11Buffer* d3dBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
        UINT d3dStrides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
        UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
        for (uint64_t i = 0; i < count; ++i)
        {
            d3dBuffers[i] = buffers[i] != nullptr ? static_cast<VertexBuffer*>(buffers[i])->Buffer() : nullptr;
            d3dStrides[i] = d3dBuffers[i] != nullptr ? UINT(strides[i]) : 0;
        }
        m_context->IASetVertexBuffers(0, UINT(count), d3dBuffers, d3dStrides, offsets);
        SetTopology(primitive, strip, controlPoints);
    }

    // Maps one level of one array slice for writing. The returned mapping carries the list,
    // texture, slice and level, the values UnmapTexture needs to find the same subresource again.
    TextureMapping CommandList::MapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel, MapFlags flags)
    {
        const D3D11_MAP type = MapTypeOf(flags);
        Texture* d3dTexture = TextureOf(texture);
        // Subresources are numbered by the levels the texture really has: a
        // full chain asked for as 0 levels still has its levels.
        const uint64_t levels = d3dTexture->LevelCount();
        if (mipLevel >= levels || slice >= d3dTexture->GetArraySize())
            throw core::OutOfBounds();
        // Levels of one slice are numbered together, slice after slice: with 4 levels, level 1 of
        // slice 2 is 1 + 2 * 4 = 9.
        const UINT subresource = UINT(mipLevel + slice * levels);
        D3D11_MAPPED_SUBRESOURCE mapped;
        CheckResult(m_context->Map(d3dTexture->Resource(), subresource, type, 0, &mapped));
        // Height halves with each level but never drops below one row: a texture 256 high has 64
        // rows at level 2, and at a pitch of 1024 bytes that makes 65536 bytes. The size is
        // computed in 64 bits so the limit check below sees the true product.
        const uint64_t height = mipLevel >= 32 ? 0 : uint64_t(d3dTexture->GetSize().y) >> mipLevel;
        const uint64_t byteSize = uint64_t(mapped.RowPitch) * (height > 0 ? height : 1);
        if (byteSize > 0xFFFFFFFFu)
        {
            // The level is already mapped at this point and the caller gets no mapping to release,
            // so it is unmapped before the throw.
            m_context->Unmap(d3dTexture->Resource(), subresource);
            throw GraphicsException("The mapped texture level is larger than 4 GiB.");
        }
        TextureMapping mapping;
        mapping.list = this;
        mapping.texture = texture;
        mapping.slice = slice;
        mapping.mipLevel = mipLevel;
        mapping.data = mapped.pData;
        mapping.byteSize = uint32_t(byteSize);
        mapping.rowPitch = mapped.RowPitch;
        return mapping;
    }

    // Shared by the three typed buffer maps, which differ in the cast and the failure text. The
    // untyped buffer pointer and userValue are carried through to the mapping unread.
    BufferMapping CommandList::MapBuffer(void* buffer, ID3D11Resource* resource, MapFlags flags, uint64_t offset,
                                         void* userValue, core::StringView failure)
    {
        const D3D11_MAP type = MapTypeOf(flags);
        D3D11_MAPPED_SUBRESOURCE mapped;
        CheckResult(m_context->Map(resource, 0, type, 0, &mapped), failure);
        BufferMapping mapping;
        mapping.list = this;
        mapping.buffer = buffer;
        // The offset moves only the returned pointer; the buffer is mapped as a whole. A discard
        // therefore drops the contents before the offset too, not just those after it.
        mapping.data = static_cast<uint8_t*>(mapped.pData) + offset;
        mapping.userValue = userValue;
        return mapping;
    }

    BufferMapping CommandList::MapConstantBuffer(IConstantBuffer* buffer, MapFlags flags, uint64_t offset,
                                                 void* userValue)
    {
        return MapBuffer(buffer, static_cast<ConstantBuffer*>(buffer)->Buffer(), flags, offset, userValue, {});
    }

    BufferMapping CommandList::MapIndexBuffer(IIndexBuffer* buffer, MapFlags flags, uint64_t offset, void* userValue)
    {
        return MapBuffer(buffer, static_cast<IndexBuffer*>(buffer)->Buffer(), flags, offset, userValue, {});
    }

    BufferMapping CommandList::MapVertexBuffer(IVertexBuffer* buffer, MapFlags flags, uint64_t offset,
                                               void* userValue)
    {
        return MapBuffer(buffer, static_cast<VertexBuffer*>(buffer)->Buffer(), flags, offset, userValue,
                         "Mapping vertex buffer failed");
    }

    // Level and slice must be those given to MapTexture, and the subresource number is formed the
    // same way from the real level count. A change to one formula has to be made in both.
    void CommandList::UnmapTexture(ITexture* texture, uint64_t slice, uint64_t mipLevel)
    {
        Texture* d3dTexture = TextureOf(texture);
        m_context->Unmap(d3dTexture->Resource(), UINT(mipLevel + slice * d3dTexture->LevelCount()));
    }

    // A buffer is a single subresource, so 0 is the number here and in the other buffer unmaps, as
    // it is in MapBuffer.
    void CommandList::UnmapConstantBuffer(IConstantBuffer* buffer)
    {
        m_context->Unmap(static_cast<ConstantBuffer*>(buffer)->Buffer(), 0);
    }

    void CommandList::UnmapIndexBuffer(IIndexBuffer* buffer)
    {
        m_context->Unmap(static_cast<IndexBuffer*>(buffer)->Buffer(), 0);
    }

    void CommandList::UnmapVertexBuffer(IVertexBuffer* buffer)
    {
        m_context->Unmap(static_cast<VertexBuffer*>(buffer)->Buffer(), 0);
    }

    void CommandList::SetIndexBuffer(IIndexBuffer* buffer)
    {
        if (buffer == nullptr)
        {
            m_context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
            return;
        }
        IndexBuffer* indices = static_cast<IndexBuffer*>(buffer);
        // An index size of 2 bytes selects 16-bit indices, and any other size is read as 32-bit.
        m_context->IASetIndexBuffer(indices->Buffer(),
                                    indices->GetIndexSize() == 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT, 0);
    }

    // Binds by raw slot, with null unbinding it. Stages other than Vertex go to the pixel shader.
    void CommandList::SetConstantBuffer(ShaderStage stage, uint32_t slot, IConstantBuffer* buffer)
    {
        ID3D11Buffer* d3dBuffer = buffer != nullptr ? static_cast<ConstantBuffer*>(buffer)->Buffer() : nullptr;
        if (stage == ShaderStage::Vertex)
            m_context->VSSetConstantBuffers(slot, 1, &d3dBuffer);
        else
            m_context->PSSetConstantBuffers(slot, 1, &d3dBuffer);
    }

    // The index refers to the table of the program the buffer was laid out after, not of the
    // current pipeline, so this works before SetPipelineState. Null is refused because the buffer
    // itself supplies the table.
    void CommandList::SetConstantBuffer(uint64_t index, IConstantBuffer* buffer)
    {
        ConstantBuffer* constants = static_cast<ConstantBuffer*>(buffer);
        if (constants == nullptr || constants->Program() == nullptr)
            throw core::InvalidArgument("Only a constant buffer laid out after a program is bound by its index.");
        const core::Array<LinkedConstantBuffer>& entries = constants->Program()->ConstantBuffers();
        if (index >= entries.Count())
            throw core::OutOfBounds();
        const LinkedConstantBuffer& entry = entries[index];
        ID3D11Buffer* d3dBuffer = constants->Buffer();
        // The two tests are independent, because a buffer used by both stages may sit in different
        // slots, for example vertex slot 0 and pixel slot 2.
        if (entry.stageMask & VertexStageBit)
            m_context->VSSetConstantBuffers(entry.vertexSlot, 1, &d3dBuffer);
        if (entry.stageMask & PixelStageBit)
            m_context->PSSetConstantBuffers(entry.pixelSlot, 1, &d3dBuffer);
    }

    // Uploads the buffer's CPU copy in full. Changes made to that copy have no effect on the GPU
    // buffer until this is called.
    void CommandList::UpdateConstantBuffer(IConstantBuffer* buffer)
    {
        ConstantBuffer* constants = static_cast<ConstantBuffer*>(buffer);
        if (constants == nullptr || constants->Program() == nullptr)
            throw core::InvalidArgument("Only a constant buffer laid out after a program has a copy to upload.");
        D3D11_MAPPED_SUBRESOURCE mapped;
        // Discarding gives fresh memory with undefined contents, so draws recorded earlier keep
        // the old values. It also means that the complete copy must be written, not just the
        // changed bytes.
        CheckResult(m_context->Map(constants->Buffer(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
        const core::Array<uint8_t>& copy = constants->CpuCopy();
        if (!copy.IsEmpty())
            std::memcpy(mapped.pData, copy.Data(), copy.Count());
        m_context->Unmap(constants->Buffer(), 0);
    }

    void CommandList::SetTexture(ShaderStage stage, uint32_t slot, ITexture* texture)
    {
        ID3D11ShaderResourceView* view = texture != nullptr ? TextureOf(texture)->ShaderResourceView() : nullptr;
        if (stage == ShaderStage::Vertex)
            m_context->VSSetShaderResources(slot, 1, &view);
        else
            m_context->PSSetShaderResources(slot, 1, &view);
    }

    // Looks the index up in the program of the last pipeline state, so the same index can mean
    // other slots after a pipeline change. A null texture unbinds the entry in the stages that use
    // it.
    void CommandList::SetTexture(uint64_t index, ITexture* texture)
    {
        if (m_program == nullptr)
            throw core::LogicError("A texture is bound by its index only after a pipeline state was set.");
        const core::Array<LinkedResource>& entries = m_program->Textures();
        if (index >= entries.Count())
            throw core::OutOfBounds();
        const LinkedResource& entry = entries[index];
        ID3D11ShaderResourceView* view = texture != nullptr ? TextureOf(texture)->ShaderResourceView() : nullptr;
        if (entry.stageMask & VertexStageBit)
            m_context->VSSetShaderResources(entry.vertexSlot, 1, &view);
        if (entry.stageMask & PixelStageBit)
            m_context->PSSetShaderResources(entry.pixelSlot, 1, &view);
    }

    void CommandList::SetSampler(ShaderStage stage, uint32_t slot, ISampler* sampler)
    {
        ID3D11SamplerState* state = sampler != nullptr ? static_cast<Sampler*>(sampler)->State() : nullptr;
        if (stage == ShaderStage::Vertex)
            m_context->VSSetSamplers(slot, 1, &state);
        else
            m_context->PSSetSamplers(slot, 1, &state);
    }

    // Follows the indexed SetTexture, but uses the program's sampler table, so texture and sampler
    // indices are counted separately.
    void CommandList::SetSampler(uint64_t index, ISampler* sampler)
    {
        if (m_program == nullptr)
            throw core::LogicError("A sampler is bound by its index only after a pipeline state was set.");
        const core::Array<LinkedResource>& entries = m_program->Samplers();
        if (index >= entries.Count())
            throw core::OutOfBounds();
        const LinkedResource& entry = entries[index];
        ID3D11SamplerState* state = sampler != nullptr ? static_cast<Sampler*>(sampler)->State() : nullptr;
        if (entry.stageMask & VertexStageBit)
            m_context->VSSetSamplers(entry.vertexSlot, 1, &state);
        if (entry.stageMask & PixelStageBit)
            m_context->PSSetSamplers(entry.pixelSlot, 1, &state);
    }

    // Reads the record kept by SetRenderTargets, since clears take a view rather than a slot
    // number.
    ID3D11RenderTargetView* CommandList::TargetView(uint64_t target) const
    {
        // Clearing a slot with nothing bound would hand Direct3D a null view.
        if (target >= 8 || m_renderTargets[target] == nullptr)
            throw core::InvalidArgument("No render target is bound at that slot.");
        return m_renderTargets[target];
    }

    // ClearView exists only from Direct3D 11.1 on. There is no fallback: on an older runtime the
    // rectangle clears throw, while full clears keep working.
    ID3D11DeviceContext1* CommandList::RectangleClearContext() const
    {
        if (m_context1.Get() == nullptr)
            throw core::NotImplemented("Rectangle clears need Direct3D 11.1.");
        return m_context1.Get();
    }

    void CommandList::ClearRenderTarget(uint64_t target, uint32_t value)
    {
        // The value becomes the red component as a number and is not unpacked as a packed colour:
        // 1 gives red 1.0, with green, blue and alpha 0.
        const float colour[4] = {float(value), 0.0f, 0.0f, 0.0f};
        m_context->ClearRenderTargetView(TargetView(target), colour);
    }

    void CommandList::ClearRenderTarget(uint32_t value)
    {
        ClearRenderTarget(uint64_t(0), value);
    }

    void CommandList::ClearRenderTarget(uint64_t target, const float colour[4])
    {
        m_context->ClearRenderTargetView(TargetView(target), colour);
    }

    void CommandList::ClearRenderTarget(const float colour[4])
    {
        ClearRenderTarget(uint64_t(0), colour);
    }

    void CommandList::ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, uint32_t value)
    {
        const float colour[4] = {float(value), 0.0f, 0.0f, 0.0f};
        ClearRenderTargetRect(target, rect, colour);
    }

    void CommandList::ClearRenderTargetRect(uint64_t target, const core::Rect<int>* rect, const float colour[4])
    {
        const D3D11_RECT area = RectOf(rect);
        RectangleClearContext()->ClearView(TargetView(target), colour, &area, 1);
    }

    // Only the depth flag is passed, so stencil keeps its contents and the stencil argument of 0
    // is ignored.
    void CommandList::ClearDepth(float depth)
    {
        if (m_depthStencil == nullptr)
            throw core::InvalidArgument("No depth buffer is bound.");
        m_context->ClearDepthStencilView(m_depthStencil, D3D11_CLEAR_DEPTH, depth, 0);
    }

    void CommandList::ClearDepthRect(const core::Rect<int>* rect, float depth)
    {
        if (m_depthStencil == nullptr)
            throw core::InvalidArgument("No depth buffer is bound.");
        const D3D11_RECT area = RectOf(rect);
        // For a depth view ClearView takes the depth from the first colour component. Direct3D
        // supports this only for depth formats without a stencil part.
        const float colour[4] = {depth, 0.0f, 0.0f, 0.0f};
        RectangleClearContext()->ClearView(m_depthStencil, colour, &area, 1);
    }

    void CommandList::ClearStencil(uint8_t value)
    {
        if (m_depthStencil == nullptr)
            throw core::InvalidArgument("No depth buffer is bound.");
        // The depth argument is ignored because the depth flag is absent, so stored depth survives
        // a stencil clear.
        m_context->ClearDepthStencilView(m_depthStencil, D3D11_CLEAR_STENCIL, 0.0f, value);
    }

    // Clears both parts in one call, which suits formats that store depth and stencil together.
    void CommandList::ClearDepthStencil(float depth, uint8_t stencil)
    {
        if (m_depthStencil == nullptr)
            throw core::InvalidArgument("No depth buffer is bound.");
        m_context->ClearDepthStencilView(m_depthStencil, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, depth, stencil);
    }

    void CommandList::Draw(uint32_t vertexCount, uint32_t firstVertex)
    {
        m_context->Draw(vertexCount, firstVertex);
    }

    // The base vertex is added to each index after it is read and may be negative: index 5 with
    // base 100 fetches vertex 105. This lets several meshes share one vertex buffer without
    // rewriting their indices.
    void CommandList::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex)
    {
        m_context->DrawIndexed(indexCount, firstIndex, baseVertex);
    }

    void CommandList::DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t firstVertex,
                                    uint32_t firstInstance)
    {
        m_context->DrawInstanced(vertexCountPerInstance, instanceCount, firstVertex, firstInstance);
    }

    void CommandList::DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                           uint32_t firstIndex, int32_t baseVertex, uint32_t firstInstance)
    {
        m_context->DrawIndexedInstanced(indexCountPerInstance, instanceCount, firstIndex, baseVertex, firstInstance);
    }

    ICommandList* RenderContext::CreateCommandList()
    {
        return new CommandList(m_device);
    }

    // Only the replay needs the lock: closing the recording touches the list's own deferred
    // context, whereas the immediate context is shared and must be used by one thread at a time.
    void RenderContext::Execute(ICommandList* list)
    {
        CommandList* commands = static_cast<CommandList*>(list);
        core::ComPtr<ID3D11CommandList> recorded;
        CheckResult(commands->Context()->FinishCommandList(FALSE, recorded.ReleaseAndGetAddressOf()));
        core::SRWLockGuard guard(m_device->ContextLock());
        // FALSE means the immediate context's earlier state is not restored; it is left at its
        // defaults after the replay. Nothing may count on bindings made there before.
        m_device->ImmediateContext()->ExecuteCommandList(recorded.Get(), FALSE);
    }

    void RenderContext::Present(ISwapChain* swapChain)
    {
        if (swapChain == nullptr)
            core::ThrowInvalidArgument();
        static_cast<SwapChain*>(swapChain)->Present();
    }

    void RenderContext::Present()
    {
        ISwapChain* own = m_device->GetSwapChain();
        if (own == nullptr)
            throw core::LogicError("A device without a window has no swap chain to present.");
        Present(own);
    }

    // Copies the texture to memory the CPU can read and passes the first level of the first slice
    // to the callback. The pointer is valid only during that call. The callback runs with the
    // context lock held, and that lock is not recursive, so calling Execute or another read-back
    // on the same device from inside it would deadlock.
    void ReadBackTexture(Graphics3D* device, ITexture* texture,
                         core::Function<void(void* data, uint32_t rowPitch, unsigned width, unsigned height)> use)
    {
        ID3D11Texture2D* source = TextureOf(texture)->Resource();
        D3D11_TEXTURE2D_DESC description;
        source->GetDesc(&description);

        // The staging copy keeps size, format, levels and slices, as CopyResource needs matching
        // textures. Staging textures cannot be multisampled or bound to the pipeline, so those
        // fields are reset.
        D3D11_TEXTURE2D_DESC staging = description;
        staging.SampleDesc.Count = 1;
        staging.SampleDesc.Quality = 0;
        staging.Usage = D3D11_USAGE_STAGING;
        staging.BindFlags = 0;
        staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        // Only the cube flag is carried over. Others, such as mip generation, depend on bind flags
        // that a staging texture cannot have.
        staging.MiscFlags = description.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE;
        ID3D11DeviceContext* context = device->ImmediateContext();
        if (description.SampleDesc.Count <= 1)
        {
            // The kept staging texture is used wholly under the lock.
            core::SRWLockGuard guard(device->ContextLock());
            ID3D11Texture2D* kept = device->ReadStaging(staging);
            context->CopyResource(kept, source);
            D3D11_MAPPED_SUBRESOURCE mapped;
            // Mapping for reading on the immediate context waits until the GPU has finished the
            // copy, so the calling thread and others wanting the lock may stall here.
            CheckResult(context->Map(kept, 0, D3D11_MAP_READ, 0, &mapped));
            try
            {
                use(mapped.pData, mapped.RowPitch, description.Width, description.Height);
            }
            catch (...)
            {
                // The staging texture is kept for later reads, and a texture left mapped could not
                // be the target of the next copy. It is therefore unmapped even when the callback
                // throws.
                context->Unmap(kept, 0);
                throw;
            }
            context->Unmap(kept, 0);
            return;
        }
        // A multisampled texture cannot be copied straight to a single-sampled one, so it takes
        // two steps: resolve into a default-usage texture, then copy that to staging. A staging
        // texture cannot be the target of a resolve, hence the extra texture.
        core::ComPtr<ID3D11Texture2D> copy;
        CheckResult(device->Device()->CreateTexture2D(&staging, nullptr, copy.ReleaseAndGetAddressOf()));
        {
            D3D11_TEXTURE2D_DESC resolve = staging;
            resolve.Usage = D3D11_USAGE_DEFAULT;
            resolve.CPUAccessFlags = 0;
            core::ComPtr<ID3D11Texture2D> resolved;
            CheckResult(device->Device()->CreateTexture2D(&resolve, nullptr, resolved.ReleaseAndGetAddressOf()));
            // This guard ends with the inner block. Were it still held, taking the lock again
            // below would block forever. Releasing it in between does no harm, as both textures
            // belong to this call alone.
            core::SRWLockGuard guard(device->ContextLock());
            context->ResolveSubresource(resolved.Get(), 0, source, 0, description.Format);
            context->CopyResource(copy.Get(), resolved.Get());
        }

        core::SRWLockGuard guard(device->ContextLock());
        D3D11_MAPPED_SUBRESOURCE mapped;
        CheckResult(context->Map(copy.Get(), 0, D3D11_MAP_READ, 0, &mapped));
        try
        {
            use(mapped.pData, mapped.RowPitch, description.Width, description.Height);
        }
        catch (...)
        {
            context->Unmap(copy.Get(), 0);
            throw;
        }
        context->Unmap(copy.Get(), 0);
    }

    // The view lives on the stack and points into mapped memory, so the callback must copy
    // whatever it wants to keep. Rows are rowPitch bytes apart, which can be more than width * 4.
    void RenderContext::ReadTexture(ITexture* texture, ReadTextureCallback callback)
    {
        ReadBackTexture(m_device, texture,
                        [&callback](void* data, uint32_t rowPitch, unsigned width, unsigned height)
                        {
                            // The bytes are described as R8G8B8A8 without conversion, whatever the
                            // texture's format says.
                            vyr::graphics::ImageView view(vyr::graphics::PixelFormat::R8G8B8A8, width, height,
                                                          static_cast<uint8_t*>(data), rowPitch);
                            callback(&view);
                        });
    }

    // Differs from ReadTexture in handing over a heap-made view through a counted pointer. The
    // pixel memory passed to that view is still unmapped as soon as the callback returns.
    void RenderContext::ReadTextureOwned(ITexture* texture, ReadTextureOwnedCallback callback)
    {
        ReadBackTexture(m_device, texture,
                        [&callback](void* data, uint32_t rowPitch, unsigned width, unsigned height)
                        {
                            core::Ptr<vyr::graphics::MemoryAliasImageView> view(
                                new vyr::graphics::MemoryAliasImageView(static_cast<uint8_t*>(data), rowPitch, width,
                                                                        height, vyr::graphics::PixelFormat::R8G8B8A8));
                            callback(view);
                        });
    }
}
