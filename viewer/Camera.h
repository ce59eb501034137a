#pragma once
#include <glm/mat4x4.hpp>

// The camera that looks at the hologram: it moves along x in front of the
// wall (-1 at the left end of the mouse range, +1 at the right) and stands
// `Distance` away from it, always looking at the origin. The zoom is that
// distance and lives here only.
class Camera {
public:
    static constexpr float kStartDistance = 2.6f;
    static constexpr float kNearest = 1.1f;
    static constexpr float kFarthest = 3.0f;

    float X() const { return x_; }
    float Distance() const { return distance_; }

    // Each returns whether the camera moved, so that a frame is asked for
    // only when one would show something new.
    bool SetX(float x);
    bool SetDistance(float distance);
    bool Set(const Camera& other);

    // Left-handed look-at from (x, 0, distance) towards the origin, y up.
    glm::mat4 View() const;
    // The lens: a quarter turn of field of view, square aspect, depth 1..500.
    static glm::mat4 Projection();

private:
    float x_ = 0.0f;
    float distance_ = kStartDistance;
};

// The camera position for a cursor column x in a control `controlWidth`
// pixels wide with the given frame border: columns 20 and
// controlWidth - frameBorder - 41 give -1 and +1; not clamped.
float CameraXFromCursor(int x, int controlWidth, int frameBorder);

// The zoom distance after one wheel step: negative deltas come nearer (down
// to 1.1), others go farther (up to 3.0).
float StepZoom(int delta, float distance);
