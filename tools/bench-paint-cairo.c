/* The cairo side of the paint benchmark (bench/PaintBench.cpp): reads the scene file the benchmark
 * writes (one shape a line: fill, round, ring, gradient, shadow), draws it into a 1280 x 860 ARGB32
 * image surface RUNS times, whole or clipped to the damage rectangle given, and prints
 * "seconds S peak_kib K": the best run and the process's peak resident size. cairo has no blur, so
 * shadows are blurred here by three box passes over an A8 mask (the painter's own method), then
 * drawn with cairo_mask_surface. Built by tools/setup-bench-paint.
 * Usage: cairo-peer SCENE RUNS [X Y W H] */
#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

typedef struct
{
    char kind[16];
    double x, y, w, h, r, extra;
    unsigned colour, colour2;
} Shape;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void set_rgba(cairo_t* cr, unsigned c)
{
    cairo_set_source_rgba(cr, (c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0,
                          ((c >> 24) & 255) / 255.0);
}

static void rounded(cairo_t* cr, double x, double y, double w, double h, double r)
{
    if (r <= 0)
    {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

/* Three horizontal then three vertical box passes of size d over an A8 buffer. */
static void box_blur(unsigned char* p, int stride, int w, int h, int d, unsigned char* scratch)
{
    if (d < 2)
        return;
    for (int pass = 0; pass < 6; ++pass)
    {
        const int horizontal = pass < 3;
        const int lines = horizontal ? h : w, length = horizontal ? w : h;
        for (int line = 0; line < lines; ++line)
        {
            int sum = 0;
            for (int i = 0; i < length; ++i)
                scratch[i] = horizontal ? p[line * stride + i] : p[i * stride + line];
            const int half = d / 2;
            for (int i = -half; i < d - half; ++i)
                sum += (i >= 0 && i < length) ? scratch[i] : 0;
            for (int i = 0; i < length; ++i)
            {
                const unsigned char v = (unsigned char)((sum + d / 2) / d);
                if (horizontal)
                    p[line * stride + i] = v;
                else
                    p[i * stride + line] = v;
                const int out = i - half, in = i + d - half;
                sum -= (out >= 0 && out < length) ? scratch[out] : 0;
                sum += (in >= 0 && in < length) ? scratch[in] : 0;
            }
        }
    }
}

static void draw(cairo_t* cr, const Shape* shapes, int count, unsigned char* scratch, const double* clip)
{
    for (int i = 0; i < count; ++i)
    {
        const Shape* s = &shapes[i];
        if (strcmp(s->kind, "fill") == 0)
        {
            set_rgba(cr, s->colour);
            cairo_rectangle(cr, s->x, s->y, s->w, s->h);
            cairo_fill(cr);
        }
        else if (strcmp(s->kind, "round") == 0)
        {
            set_rgba(cr, s->colour);
            rounded(cr, s->x, s->y, s->w, s->h, s->r);
            cairo_fill(cr);
        }
        else if (strcmp(s->kind, "ring") == 0)
        {
            const double b = s->extra;
            set_rgba(cr, s->colour);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            rounded(cr, s->x, s->y, s->w, s->h, s->r);
            rounded(cr, s->x + b, s->y + b, s->w - 2 * b, s->h - 2 * b, s->r > b ? s->r - b : 0);
            cairo_fill(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        }
        else if (strcmp(s->kind, "gradient") == 0)
        {
            const double a = s->extra * M_PI / 180, sn = sin(a), cs = cos(a);
            const double half = (fabs(s->h * cs) + fabs(s->w * sn)) / 2;
            const double cx = s->x + s->w / 2, cy = s->y + s->h / 2;
            cairo_pattern_t* p = cairo_pattern_create_linear(cx - sn * half, cy + cs * half, cx + sn * half, cy - cs * half);
            const unsigned c1 = s->colour, c2 = s->colour2;
            cairo_pattern_add_color_stop_rgba(p, 0, (c1 & 255) / 255.0, ((c1 >> 8) & 255) / 255.0,
                                              ((c1 >> 16) & 255) / 255.0, ((c1 >> 24) & 255) / 255.0);
            cairo_pattern_add_color_stop_rgba(p, 1, (c2 & 255) / 255.0, ((c2 >> 8) & 255) / 255.0,
                                              ((c2 >> 16) & 255) / 255.0, ((c2 >> 24) & 255) / 255.0);
            cairo_set_source(cr, p);
            cairo_rectangle(cr, s->x, s->y, s->w, s->h);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        }
        else if (strcmp(s->kind, "shadow") == 0)
        {
            /* s->extra is the standard deviation; the mask reaches three of them beyond the shape. */
            const double sigma = s->extra;
            const int margin = (int)ceil(3 * sigma) + 1;
            /* A shadow wholly outside the clip is not blurred at all. */
            if (clip && (s->x + s->w + margin <= clip[0] || clip[0] + clip[2] <= s->x - margin ||
                         s->y + s->h + margin <= clip[1] || clip[1] + clip[3] <= s->y - margin))
                continue;
            const int w = (int)ceil(s->w) + 2 * margin, h = (int)ceil(s->h) + 2 * margin;
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            cairo_t* m = cairo_create(mask);
            cairo_set_source_rgba(m, 0, 0, 0, 1);
            rounded(m, margin, margin, s->w, s->h, s->r);
            cairo_fill(m);
            cairo_destroy(m);
            cairo_surface_flush(mask);
            const int d = (int)floor(sigma * 3 * sqrt(2 * M_PI) / 4 + 0.5);
            box_blur(cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask), w, h, d, scratch);
            cairo_surface_mark_dirty(mask);
            set_rgba(cr, s->colour);
            cairo_mask_surface(cr, mask, s->x - margin, s->y - margin);
            cairo_surface_destroy(mask);
        }
    }
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 7)
    {
        fprintf(stderr, "usage: cairo-peer SCENE RUNS [X Y W H]\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "r");
    if (!file)
    {
        printf("missing scene %s\n", argv[1]);
        return 1;
    }
    int width = 0, height = 0, count = 0, capacity = 1024;
    Shape* shapes = malloc(sizeof(Shape) * capacity);
    char line[256];
    while (fgets(line, sizeof line, file))
    {
        Shape s;
        memset(&s, 0, sizeof s);
        if (sscanf(line, "view %d %d", &width, &height) == 2)
            continue;
        if (sscanf(line, "%15s %lf %lf %lf %lf %lf %lf %x %x", s.kind, &s.x, &s.y, &s.w, &s.h, &s.r, &s.extra,
                   &s.colour, &s.colour2) < 8)
            continue;
        if (count == capacity)
            shapes = realloc(shapes, sizeof(Shape) * (capacity *= 2));
        shapes[count++] = s;
    }
    fclose(file);
    const int runs = atoi(argv[2]);
    unsigned char* scratch = malloc(8192);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    double best = 1e30;
    for (int run = 0; run < runs; ++run)
    {
        const double start = now();
        cairo_t* cr = cairo_create(surface);
        double clip[4] = {0, 0, 0, 0};
        if (argc == 7)
        {
            clip[0] = atof(argv[3]);
            clip[1] = atof(argv[4]);
            clip[2] = atof(argv[5]);
            clip[3] = atof(argv[6]);
            cairo_rectangle(cr, clip[0], clip[1], clip[2], clip[3]);
            cairo_clip(cr);
        }
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_paint(cr);
        draw(cr, shapes, count, scratch, argc == 7 ? clip : NULL);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const double took = now() - start;
        best = took < best ? took : best;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("seconds %.9f peak_kib %ld\n", best, usage.ru_maxrss);
    cairo_surface_destroy(surface);
    free(scratch);
    free(shapes);
    return 0;
}
