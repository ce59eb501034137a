#pragma once
#include <cstddef>

#include "viewer/Camera.h"

// The viewer's keys, apart from the windowing system: stepping through the
// views, zooming, and the automatic sweep that shows a hologram without a
// hand on the mouse. Qt-free so that the rules are tested on the fake device.

enum class ViewerKey {
    PreviousView,  // Left
    NextView,      // Right
    FirstView,     // Home
    LastView,      // End
    ZoomIn,        // +
    ZoomOut,       // -
    ToggleSweep,   // Space
};

// The camera position at which the view-selection rule picks `index` of
// `viewCount` views: where the mouse would put the camera for that view.
float CameraXForView(std::size_t index, std::size_t viewCount);

// Applies a stepping or zoom key to the camera. Steps start from the view
// shown for the camera's position and stop at the ends; zoom keys take one
// wheel step (in = nearer). Returns whether the camera moved. ToggleSweep
// changes nothing here.
bool ApplyViewerKey(ViewerKey key, std::size_t viewCount, Camera& camera);

// The automatic sweep: the camera glides from -1 to +1 and back, one way in
// `oneWayMs`, starting where it is and heading right. Times in milliseconds
// from any fixed origin.
class CameraSweep {
public:
    static constexpr double kOneWayMs = 3000.0;

    void Start(float cameraX, double nowMs);
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    // The camera position at `nowMs` (the start position when not running).
    float CameraXAt(double nowMs) const;

private:
    bool running_ = false;
    double startMs_ = 0.0;
    double startPhaseMs_ = 0.0;  // where in the two-way cycle the sweep began
};
