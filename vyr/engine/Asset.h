#pragma once

// What the asset manager hands around: the format and type tags, the loaded
// asset (IAsset, TAsset<T>), the interface of a loader and what a loader
// learns about the load it runs.
//
// A tag is a 32-bit value of up to four characters, the first in the lowest
// byte ("PNG" is 'P' | 'N' << 8 | 'G' << 16). Formats say how a file is
// stored, types what object a load produces:
//
//   format  type   loader
//   PNG     TXTR   PNGLoader                   a texture
//   VRTX    VRTX   VertexShaderAssetProvider   a compiled vertex shader
//   PIXL    PIXL   PixelShaderAssetProvider    a compiled pixel shader
//   SHDR    SHDR   ShaderAssetProvider         a linked program (".qsh")
//   SINC    SINC   ShaderIncludeLoader         the text of a shader include
//   TTF     FACE   TTFAssetProvider            a typeface
//   THMV    THEM   UIThemeLoader               the user-interface theme

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class AsyncScheduler;
    class AsyncYielder;
    class PathName;
    class Stream;
}

namespace vyr::engine
{
    class AssetManager;

    // A tag from its characters (at most four).
    template <uint64_t N>
    constexpr uint32_t MakeTag(const char (&text)[N]) noexcept
    {
        static_assert(N >= 1 && N <= 5, "a tag has at most four characters");
        uint32_t tag = 0;
        for (uint64_t i = 0; i + 1 < N; ++i)
            tag |= uint32_t(uint8_t(text[i])) << (8 * i);
        return tag;
    }

    enum class AssetFormat : uint32_t
    {
        PNG = MakeTag("PNG"),
        VRTX = MakeTag("VRTX"),
        PIXL = MakeTag("PIXL"),
        SHDR = MakeTag("SHDR"),
        SINC = MakeTag("SINC"),
        TTF = MakeTag("TTF"),
        THMV = MakeTag("THMV"),
    };

    enum class AssetType : uint32_t
    {
        TXTR = MakeTag("TXTR"),
        VRTX = MakeTag("VRTX"),
        PIXL = MakeTag("PIXL"),
        SHDR = MakeTag("SHDR"),
        SINC = MakeTag("SINC"),
        FACE = MakeTag("FACE"),
        THEM = MakeTag("THEM"),
    };

    // The tag as messages write it: its characters from the lowest byte,
    // four when the value is at least 2^24, three from 2^16, two from 256,
    // one when it is not zero, none for zero.
    core::String TagText(uint32_t tag);
    inline core::String TagText(AssetFormat format) { return TagText(uint32_t(format)); }
    inline core::String TagText(AssetType type) { return TagText(uint32_t(type)); }

    // The base of every loaded asset. The dependency list names the assets
    // this one uses without owning them; each entry holds one count of its
    // asset's reference count, which only ever changes atomically.
    class IAsset
    {
    public:
        virtual ~IAsset();

        IAsset(const IAsset&) = delete;
        IAsset& operator=(const IAsset&) = delete;

        // The object the asset holds, untyped (the type tag says what it is).
        virtual void* Get() const = 0;

        AssetType Type() const noexcept { return m_type; }
        // How many other assets hold this one in their dependency lists.
        uint32_t RefCount() const noexcept { return __atomic_load_n(&m_refCount, __ATOMIC_ACQUIRE); }
        const core::Array<IAsset*>& Dependencies() const noexcept { return m_dependencies; }

        // Counts this asset as a user of the other one and lists it.
        void AddDependency(IAsset* other);
        // Gives back the count held on every listed asset and empties the
        // list; the manager does it for all assets before deleting any.
        void ReleaseDependencies() noexcept;

    protected:
        explicit IAsset(AssetType type) noexcept : m_type(type) {}

    private:
        uint32_t m_refCount = 0;
        AssetType m_type;
        core::Array<IAsset*> m_dependencies;
    };

    // An asset that owns one object of T (null until the loader sets it).
    template <typename T>
    class TAsset final : public IAsset
    {
    public:
        explicit TAsset(AssetType type) noexcept : IAsset(type) {}
        ~TAsset() override
        {
            delete m_object;
            ReleaseDependencies();
        }

        void* Get() const override { return m_object; }
        T* Object() const noexcept { return m_object; }
        // Takes ownership; an object set before is deleted.
        void SetObject(T* object) noexcept
        {
            T* old = m_object;
            m_object = object;
            delete old;
        }

    private:
        T* m_object = nullptr;
    };

    // What a loader learns about the load it runs.
    class IAssetLoadContext
    {
    public:
        virtual ~IAssetLoadContext() = default;
        // The scheduler that runs the loads; dependent loads are awaited on it.
        virtual core::AsyncScheduler* GetScheduler() const = 0;
        virtual AssetManager* GetAssetManager() const = 0;
        // The path of the file being read.
        virtual const core::PathName& GetPath() const = 0;
        // The same path with '/' separators, for messages and shader names.
        virtual core::StringView GetPathText() const = 0;

    protected:
        IAssetLoadContext() = default;
        IAssetLoadContext(const IAssetLoadContext&) = default;
        IAssetLoadContext& operator=(const IAssetLoadContext&) = default;
    };

    // Turns an opened file into an asset. Load runs on the loading task's
    // coroutine and may wait there for other loads through the yielder; the
    // stream stays owned by the manager. A loader deletes what it made when
    // it fails and lets the failure pass.
    class IAssetLoader
    {
    public:
        virtual ~IAssetLoader() = default;

        IAssetLoader(const IAssetLoader&) = delete;
        IAssetLoader& operator=(const IAssetLoader&) = delete;

        AssetType Type() const noexcept { return m_type; }

        virtual core::Ptr<IAsset> Load(core::AsyncYielder& yielder, core::Stream* stream,
                                       IAssetLoadContext* context) = 0;

    protected:
        explicit IAssetLoader(AssetType type) noexcept : m_type(type) {}

    private:
        AssetType m_type;
    };
}
