#pragma once
#include <QIcon>

// Icon 128 from the resources (an empty icon when it is missing).
QIcon AppIcon();
