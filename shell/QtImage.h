#pragma once
#include <QImage>

#include "platform/Image.h"

// The kit's image (rows from the bottom) as a QImage (rows from the top),
// and back. An empty image gives an empty one.
QImage ToQImage(const Image& image);
Image FromQImage(const QImage& image);
