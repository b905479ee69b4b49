#pragma once

// core::PathName: the path value of the whole program, an ordered list of
// UTF-8 components and a kind that says how the path is rooted. Text with
// either separator ('/' or '\', mixed freely) is normalised while it is
// parsed: no empty components, no ".", and ".." resolved wherever a component
// before it can be removed. ToString writes '/' between components (the form
// of the virtual file system and the store files), ToNativeString '\' (the
// form the Windows calls are made from).
//
// Nothing here asks the operating system, except the two members at the end
// that are defined with the file system operations (core/FileSystem.cpp).

#include "core/Array.h"
#include "core/String.h"

#include <cstdint>

namespace core
{
    class WideString;

    class PathName
    {
    public:
        // How the path is rooted, and what the text forms write in front of
        // the components. A plain nested enumeration, so that both
        // PathName::Drive and PathName::Kind::Drive name a value.
        enum Kind : uint8_t
        {
            Absolute = 0, // began with one separator: '/' or '\' in front
            Relative = 1, // nothing in front; every new, empty path
            Drive = 2,    // began with a letter and ':'; the drive is the first component
            Unc = 3,      // began with two backslashes: two backslashes in front
        };

        // The empty Relative path.
        PathName() noexcept = default;
        // Parsed from NUL-terminated UTF-8 text; null gives the empty Relative path.
        PathName(const char* text);
        PathName(const String& text);
        explicit PathName(StringView text);

        PathName(const PathName& other) = default;
        // Moving leaves the source the empty Relative path.
        PathName(PathName&& other) noexcept : m_components(static_cast<Array<String>&&>(other.m_components)), m_kind(other.m_kind)
        {
            other.m_kind = Relative;
        }
        PathName& operator=(const PathName& other)
        {
            CopyAssign(other);
            return *this;
        }
        PathName& operator=(PathName&& other) noexcept
        {
            if (this != &other)
            {
                m_components.MoveAssign(static_cast<Array<String>&&>(other.m_components));
                m_kind = other.m_kind;
                other.m_kind = Relative;
            }
            return *this;
        }
        ~PathName() = default;

        // Sets the kind from the text (a Relative text leaves the kind as it
        // was), replaces the components with the text's pieces and normalises.
        // Meant for a new path; the constructors use it. Raises
        // core::InvalidPath when ".." climbs above the root.
        void Parse(const String& text);

        // Copies the kind and the components; assigning a path to itself
        // changes nothing. A failed copy leaves this path as it was.
        void CopyAssign(const PathName& other);

        // Removes empty and "." components and resolves ".." against the
        // component before it. A ".." above the root of a path that is not
        // Relative raises core::InvalidPath and leaves the path unchanged; in a
        // Relative path it stays at the front. A drive root ("C:") as the
        // first component of a rooted path is never removed.
        void Normalise();

        // A copy of this path with the relative path's components appended and
        // the result normalised; this path is not changed. An argument that is
        // not Relative raises a plain core::Exception; climbing above the root
        // of a rooted path raises core::InvalidPath.
        PathName Join(const PathName& relative) const;

        // Appends a copy of the text as one component, with no splitting and no
        // normalising (callers that build a path this way call Normalise after).
        String& Append(const String& component);
        String& Append(StringView component);

        // The path without its last component, same kind. A path without
        // components: Relative gives the empty Relative path, any other kind
        // the empty Absolute path ("/").
        PathName Parent() const;
        // The last component; empty when there is none.
        String FileName() const;
        // The last component before its last '.'; the whole component when it
        // has no '.'; the empty view when there are no components.
        StringView Stem() const;
        // The last component after its last '.', without the dot; the empty
        // view when it has no '.' or there are no components.
        StringView Extension() const;
        // Removes the first component (there must be one) and makes the path
        // Relative: the virtual file system strips a mount name with it.
        void RemoveFirst();

        // '/' between components; '/' in front of an Absolute path, two
        // backslashes in front of a Unc path.
        String ToString() const;
        // The same with '\'; the text that is handed to Windows.
        String ToNativeString() const;

        Kind GetKind() const noexcept { return m_kind; }
        void SetKind(Kind kind) noexcept { m_kind = kind; }
        const Array<String>& Components() const noexcept { return m_components; }
        uint64_t ComponentCount() const noexcept { return m_components.Count(); }
        bool HasComponents() const noexcept { return !m_components.IsEmpty(); }

        // Same kind and the same components, byte for byte (so case matters).
        bool Equals(const PathName& other) const noexcept;
        friend bool operator==(const PathName& a, const PathName& b) noexcept { return a.Equals(b); }

        // Defined with the file system operations; they ask Windows.
        //
        // A rooted path as it is; a Relative path joined to the current
        // directory (raises core::InvalidPath when it climbs above the drive,
        // core::SystemError when the current directory cannot be read).
        PathName MakeAbsolute() const;
        static PathName MakeAbsolute(const PathName& path) { return path.MakeAbsolute(); }
        // The long-path form for the Windows file calls: the absolute native
        // text behind "\\?\", or for a text that begins with two backslashes
        // that text alone. Raises as MakeAbsolute does.
        WideString ToWin32() const;
        static WideString ToWin32(const PathName& path);

    private:
        Array<String> m_components;
        Kind m_kind = Relative;
    };

    // The pieces with the separator between each two (no pieces: the empty
    // string), built in one allocation of the summed length.
    String JoinStrings(const Array<String>& pieces, StringView separator);
}
