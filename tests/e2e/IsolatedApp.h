#pragma once
#include <cstdlib>

#include <QApplication>

#include "tests/shell/GuiTestSupport.h"
#include "tests/support/TestSupport.h"
#include "viewer/HologramPreviewStaticCtrl.h"

namespace e2e {

// The program in this process gets a home and a configuration folder of its
// own before anything reads them: it never looks into the real home.
inline QApplication& App()
{
    static testsupport::TempDir home;
    static const bool isolated = [] {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.File(".config").c_str(), 1);
        return true;
    }();
    (void)isolated;
    return guitest::App(PrepareViewerApplication);
}

}  // namespace e2e
