/* The FreeType peer of the "fonts" benchmark of veskarind_bench.exe (bench/FontBench.cpp), built for
 * the host by tools/setup-bench-fonts. It measures the same texts as our TextWidth: each line of
 * TEXT-FILE is "STYLE SIZE TEXT" (STYLE 0 regular, 1 bold, 2 italic, 3 bold italic; SIZE in pixels)
 * and its width is the sum of the hinted advances of its characters, kept per face and size as a
 * text stack's advance cache would (made anew for each run). Prints "seconds S peak_kib K" (the best
 * run and the process's peak resident memory) and "width W" (the sum of all widths, to compare).
 * Usage: freetype-peer TEXT-FILE RUNS REGULAR BOLD ITALIC BOLD-ITALIC */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SIZES_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

enum { kStyles = 4, kMaxSizes = 64 };

typedef struct
{
    int pixels;
    FT_Size size;
    int32_t* advances; /* 26.6 units; -1 until known */
} SizedFace;

typedef struct
{
    FT_Face face;
    SizedFace sizes[kMaxSizes];
    int sizeCount;
} StyleFace;

static double NowSeconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static SizedFace* SizedFor(StyleFace* style, int pixels)
{
    for (int i = 0; i < style->sizeCount; ++i)
        if (style->sizes[i].pixels == pixels)
            return &style->sizes[i];
    if (style->sizeCount == kMaxSizes)
        return NULL;
    SizedFace* sized = &style->sizes[style->sizeCount++];
    sized->pixels = pixels;
    FT_New_Size(style->face, &sized->size);
    FT_Activate_Size(sized->size);
    FT_Set_Pixel_Sizes(style->face, 0, (FT_UInt)pixels);
    sized->advances = malloc(sizeof(int32_t) * (size_t)style->face->num_glyphs);
    memset(sized->advances, 0xff, sizeof(int32_t) * (size_t)style->face->num_glyphs);
    return sized;
}

static void DropSizes(StyleFace* style)
{
    for (int i = 0; i < style->sizeCount; ++i)
    {
        FT_Done_Size(style->sizes[i].size);
        free(style->sizes[i].advances);
    }
    style->sizeCount = 0;
}

static uint32_t NextCodePoint(const unsigned char** at)
{
    const unsigned char* p = *at;
    uint32_t c = *p++;
    int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (more)
        c &= 0x3fu >> more;
    while (more-- > 0 && (*p & 0xc0) == 0x80)
        c = c << 6 | (*p++ & 0x3f);
    *at = p;
    return c;
}

int main(int argc, char** argv)
{
    if (argc != 7)
    {
        fprintf(stderr, "usage: freetype-peer TEXT-FILE RUNS REGULAR BOLD ITALIC BOLD-ITALIC\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file)
    {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    fseek(file, 0, SEEK_END);
    long length = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* text = malloc((size_t)length + 1);
    if (fread(text, 1, (size_t)length, file) != (size_t)length)
        return 1;
    text[length] = 0;
    fclose(file);
    const int runs = atoi(argv[2]);

    FT_Library library;
    if (FT_Init_FreeType(&library))
        return 1;
    StyleFace styles[kStyles];
    memset(styles, 0, sizeof styles);
    for (int s = 0; s < kStyles; ++s)
        if (FT_New_Face(library, argv[3 + s], 0, &styles[s].face))
        {
            fprintf(stderr, "cannot open %s\n", argv[3 + s]);
            return 1;
        }

    double best = 1e30, total = 0;
    for (int run = 0; run < runs; ++run)
    {
        const double start = NowSeconds();
        total = 0;
        for (const char* line = text; *line;)
        {
            const char* end = strchr(line, '\n');
            if (!end)
                end = line + strlen(line);
            int style = 0, pixels = 16, skip = 0;
            if (sscanf(line, "%d %d %n", &style, &pixels, &skip) == 2 && style >= 0 && style < kStyles)
            {
                StyleFace* face = &styles[style];
                SizedFace* sized = SizedFor(face, pixels);
                if (sized)
                {
                    FT_Activate_Size(sized->size);
                    int64_t width = 0;
                    for (const unsigned char* p = (const unsigned char*)line + skip; p < (const unsigned char*)end;)
                    {
                        const FT_UInt glyph = FT_Get_Char_Index(face->face, NextCodePoint(&p));
                        if (sized->advances[glyph] < 0)
                        {
                            FT_Fixed advance = 0;
                            FT_Get_Advance(face->face, glyph, FT_LOAD_DEFAULT, &advance);
                            sized->advances[glyph] = (int32_t)(advance >> 10);
                        }
                        width += sized->advances[glyph];
                    }
                    total += (double)width / 64.0;
                }
            }
            line = *end ? end + 1 : end;
        }
        const double took = NowSeconds() - start;
        best = took < best ? took : best;
        for (int s = 0; s < kStyles; ++s)
            DropSizes(&styles[s]);
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("width %.1f\nseconds %.6f peak_kib %ld\n", total, best, usage.ru_maxrss);
    return 0;
}
