#pragma once

// Responsive images: the "srcset" and "sizes" attributes and the choice of
// one picture and its pixel density for a viewport, after the HTML Standard.
// The parts that walk a picture element's sources wait for the document tree;
// these work on the attribute texts. Nothing fails but by its result; only
// core::OutOfMemory is raised.

#include "browser/css/MediaQuery.h"

namespace browser
{
    struct ImageCandidate
    {
        // As written, not yet resolved.
        core::String url;
        bool hasWidth = false;
        double width = 0;
        bool hasDensity = false;
        double density = 0;
    };

    struct SourceSet
    {
        core::Array<ImageCandidate> candidates;
        // CSS px, from "sizes".
        float sourceSize = 0;
    };

    struct ImageChoice
    {
        core::String url;
        double density = 1.0;
    };

    core::Array<ImageCandidate> ParseSrcset(core::StringView text);
    float ParseSizes(core::StringView text, const css::MediaEnvironment& environment);
    bool IsSupportedImageType(core::StringView type);
    // The set of an image's own attributes (absent ones as empty texts), densities filled in.
    SourceSet BuildSourceSet(core::StringView src, core::StringView srcset, core::StringView sizes,
                             const css::MediaEnvironment& environment);
    // Densities of width candidates from the source size; 1.0 for the rest.
    void FillMissingDensities(SourceSet& set) noexcept;
    // The candidate for the device pixel ratio; false, with the choice untouched, when there is none.
    bool ChooseImageCandidate(const SourceSet& set, const css::MediaEnvironment& environment, ImageChoice& out);
}
