#include "resources/generator/HologramScene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace resgen {
namespace {

struct Vec {
    float x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Normalised(Vec a) { return a * (1.0f / std::sqrt(Dot(a, a))); }
Vec Reflect(Vec d, Vec n) { return d - n * (2 * Dot(d, n)); }

enum class Finish { Glossy, Metal, Mirror };

struct Sphere {
    Vec centre;
    float radius;
    Color albedo;
    Finish finish;
};

// Scene units: the picture plane is z = 0 and spans x -1..1; +z points to the
// viewer, +x to the viewer's right. The red ball stands in front of the
// plane, the blue one well behind it; tests find them by their colours.
constexpr float kFloorY = -0.38f;
constexpr float kViewDistance = 4.0f;
constexpr float kEyeHeight = 0.45f;

constexpr int kPearlCount = 9;
constexpr int kPearlsFirst = 4;
constexpr int kSphereCount = kPearlsFirst + kPearlCount;
constexpr float kPearlTop = kFloorY + 0.11f;

std::array<Sphere, kSphereCount> MakeSpheres()
{
    std::array<Sphere, kSphereCount> s{};
    s[0] = {{-0.36f, kFloorY + 0.17f, 0.36f}, 0.17f, Rgb(200, 22, 18), Finish::Glossy};
    s[1] = {{0.16f, kFloorY + 0.15f, -0.4f}, 0.15f, Rgb(230, 178, 80), Finish::Metal};
    s[2] = {{0.56f, kFloorY + 0.3f, -1.4f}, 0.3f, Rgb(24, 64, 220), Finish::Glossy};
    s[3] = {{-0.8f, kFloorY + 0.4f, -2.8f}, 0.4f, Rgb(210, 215, 225), Finish::Mirror};
    for (int i = 0; i < kPearlCount; ++i) {
        const float f = static_cast<float>(i) / (kPearlCount - 1);
        s[kPearlsFirst + i] = {{Mix(0.36f, -1.9f, f), kFloorY + 0.055f, Mix(0.3f, -5.5f, f)}, 0.055f, Rgb(236, 232, 222),
                    Finish::Glossy};
    }
    return s;
}

const std::array<Sphere, kSphereCount> kSpheres = MakeSpheres();

const Vec kKeyDirection = Normalised({-0.55f, 0.8f, 0.55f});
const Vec kRimDirection = Normalised({0.7f, 0.35f, -0.6f});
const Color kKeyColor{1.0f, 0.93f, 0.84f};
const Color kRimColor{0.30f, 0.42f, 0.85f};

struct Hit {
    float t = 1e30f;
    int sphere = -1;  // -1 floor, -2 nothing
    Vec point, normal;
};

bool HitSphere(const Sphere& s, Vec origin, Vec dir, float& t)
{
    const Vec oc = origin - s.centre;
    const float b = Dot(oc, dir);
    const float c = Dot(oc, oc) - s.radius * s.radius;
    const float h = b * b - c;
    if (h < 0)
        return false;
    const float root = -b - std::sqrt(h);
    if (root <= 1e-4f)
        return false;
    t = root;
    return true;
}

Hit Trace(Vec origin, Vec dir)
{
    Hit hit;
    hit.sphere = -2;
    // The pearls lie low on the floor: only rays that start or go down there
    // can meet them.
    const int count = (origin.y < kPearlTop || dir.y < 0) ? kSphereCount : kPearlsFirst;
    for (int i = 0; i < count; ++i) {
        float t;
        if (HitSphere(kSpheres[i], origin, dir, t) && t < hit.t) {
            hit.t = t;
            hit.sphere = i;
        }
    }
    if (dir.y < 0) {
        const float t = (kFloorY - origin.y) / dir.y;
        if (t > 1e-4f && t < hit.t) {
            hit.t = t;
            hit.sphere = -1;
        }
    }
    if (hit.sphere == -2)
        return hit;
    hit.point = origin + dir * hit.t;
    hit.normal = hit.sphere >= 0 ? (hit.point - kSpheres[hit.sphere].centre) * (1.0f / kSpheres[hit.sphere].radius)
                                 : Vec{0, 1, 0};
    return hit;
}

// Soft shadow of the spheres towards a distant light: 1 in full light.
float Shadow(Vec origin, Vec dir, int self)
{
    float light = 1.0f;
    for (int i = 0; i < kSphereCount; ++i) {
        if (i == self)
            continue;
        const Sphere& s = kSpheres[i];
        const Vec oc = origin - s.centre;
        const float b = Dot(oc, dir);
        if (b > 0)
            continue;
        const float c = Dot(oc, oc) - s.radius * s.radius;
        const float h = b * b - c;
        const float d = std::sqrt(std::max(0.0f, s.radius * s.radius - h)) - s.radius;
        const float t = -b - std::sqrt(std::max(h, 0.0f));
        if (t > 0)
            light *= SmoothStep(0.0f, 1.0f, 10.0f * d / t);
    }
    return light;
}

Color Sky(Vec dir)
{
    const float up = Clamp01(dir.y * 2.2f + 0.1f);
    const Color horizon = Rgb(112, 84, 104), zenith = Rgb(8, 14, 40);
    Color c = Mix(horizon, zenith, std::sqrt(up));
    // A cool glow low on the horizon behind the scene.
    const float glow = std::exp(-std::pow((dir.y + 0.02f) * 9.0f, 2.0f)) * (0.6f + 0.4f * dir.z * dir.z);
    return c + Rgb(110, 80, 60) * (0.5f * glow);
}

// Angle covered by one pixel of a sample view, for filtering the tiles.
constexpr float kPixelAngle = 2.0f / kSampleTextureWidth / kViewDistance;

// The tiles, box-filtered over the pixel's footprint on the floor so that
// they neither alias nor need extra samples.
Color FloorAlbedo(Vec p, float distance, Vec dir)
{
    constexpr float kTile = 0.3f;
    const float u = p.x / kTile, v = p.z / kTile;
    const float wu = distance * kPixelAngle / kTile + 1e-3f;
    const float wv = wu / std::max(0.05f, std::fabs(dir.y)) + 1e-3f;
    auto integral = [](float x) {  // integral of a square wave of period 2
        const float h = x * 0.5f;
        return std::fabs(h - std::floor(h) - 0.5f);
    };
    const float iu = 2 * (integral(u - wu / 2) - integral(u + wu / 2)) / wu;
    const float iv = 2 * (integral(v - wv / 2) - integral(v + wv / 2)) / wv;
    const float value = 0.5f - 0.5f * iu * iv;
    return Mix(Rgb(38, 40, 52), Rgb(196, 190, 178), value);
}

Color Shade(Vec origin, Vec dir, int depth);

Color ShadeHit(const Hit& hit, Vec dir, int depth)
{
    const Vec n = hit.normal;
    const float key = std::max(0.0f, Dot(n, kKeyDirection)) * Shadow(hit.point, kKeyDirection, hit.sphere);
    const float rim = std::max(0.0f, Dot(n, kRimDirection));
    const float sky = 0.5f + 0.5f * n.y;
    const Vec half = Normalised(kKeyDirection - dir);
    const float cosView = std::max(0.0f, -Dot(dir, n));
    const float fresnel = 0.04f + 0.96f * std::pow(1 - cosView, 5.0f);

    Color albedo;
    float reflect = 0, shininess = 60, specular = 0.5f;
    if (hit.sphere < 0) {
        albedo = FloorAlbedo(hit.point, hit.t, dir);
        reflect = 0.08f + 0.5f * fresnel;
        specular = 0.2f;
    } else {
        const Sphere& s = kSpheres[hit.sphere];
        albedo = s.albedo;
        switch (s.finish) {
        case Finish::Glossy:
            reflect = 0.06f + 0.6f * fresnel;
            shininess = 80;
            break;
        case Finish::Metal:
            reflect = 0.55f;
            shininess = 40;
            specular = 1.0f;
            break;
        case Finish::Mirror:
            reflect = 0.85f;
            shininess = 200;
            specular = 1.0f;
            break;
        }
    }
    Color c = albedo * (kKeyColor * (1.1f * key) + kRimColor * (0.35f * rim) + Rgb(40, 42, 60) * sky);
    const float highlight = std::pow(std::max(0.0f, Dot(n, half)), shininess) * specular * (key > 0 ? 1.0f : 0.0f);
    c += kKeyColor * highlight;
    if (reflect > 0 && depth < 2) {
        const Vec r = Reflect(dir, n);
        Color mirrored = Shade(hit.point + n * 1e-3f, r, depth + 1);
        if (hit.sphere >= 0 && kSpheres[hit.sphere].finish != Finish::Glossy)
            mirrored = mirrored * albedo;  // metals tint what they reflect
        c = Mix(c, mirrored, reflect);
    }
    // Haze swallows the far floor into the horizon.
    const float haze = 1.0f - std::exp(-std::max(0.0f, hit.t - 5.0f) * 0.07f);
    return Mix(c, Sky(dir), haze);
}

Color Shade(Vec origin, Vec dir, int depth)
{
    const Hit hit = Trace(origin, dir);
    if (hit.sphere == -2)
        return Sky(dir);
    return ShadeHit(hit, dir, depth);
}

}  // namespace

float SampleCameraX(int blob)
{
    return kSampleCameraReach - 2.0f * kSampleCameraReach * static_cast<float>(blob) / (kSampleViewCount - 1);
}

Canvas RenderHologramView(int width, int height, float cameraX)
{
    // The window is the picture plane: 2 units wide, as tall as the pixels
    // say. Every camera looks through the same window (an off-axis view), so
    // the picture plane itself never moves between views.
    const float windowHeight = 2.0f * static_cast<float>(height) / static_cast<float>(width);
    const Vec eye{cameraX, kEyeHeight, kViewDistance};
    auto sample = [&](float px, float py, int* id) {
        const Vec onPlane{-1.0f + 2.0f * px / static_cast<float>(width),
                          windowHeight / 2 - windowHeight * py / static_cast<float>(height), 0.0f};
        const Vec dir = Normalised(onPlane - eye);
        const Hit hit = Trace(eye, dir);
        if (id != nullptr)
            *id = hit.sphere;
        return hit.sphere == -2 ? Sky(dir) : ShadeHit(hit, dir, 0);
    };
    Canvas canvas(width, height);
    std::vector<int> ids(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            canvas.At(x, y) = sample(x + 0.5f, y + 0.5f, &ids[std::size_t(y) * width + x]);
    // Smooth the outlines: pixels whose neighbour sees another object get
    // four more samples on a rotated grid.
    Canvas smoothed = canvas;
    auto idAt = [&](int x, int y) {
        return ids[std::size_t(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
    };
    static constexpr float kGrid[4][2] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.625f, 0.875f}, {0.125f, 0.625f}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int id = idAt(x, y);
            if (id == idAt(x + 1, y) && id == idAt(x - 1, y) && id == idAt(x, y + 1) && id == idAt(x, y - 1))
                continue;
            Color sum = canvas.At(x, y);
            for (const auto& g : kGrid)
                sum += sample(x + g[0], y + g[1], nullptr);
            smoothed.At(x, y) = sum * 0.2f;
        }
    return smoothed;
}

}  // namespace resgen
