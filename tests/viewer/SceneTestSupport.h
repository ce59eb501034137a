#pragma once
// What the scene tests share: the scene resources embedded in the program
// and, for the tests on a real OpenGL device, one application a process.
#include <optional>
#include <string_view>

#include "resources/Resources.h"
#include "viewer/PreviewRenderer.h"

#ifdef QT_WIDGETS_LIB
#include <QApplication>

#include "viewer/HologramPreviewStaticCtrl.h"
#endif

namespace viewertest {

// Resource `id` of `type` as the renderer takes it; none when it is missing.
inline std::optional<SceneResource> Embedded(std::string_view type, int id)
{
    const auto found = FindResource(type, id);
    if (!found)
        return std::nullopt;
    return SceneResource{found->data, found->size};
}

#ifdef QT_WIDGETS_LIB
// The application, made once, after the viewer has set what must come first.
inline QApplication& GlApp()
{
    static int argc = 1;
    static char name[] = "viewer_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        PrepareViewerApplication();
        return new QApplication(argc, argv);
    }();
    return *app;
}
#endif

}  // namespace viewertest
