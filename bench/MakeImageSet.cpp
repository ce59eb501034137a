// Writes a deterministic image set: COUNT viewpoint images of a small 3D scene
// (spheres before and behind the picture plane over a tiled floor), seen from
// camera positions along a horizontal line, numbered in viewpoint order.
//
//   make-image-set OUTDIR COUNT WIDTH HEIGHT [jpg|png|bmp]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Image.h"

namespace {

// Ray traces the views one pixel at a time and saves each as its own image. For every camera
// position, main sends a ray through the centre of each pixel, Shade returns the colour that ray
// meets, and ToByte turns each channel into a byte. The scene is constant and nothing is random,
// so the same arguments give the same pixels. Vec serves as point, direction and colour alike.
struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Normalised(Vec a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

struct Sphere {
    Vec centre;
    double radius;
    Vec colour;
};

// The picture plane is z = 0; the camera sits at z = 4 and looks at -z.
const Sphere kSpheres[] = {
    {{-0.9, -0.2, 0.9}, 0.35, {0.95, 0.35, 0.2}},  // in front of the plane
    {{0.7, 0.1, 0.5}, 0.3, {0.25, 0.75, 0.35}},
    {{0.0, 0.0, -1.2}, 0.6, {0.3, 0.45, 0.95}},    // behind it
    {{1.4, 0.4, -2.5}, 0.5, {0.9, 0.85, 0.3}},
    {{-1.6, 0.5, -3.0}, 0.7, {0.75, 0.35, 0.8}},
};
constexpr double kFloorY = -0.6;

// Expects dir at unit length: the sphere equation leaves out its squared length. The nearest hit
// alone decides the colour; no second ray is sent, so there are no shadows or reflections.
Vec Shade(Vec origin, Vec dir)
{
    const Vec light = Normalised({-0.5, 0.8, 0.6});
    double best = 1e30;
    const Sphere* hit = nullptr;
    for (const Sphere& s : kSpheres) {
        const Vec oc = origin - s.centre;
        const double b = Dot(oc, dir);
        const double c = Dot(oc, oc) - s.radius * s.radius;
        // b is half the usual linear coefficient, so the discriminant needs no factor of 4. Below
        // zero, the ray misses the sphere.
        const double disc = b * b - c;
        if (disc < 0)
            continue;
        const double t = -b - std::sqrt(disc);
        if (t > 1e-4 && t < best) {
            best = t;
            hit = &s;
        }
    }
    // Only a descending ray can meet the floor; 1e30 stands for no hit and is caught by the 1e29
    // test below. From y = 0 with dir.y = -0.3 the distance is -0.6 / -0.3 = 2.
    const double tFloor = dir.y < 0 ? (kFloorY - origin.y) / dir.y : 1e30;
    if (hit != nullptr && best < tFloor) {
        const Vec p = origin + dir * best;
        const Vec n = Normalised(p - hit->centre);
        const double diffuse = std::fmax(0.0, Dot(n, light));
        // The half vector between the light and the way back to the eye, which is -dir.
        const Vec h = Normalised(light - dir);
        const double specular = std::pow(std::fmax(0.0, Dot(n, h)), 40.0);
        return hit->colour * (0.2 + 0.8 * diffuse) + Vec{1, 1, 1} * (0.5 * specular);
    }
    if (tFloor < 1e29) {
        const Vec p = origin + dir * tFloor;
        // Tiles are 0.5 units wide. Rounding down, not towards zero, keeps the tiles beside zero
        // the same size: x = -0.3, z = 0.2 gives -1 + 0, which is odd, so dark.
        const bool dark = (static_cast<long>(std::floor(p.x * 2)) + static_cast<long>(std::floor(p.z * 2))) & 1;
        const double fade = std::exp(-0.08 * std::fabs(p.z));
        const Vec base = dark ? Vec{0.25, 0.22, 0.2} : Vec{0.8, 0.78, 0.72};
        return base * fade + Vec{0.55, 0.6, 0.7} * (1 - fade);
    }
    const double sky = 0.5 + 0.5 * dir.y;
    return Vec{0.55, 0.6, 0.7} * (1 - sky) + Vec{0.2, 0.3, 0.55} * sky;
}

std::uint8_t ToByte(double v)
{
    // Clamps first, since a highlight can push a channel above 1 and the cast would wrap: 1.45
    // becomes 255.
    return static_cast<std::uint8_t>(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255.0));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("usage: make-image-set OUTDIR COUNT WIDTH HEIGHT [jpg|png|bmp]\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    const int count = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const std::string ext = argc > 5 ? argv[5] : "jpg";
    const ImageFormat format = ext == "png" ? ImageFormat::PNG : ext == "bmp" ? ImageFormat::BMP : ImageFormat::JPG;
    if (count < 1 || width < 1 || height < 1) {
        std::fputs("make-image-set: COUNT, WIDTH and HEIGHT must be positive\n", stderr);
        return 2;
    }
    std::filesystem::create_directories(out);

    const double halfWidth = 1.6;  // of the picture plane, in scene units
    // Keeps pixels square: 1600 x 788 gives 0.788. The product is a double before the division, so
    // no integer division occurs.
    const double halfHeight = halfWidth * height / width;
    const double cameraZ = 4.0;
    Image img;
    for (int i = 0; i < count; ++i) {
        // Viewpoint 1 is the leftmost camera position.
        const double camX = count > 1 ? -1.2 + 2.4 * i / (count - 1) : 0.0;
        const Vec eye{camX, 0.0, cameraZ};
        if (!img.Create(width, height)) {
            std::fputs("make-image-set: the images are too large for memory\n", stderr);
            return 1;
        }
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = img.Row(y);
            // The half pixel aims at pixel centres. Row 0 gets the lowest py, the bottom of the
            // window.
            const double py = -halfHeight + 2 * halfHeight * (y + 0.5) / height;
            for (int x = 0; x < width; ++x) {
                const double px = -halfWidth + 2 * halfWidth * (x + 0.5) / width;
                // Off-axis view through a fixed window, as a hologram is seen.
                const Vec c = Shade(eye, Normalised(Vec{px, py, 0.0} - eye));
                row[x * 3] = ToByte(c.x);
                row[x * 3 + 1] = ToByte(c.y);
                row[x * 3 + 2] = ToByte(c.z);
            }
        }
        char name[64];
        std::snprintf(name, sizeof name, "/view%04d.%s", i + 1, ext.c_str());
        if (!img.Save(out + name, format, 92)) {
            std::fprintf(stderr, "make-image-set: cannot write %s%s\n", out.c_str(), name);
            return 1;
        }
    }
    return 0;
}
