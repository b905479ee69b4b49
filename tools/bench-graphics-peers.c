/* The peers of the 2D and SVG painting benchmark (bench/GraphicsBench.cpp): pixman, cairo and
 * rsvg-convert doing the same work as our side, timed here so that start-up is not counted.
 * Built natively by tools/setup-bench-graphics. Every mode prints one line
 * "seconds S peak_kib K": S the median seconds of one run, K the rise of the peak resident size
 * over the work (for svg: the largest of rsvg-convert's).
 *
 *   peers fill OP R G B A RUNS       1920 x 1080 solid fill (OP "src") or solid composite
 *                                    (over, multiply, ..., exclusion); straight colour bytes
 *   peers shapes FILE RUNS           the shapes of a geometry file drawn with cairo (peak: beyond
 *                                    the surface)
 *   peers sample A B C D E F RUNS    1024 x 1024 premultiplied picture composited OVER through the
 *                                    affine destination-to-source matrix (a b c d e f), bilinear
 *   peers svg RUNS TINY FILE...      rsvg-convert on each file, less its time on TINY
 *   peers canvas SCENE [ARGS] RUNS   a 2D canvas scene drawn with cairo (bench/CanvasBench.cpp has
 *                                    the list): rects, composite OP CLIP, gradient KIND STOPS,
 *                                    image MODE, pattern, dashes, text FONT (FONT a TrueType file
 *                                    opened through FreeType, each line converted to glyphs and
 *                                    drawn with cairo_show_glyphs)
 *
 * Geometry files are text: "W width H height", then shapes, each "F rule R G B A" (a fill, rule 1
 * even-odd) or "S width join cap R G B A n d1 .. dn" (a stroke with n dash lengths), followed by
 * path commands "M x y", "L x y", "C x1 y1 x2 y2 x y" and "Z", and ended by "E". */
#define _POSIX_C_SOURCE 200809L
#include <cairo-ft.h>
#include <cairo.h>
#include <pixman.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static long peak_kib(int who)
{
    struct rusage usage;
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

static int compare_doubles(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(double* values, int count)
{
    qsort(values, (size_t)count, sizeof *values, compare_doubles);
    return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static void fail(const char* what)
{
    printf("the peer failed: %s\n", what);
    exit(1);
}

/* ---- fills and composites ---- */

static int fill_mode(const char* name, pixman_op_t* op)
{
    static const struct { const char* name; pixman_op_t op; } ops[] = {
        {"src", PIXMAN_OP_SRC}, {"over", PIXMAN_OP_OVER}, {"multiply", PIXMAN_OP_MULTIPLY},
        {"screen", PIXMAN_OP_SCREEN}, {"darken", PIXMAN_OP_DARKEN}, {"lighten", PIXMAN_OP_LIGHTEN},
        {"overlay", PIXMAN_OP_OVERLAY}, {"color-dodge", PIXMAN_OP_COLOR_DODGE},
        {"color-burn", PIXMAN_OP_COLOR_BURN}, {"hard-light", PIXMAN_OP_HARD_LIGHT},
        {"soft-light", PIXMAN_OP_SOFT_LIGHT}, {"difference", PIXMAN_OP_DIFFERENCE},
        {"exclusion", PIXMAN_OP_EXCLUSION},
    };
    for (size_t i = 0; i < sizeof ops / sizeof ops[0]; ++i)
        if (strcmp(ops[i].name, name) == 0)
        {
            *op = ops[i].op;
            return 1;
        }
    return 0;
}

/* The backdrop both sides start from: a premultiplied pattern with varied alpha. */
static void fill_backdrop(uint32_t* pixels, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t a = 128 + (uint32_t)((x + y) % 128);
            const uint32_t r = (uint32_t)(x % 256) * a / 255, g = (uint32_t)(y % 256) * a / 255, b = 64 * a / 255;
            pixels[(size_t)y * (size_t)width + (size_t)x] = a << 24 | r << 16 | g << 8 | b;
        }
}

static int run_fill(int argc, char** argv)
{
    if (argc != 8)
        fail("fill OP R G B A RUNS");
    pixman_op_t op;
    if (!fill_mode(argv[2], &op))
        fail("unknown operator");
    const unsigned r = (unsigned)atoi(argv[3]), g = (unsigned)atoi(argv[4]), b = (unsigned)atoi(argv[5]),
                   a = (unsigned)atoi(argv[6]);
    const int runs = atoi(argv[7]) > 0 ? atoi(argv[7]) : 1;
    const int width = 1920, height = 1080;
    uint32_t* pixels = malloc((size_t)width * height * 4);
    if (!pixels)
        fail("out of memory");
    fill_backdrop(pixels, width, height);
    pixman_image_t* destination = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, pixels, width * 4);
    /* pixman colours are premultiplied 16-bit channels. */
    pixman_color_t colour = {(uint16_t)(r * a / 255 * 257), (uint16_t)(g * a / 255 * 257),
                             (uint16_t)(b * a / 255 * 257), (uint16_t)(a * 257)};
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    const pixman_rectangle16_t whole = {0, 0, (uint16_t)width, (uint16_t)height};
    const long before = peak_kib(RUSAGE_SELF);
    double* times = calloc((size_t)runs, sizeof *times);
    for (int i = 0; i < runs; ++i)
    {
        const double start = now_seconds();
        if (op == PIXMAN_OP_SRC)
            pixman_image_fill_rectangles(PIXMAN_OP_SRC, destination, &colour, 1, &whole);
        else
            pixman_image_composite32(op, solid, NULL, destination, 0, 0, 0, 0, 0, 0, width, height);
        times[i] = now_seconds() - start;
    }
    printf("seconds %.9f peak_kib %ld\n", median(times, runs), peak_kib(RUSAGE_SELF) - before);
    return 0;
}

/* ---- shapes through cairo ---- */

enum { ShapeFill = 1, ShapeStroke = 2 };

typedef struct
{
    int kind;
    int rule;
    double colour[4];
    double width;
    int join;
    int cap;
    int dashCount;
    double* dashes;
    /* Commands: 'M', 'L', 'C', 'Z' with their coordinates in values. */
    char* commands;
    double* values;
    size_t commandCount;
    size_t valueCount;
} PeerShape;

static char* read_whole(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* text = malloc((size_t)size + 1);
    if (!text || fread(text, 1, (size_t)size, file) != (size_t)size)
    {
        fclose(file);
        free(text);
        return NULL;
    }
    text[size] = 0;
    fclose(file);
    return text;
}

static int run_shapes(int argc, char** argv)
{
    if (argc != 4)
        fail("shapes FILE RUNS");
    char* text = read_whole(argv[2]);
    if (!text)
        fail("cannot read the geometry file");
    const int runs = atoi(argv[3]) > 0 ? atoi(argv[3]) : 1;
    int width = 0, height = 0;
    char* p = text;
    int used = 0;
    if (sscanf(p, " W %d H %d%n", &width, &height, &used) != 2 || width <= 0 || height <= 0)
        fail("no size in the geometry file");
    p += used;
    size_t shapeCount = 0, shapeCapacity = 64;
    PeerShape* shapes = calloc(shapeCapacity, sizeof *shapes);
    PeerShape* current = NULL;
    size_t commandCapacity = 0, valueCapacity = 0;
    for (;;)
    {
        char command;
        if (sscanf(p, " %c%n", &command, &used) != 1)
            break;
        p += used;
        if (command == 'F' || command == 'S')
        {
            if (shapeCount == shapeCapacity)
            {
                shapeCapacity *= 2;
                shapes = realloc(shapes, shapeCapacity * sizeof *shapes);
            }
            current = &shapes[shapeCount++];
            memset(current, 0, sizeof *current);
            commandCapacity = valueCapacity = 0;
            int r, g, b, a;
            if (command == 'F')
            {
                current->kind = ShapeFill;
                if (sscanf(p, " %d %d %d %d %d%n", &current->rule, &r, &g, &b, &a, &used) != 5)
                    fail("bad fill");
            }
            else
            {
                current->kind = ShapeStroke;
                if (sscanf(p, " %lf %d %d %d %d %d %d %d%n", &current->width, &current->join, &current->cap, &r, &g,
                           &b, &a, &current->dashCount, &used) != 8)
                    fail("bad stroke");
            }
            p += used;
            current->colour[0] = r / 255.0;
            current->colour[1] = g / 255.0;
            current->colour[2] = b / 255.0;
            current->colour[3] = a / 255.0;
            if (current->dashCount > 0)
            {
                current->dashes = calloc((size_t)current->dashCount, sizeof(double));
                for (int i = 0; i < current->dashCount; ++i)
                {
                    if (sscanf(p, " %lf%n", &current->dashes[i], &used) != 1)
                        fail("bad dash");
                    p += used;
                }
            }
            continue;
        }
        if (command == 'E')
        {
            current = NULL;
            continue;
        }
        if (!current)
            fail("a path command outside a shape");
        const int coordinates = command == 'M' || command == 'L' ? 2 : command == 'C' ? 6 : command == 'Z' ? 0 : -1;
        if (coordinates < 0)
            fail("unknown command");
        if (current->commandCount == commandCapacity)
        {
            commandCapacity = commandCapacity ? commandCapacity * 2 : 64;
            current->commands = realloc(current->commands, commandCapacity);
        }
        current->commands[current->commandCount++] = command;
        for (int i = 0; i < coordinates; ++i)
        {
            if (current->valueCount == valueCapacity)
            {
                valueCapacity = valueCapacity ? valueCapacity * 2 : 128;
                current->values = realloc(current->values, valueCapacity * sizeof(double));
            }
            if (sscanf(p, " %lf%n", &current->values[current->valueCount++], &used) != 1)
                fail("bad coordinate");
            p += used;
        }
    }
    free(text);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        fail("no cairo surface");
    /* The surface's pages are touched first, so that the rise is the drawing's own. */
    memset(cairo_image_surface_get_data(surface), 0,
           (size_t)cairo_image_surface_get_stride(surface) * (size_t)height);
    cairo_surface_mark_dirty(surface);
    const long before = peak_kib(RUSAGE_SELF);
    double* times = calloc((size_t)runs, sizeof *times);
    for (int run = 0; run < runs; ++run)
    {
        const double start = now_seconds();
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        for (size_t s = 0; s < shapeCount; ++s)
        {
            const PeerShape* shape = &shapes[s];
            cairo_new_path(cr);
            const double* v = shape->values;
            for (size_t c = 0; c < shape->commandCount; ++c)
                switch (shape->commands[c])
                {
                case 'M': cairo_move_to(cr, v[0], v[1]); v += 2; break;
                case 'L': cairo_line_to(cr, v[0], v[1]); v += 2; break;
                case 'C': cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]); v += 6; break;
                default: cairo_close_path(cr); break;
                }
            cairo_set_source_rgba(cr, shape->colour[0], shape->colour[1], shape->colour[2], shape->colour[3]);
            if (shape->kind == ShapeFill)
            {
                cairo_set_fill_rule(cr, shape->rule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                cairo_fill(cr);
            }
            else
            {
                static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
                static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
                cairo_set_line_width(cr, shape->width);
                cairo_set_line_join(cr, joins[shape->join % 3]);
                cairo_set_line_cap(cr, caps[shape->cap % 3]);
                cairo_set_dash(cr, shape->dashes, shape->dashCount, 0);
                cairo_stroke(cr);
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        times[run] = now_seconds() - start;
    }
    printf("seconds %.9f peak_kib %ld\n", median(times, runs), peak_kib(RUSAGE_SELF) - before);
    return 0;
}

/* ---- bilinear transformed sampling ---- */

static pixman_fixed_t to_fixed(const char* text)
{
    return pixman_double_to_fixed(strtod(text, NULL));
}

static int run_sample(int argc, char** argv)
{
    if (argc != 9)
        fail("sample A B C D E F RUNS");
    const int size = 1024;
    const int runs = atoi(argv[8]) > 0 ? atoi(argv[8]) : 1;
    uint32_t* sourcePixels = malloc((size_t)size * size * 4);
    uint32_t* destinationPixels = malloc((size_t)size * size * 4);
    if (!sourcePixels || !destinationPixels)
        fail("out of memory");
    fill_backdrop(sourcePixels, size, size);
    memset(destinationPixels, 0, (size_t)size * size * 4);
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, sourcePixels, size * 4);
    pixman_image_t* destination = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, destinationPixels, size * 4);
    /* Destination to source: x' = a x + c y + e, y' = b x + d y + f. */
    pixman_transform_t transform = {{{to_fixed(argv[2]), to_fixed(argv[4]), to_fixed(argv[6])},
                                     {to_fixed(argv[3]), to_fixed(argv[5]), to_fixed(argv[7])},
                                     {0, 0, pixman_fixed_1}}};
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, NULL, 0);
    pixman_image_set_repeat(source, PIXMAN_REPEAT_NONE);
    const long before = peak_kib(RUSAGE_SELF);
    double* times = calloc((size_t)runs, sizeof *times);
    for (int i = 0; i < runs; ++i)
    {
        const double start = now_seconds();
        pixman_image_composite32(PIXMAN_OP_OVER, source, NULL, destination, 0, 0, 0, 0, 0, 0, size, size);
        times[i] = now_seconds() - start;
    }
    printf("seconds %.9f peak_kib %ld\n", median(times, runs), peak_kib(RUSAGE_SELF) - before);
    return 0;
}

/* ---- rsvg-convert ---- */

static double time_rsvg(const char* path, int runs)
{
    double* times = calloc((size_t)runs, sizeof *times);
    for (int i = 0; i < runs; ++i)
    {
        const double start = now_seconds();
        const pid_t child = fork();
        if (child == 0)
        {
            /* The PNG goes to standard output, thrown away. */
            FILE* sink = freopen("/dev/null", "w", stdout);
            (void)sink;
            execlp("rsvg-convert", "rsvg-convert", path, (char*)NULL);
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            free(times);
            return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? -2 : -1;
        }
        times[i] = now_seconds() - start;
    }
    const double result = median(times, runs);
    free(times);
    return result;
}

static int run_svg(int argc, char** argv)
{
    if (argc < 5)
        fail("svg RUNS TINY FILE...");
    const int runs = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
    const double startUp = time_rsvg(argv[3], runs);
    if (startUp == -2)
    {
        printf("missing rsvg-convert\n");
        return 0;
    }
    if (startUp < 0)
        fail("rsvg-convert failed on the tiny file");
    double total = 0;
    for (int i = 4; i < argc; ++i)
    {
        const double seconds = time_rsvg(argv[i], runs);
        if (seconds < 0)
            fail(argv[i]);
        total += seconds > startUp ? seconds - startUp : 0;
    }
    printf("seconds %.9f peak_kib %ld\n", total, peak_kib(RUSAGE_CHILDREN));
    return 0;
}

/* ---- canvas scenes (bench/CanvasBench.cpp draws the same with the 2D canvas core) ---- */

/* The scenes' shared random numbers: a 64-bit LCG, its high 31 bits. */
static uint32_t canvas_random(uint64_t* state)
{
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(*state >> 33);
}

static int canvas_operator(const char* name, cairo_operator_t* op)
{
    static const struct { const char* name; cairo_operator_t op; } ops[] = {
        {"source-over", CAIRO_OPERATOR_OVER}, {"source-in", CAIRO_OPERATOR_IN},
        {"source-out", CAIRO_OPERATOR_OUT}, {"source-atop", CAIRO_OPERATOR_ATOP},
        {"destination-over", CAIRO_OPERATOR_DEST_OVER}, {"destination-in", CAIRO_OPERATOR_DEST_IN},
        {"destination-out", CAIRO_OPERATOR_DEST_OUT}, {"destination-atop", CAIRO_OPERATOR_DEST_ATOP},
        {"lighter", CAIRO_OPERATOR_ADD}, {"copy", CAIRO_OPERATOR_SOURCE}, {"xor", CAIRO_OPERATOR_XOR},
        {"clear", CAIRO_OPERATOR_CLEAR}, {"multiply", CAIRO_OPERATOR_MULTIPLY},
        {"screen", CAIRO_OPERATOR_SCREEN}, {"overlay", CAIRO_OPERATOR_OVERLAY},
        {"darken", CAIRO_OPERATOR_DARKEN}, {"lighten", CAIRO_OPERATOR_LIGHTEN},
        {"color-dodge", CAIRO_OPERATOR_COLOR_DODGE}, {"color-burn", CAIRO_OPERATOR_COLOR_BURN},
        {"hard-light", CAIRO_OPERATOR_HARD_LIGHT}, {"soft-light", CAIRO_OPERATOR_SOFT_LIGHT},
        {"difference", CAIRO_OPERATOR_DIFFERENCE}, {"exclusion", CAIRO_OPERATOR_EXCLUSION},
        {"hue", CAIRO_OPERATOR_HSL_HUE}, {"saturation", CAIRO_OPERATOR_HSL_SATURATION},
        {"color", CAIRO_OPERATOR_HSL_COLOR}, {"luminosity", CAIRO_OPERATOR_HSL_LUMINOSITY},
    };
    for (size_t i = 0; i < sizeof ops / sizeof ops[0]; ++i)
        if (strcmp(ops[i].name, name) == 0)
        {
            *op = ops[i].op;
            return 1;
        }
    return 0;
}

/* The scenes' picture: an opaque ramp with a translucent band, straight colour as our side makes it. */
static cairo_surface_t* canvas_picture(int width, int height)
{
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    uint8_t* bytes = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t a = (y / 16) % 4 == 0 ? 160 : 255;
            const uint32_t r = (uint32_t)(x * 255 / (width > 1 ? width - 1 : 1)) * a / 255;
            const uint32_t g = (uint32_t)(y * 255 / (height > 1 ? height - 1 : 1)) * a / 255;
            const uint32_t b = (uint32_t)((x ^ y) & 255) * a / 255;
            *(uint32_t*)(bytes + (size_t)y * (size_t)stride + (size_t)x * 4) = a << 24 | r << 16 | g << 8 | b;
        }
    cairo_surface_mark_dirty(picture);
    return picture;
}

/* The text scene's font face (from the file its arguments name). */
static cairo_font_face_t* canvas_font;

/* One run of a scene on the context. */
static void canvas_scene(cairo_t* cr, int argc, char** argv, cairo_surface_t* picture)
{
    const char* scene = argv[2];
    if (strcmp(scene, "rects") == 0)
    {
        uint64_t state = 1;
        cairo_set_source_rgba(cr, 40 / 255.0, 160 / 255.0, 220 / 255.0, 1);
        for (int i = 0; i < 100000; ++i)
        {
            const double x = canvas_random(&state) % (1920 - 10), y = canvas_random(&state) % (1080 - 10);
            cairo_rectangle(cr, x, y, 10, 10);
            cairo_fill(cr);
        }
    }
    else if (strcmp(scene, "composite") == 0)
    {
        cairo_operator_t op;
        if (argc < 5 || !canvas_operator(argv[3], &op))
            fail("composite OP CLIP RUNS");
        cairo_save(cr);
        if (atoi(argv[4]))
        {
            cairo_arc(cr, 128, 128, 100, 0, 2 * 3.14159265358979323846);
            cairo_clip(cr);
        }
        cairo_set_operator(cr, op);
        cairo_set_source_rgba(cr, 40 / 255.0, 160 / 255.0, 220 / 255.0, 0.5);
        for (int i = 0; i < 1000; ++i)
        {
            cairo_rectangle(cr, 0, 0, 256, 256);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    else if (strcmp(scene, "gradient") == 0)
    {
        if (argc < 5)
            fail("gradient KIND STOPS RUNS");
        const int stops = atoi(argv[4]);
        cairo_pattern_t* gradient = strcmp(argv[3], "radial") == 0
                                        ? cairo_pattern_create_radial(960, 540, 0, 960, 540, 800)
                                        : cairo_pattern_create_linear(0, 0, 1920, 1080);
        for (int i = 0; i < stops; ++i)
            cairo_pattern_add_color_stop_rgba(gradient, (double)i / (stops - 1), (i * 37 % 256) / 255.0,
                                              (i * 91 % 256) / 255.0, (255 - i * 53 % 256) / 255.0, 1);
        cairo_set_source(cr, gradient);
        cairo_rectangle(cr, 0, 0, 1920, 1080);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
    }
    else if (strcmp(scene, "image") == 0)
    {
        if (argc < 4)
            fail("image MODE RUNS");
        cairo_save(cr);
        if (strcmp(argv[3], "scaled") == 0)
            cairo_scale(cr, 2, 2);
        else if (strcmp(argv[3], "rotated") == 0)
        {
            cairo_translate(cr, 512, 512);
            cairo_rotate(cr, 3.14159265358979323846 / 6);
            cairo_translate(cr, -256, -256);
        }
        else
            cairo_translate(cr, 200, 100);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0, 0, 512, 512);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    else if (strcmp(scene, "pattern") == 0)
    {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, 0, 0, 1920, 1080);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    }
    else if (strcmp(scene, "dashes") == 0)
    {
        uint64_t state = 7;
        const double dashes[2] = {12, 6};
        cairo_set_source_rgba(cr, 200 / 255.0, 40 / 255.0, 90 / 255.0, 1);
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_dash(cr, dashes, 2, 0);
        for (int i = 0; i < 200; ++i)
        {
            for (int j = 0; j < 20; ++j)
            {
                const double x = canvas_random(&state) % (1920 * 4) / 4.0, y = canvas_random(&state) % (1080 * 4) / 4.0;
                if (j == 0)
                    cairo_move_to(cr, x, y);
                else
                    cairo_line_to(cr, x, y);
            }
            cairo_stroke(cr);
        }
    }
    else if (strcmp(scene, "text") == 0)
    {
        /* 200 lines of 50 glyphs, 16px; the font face is made once by run_canvas. */
        static const char line[] = "The quick brown fox jumps over the lazy dog 012345";
        cairo_set_source_rgba(cr, 20 / 255.0, 20 / 255.0, 20 / 255.0, 1);
        cairo_set_font_face(cr, canvas_font);
        cairo_set_font_size(cr, 16);
        /* The image surface's own font options: hinted outlines at advances rounded to whole
           pixels, as ours sets each glyph on a whole pixel. Unrounded advances would make cairo
           rasterise a glyph again for each fractional offset, work ours does not do. */
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
        for (int i = 0; i < 200; ++i)
        {
            cairo_glyph_t* glyphs = NULL;
            int count = 0;
            if (cairo_scaled_font_text_to_glyphs(font, 10 + (i % 4) * 400, 20 + (i % 50) * 20, line, -1, &glyphs,
                                                 &count, NULL, NULL, NULL) != CAIRO_STATUS_SUCCESS)
                fail("the text scene's line did not convert to glyphs");
            cairo_show_glyphs(cr, glyphs, count);
            cairo_glyph_free(glyphs);
        }
    }
    else
        fail("unknown canvas scene");
}

/* peers canvas SCENE [ARGS] RUNS: the scene on a new canvas-sized image surface each run (the
 * composite scene over the backdrop on 256 x 256, the image scenes on 1024 x 1024). */
static int run_canvas(int argc, char** argv)
{
    if (argc < 4)
        fail("canvas SCENE [ARGS] RUNS");
    const int runs = atoi(argv[argc - 1]) > 0 ? atoi(argv[argc - 1]) : 1;
    const char* scene = argv[2];
    const int side = strcmp(scene, "composite") == 0 ? 256 : strcmp(scene, "image") == 0 ? 1024 : 0;
    const int width = side ? side : 1920, height = side ? side : 1080;
    cairo_surface_t* picture = canvas_picture(strcmp(scene, "pattern") == 0 ? 64 : 512,
                                              strcmp(scene, "pattern") == 0 ? 64 : 512);
    FT_Library library = NULL;
    FT_Face face = NULL;
    if (strcmp(scene, "text") == 0)
    {
        if (argc < 5 || FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[3], 0, &face) != 0)
            fail("canvas text FONT RUNS: the font file could not be opened");
        canvas_font = cairo_ft_font_face_create_for_ft_face(face, 0);
    }
    const long before = peak_kib(RUSAGE_SELF);
    double* times = calloc((size_t)runs, sizeof *times);
    for (int i = 0; i < runs; ++i)
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (strcmp(scene, "composite") == 0)
        {
            cairo_surface_flush(surface);
            fill_backdrop((uint32_t*)cairo_image_surface_get_data(surface), width, height);
            cairo_surface_mark_dirty(surface);
        }
        cairo_t* cr = cairo_create(surface);
        const double start = now_seconds();
        canvas_scene(cr, argc, argv, picture);
        cairo_surface_flush(surface);
        times[i] = now_seconds() - start;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_destroy(picture);
    /* The FreeType face is left to the process's end: cairo may hold it past the font face's
     * destruction. */
    if (canvas_font != NULL)
        cairo_font_face_destroy(canvas_font);
    printf("seconds %.9f peak_kib %ld\n", median(times, runs), peak_kib(RUSAGE_SELF) - before);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("no mode");
    if (strcmp(argv[1], "fill") == 0)
        return run_fill(argc, argv);
    if (strcmp(argv[1], "shapes") == 0)
        return run_shapes(argc, argv);
    if (strcmp(argv[1], "sample") == 0)
        return run_sample(argc, argv);
    if (strcmp(argv[1], "svg") == 0)
        return run_svg(argc, argv);
    if (strcmp(argv[1], "canvas") == 0)
        return run_canvas(argc, argv);
    fail("unknown mode");
    return 1;
}
