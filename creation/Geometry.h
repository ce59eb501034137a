#pragma once
// The hologram's geometry and everything derived from it that maps source
// images to views: the strip map, the mixing offsets and the limits a set
// must keep. Both engines build on this one place, so they agree by
// construction.
#include <cstdint>
#include <string>
#include <vector>

// Views a run assembles.
inline constexpr int kViewCount = 1280;

// The hologram's size and the quantities that map source images to views.
// Every field is single precision; formulas are evaluated in double precision
// and rounded when stored, and later steps use the stored values.
struct HologramGeometry {
    float widthMm = 0.0f;
    float heightMm = 0.0f;
    float holopixelMm = 0.8f;  // used for creation; the viewer's menu never changes it
    float imageCountF = 0.0f;
    float spanXMm = 0.0f;
    float sweepMm = 0.0f;
    float columns = 0.0f;
    float rows = 0.0f;
    float viewSpan = 0.0f;
};

// Fills the remaining geometry fields of a set of `imageCount` images whose
// size fields are known (ImageSet.h has the form that takes the whole set).
void ComputeGeometry(HologramGeometry& g, std::int32_t imageCount);

// The strip of views that sees the scene through hologram column K, and the
// map from views to source images, in the system's own precision: every
// expression in double precision from the single-precision geometry, stored
// values rounded to single precision.
class StripMap {
public:
    explicit StripMap(const HologramGeometry& g);

    float Start(float k) const;  // S(K)
    float End(float k) const;    // E(K)
    // W = RoundHalfUp(E(1) - S(1)), the difference stored as single precision.
    std::int32_t StripWidth() const;
    std::int32_t Origin(float k) const { return RoundedOrigin(Start(k)); }  // X0(K)

    // Q for view x of column k, stored as single precision.
    float ViewImagePosition(float x, float k) const;
    // Source image index (from 0) of view x in column k, clamped to the set.
    std::int32_t SourceIndex(float x, float k) const;

    // For strip column c = 0..w-1 of column k, the source image index whose
    // pixel ends there (the last view that lands on c wins), or -1 when no
    // view lands on c.
    void StripSources(float k, std::int32_t w, std::vector<std::int32_t>& sources) const;
    // Images of the set: every source index is below this.
    std::int32_t ImageCount() const { return static_cast<std::int32_t>(n_); }

private:
    static std::int32_t RoundedOrigin(float s);
    double a_, b_, j_, l_, n_, h_;
};

// First views of the strips of the blocks of a channel file, by the even
// rule: P starts at (kViewCount - W) - 1 and drops by (kViewCount - W) / C per
// block in double precision; a block's strip starts at view RoundHalfUp(P).
class BlockOffsets {
public:
    BlockOffsets(std::int32_t columns, std::int32_t stripWidth);
    // The offset of the next block.
    std::int32_t Next();

private:
    double step_;
    double p_;
};

// Why a geometry cannot make a preview: it would divide by zero, overflow
// the channel file's 16-bit sizes, leave the views empty or make textures
// with a side of 0 (which the viewer and --info refuse).
enum class GeometryFault { None, NoMiddleImage, TooSmall, TooLarge, NoStrip, EmptyTexture };

GeometryFault CheckGeometry(const HologramGeometry& g);

// The refusal the user is shown for a fault other than None.
std::string GeometryFaultText(GeometryFault fault, const HologramGeometry& g);
