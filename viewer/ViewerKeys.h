#pragma once
#include <cstddef>
#include <string>

#include "previewfile/LitViews.h"
#include "viewer/Camera.h"

// The viewer's keys, apart from the windowing system: stepping through the
// views, zooming, and the automatic sweep that shows a hologram without a
// hand on the mouse. Qt-free so that the rules are tested on the fake device.

enum class ViewerKey {
    PreviousView,  // Left
    NextView,      // Right
    FirstView,     // Home: the first lit view
    LastView,      // End: the last lit view
    ZoomIn,        // +
    ZoomOut,       // -
    ToggleSweep,   // Space
    ResetView,     // 0: the centre, at the start distance
};

inline constexpr const char* kOutsideViewingZone = "Outside the viewing zone";

// The camera position at which the view-selection rule picks `index` of
// `viewCount` views: where the mouse would put the camera for that view.
float CameraXForView(std::size_t index, std::size_t viewCount);

// Applies a stepping, zoom or reset key to the camera. Steps start from the
// view shown for the camera's position and stop at the ends; Home and End go
// to the ends of the lit range (of all views when none is lit); zoom keys
// take one wheel step (in = nearer). Returns whether the camera moved.
// ToggleSweep changes nothing here.
bool ApplyViewerKey(ViewerKey key, std::size_t viewCount, const LitRange& lit, Camera& camera);

// The camera positions of the sweep's ends: the first and the last lit view
// (-1 and +1 when none is lit or there are no views).
struct SweepEnds {
    float low = -1.0f;
    float high = 1.0f;
};
SweepEnds SweepEndsFor(std::size_t viewCount, const LitRange& lit);

// The status-bar text for the view on show: "View 328 / 640  lit 96–548",
// numbered from 1, with "Outside the viewing zone" after it when the view is
// not lit. Empty when there are no views.
std::string ViewStatusText(std::size_t index, std::size_t viewCount, const LitRange& lit);

// The automatic sweep: the camera glides between the two ends (by default -1
// and +1) and back, one way in `oneWayMs` for the whole range (a shorter
// range takes as long), starting where it is and heading right. Times in
// milliseconds from any fixed origin.
class CameraSweep {
public:
    static constexpr double kOneWayMs = 3000.0;

    void Start(float cameraX, double nowMs, SweepEnds ends = {});
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    // The camera position at `nowMs` (the start position when not running).
    float CameraXAt(double nowMs) const;

private:
    bool running_ = false;
    double startMs_ = 0.0;
    double startPhaseMs_ = 0.0;  // where in the two-way cycle the sweep began
    SweepEnds ends_;
};
