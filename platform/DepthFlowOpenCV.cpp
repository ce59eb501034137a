// Inside the depth module: DIS optical flow (OpenCV's video module). DIS
// gives a sub-pixel motion in both directions from one pair of pictures
// whatever the sign of the motion, which a stereo matcher for rectified
// pairs does not (it searches one direction and gives disparities in steps
// of 1/16), and its vertical part is what the capture check needs.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <exception>

#include "platform/DepthModule.h"

namespace {

// Below this mean square of the horizontal gradient (grey levels per
// pixel, squared) over a 9 x 9 window a flat area or a horizontal edge
// tells no horizontal motion.
constexpr float kMinDetail = 6.0f;
// A motion measured back must come back within this many pixels.
constexpr float kMaxRoundTrip = 0.5f;

bool Measure(const std::uint8_t* first, const std::uint8_t* second, std::uint32_t width, std::uint32_t height,
             std::uint32_t reduce, DepthMotion& out, std::string& problem)
{
    out = DepthMotion{};
    try {
        const cv::Mat a(static_cast<int>(height), static_cast<int>(width), CV_8UC1, const_cast<std::uint8_t*>(first));
        const cv::Mat b(static_cast<int>(height), static_cast<int>(width), CV_8UC1, const_cast<std::uint8_t*>(second));
        cv::Mat sa = a, sb = b;
        if (reduce > 1) {
            const cv::Size size(std::max(1, static_cast<int>(width / reduce)), std::max(1, static_cast<int>(height / reduce)));
            cv::resize(a, sa, size, 0, 0, cv::INTER_AREA);
            cv::resize(b, sb, size, 0, 0, cv::INTER_AREA);
        }
        const cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
        cv::Mat forward, backward;
        dis->calc(sa, sb, forward);
        dis->calc(sb, sa, backward);

        cv::Mat gx;
        cv::Sobel(sa, gx, CV_32F, 1, 0, 3, 1.0 / 8.0);
        cv::Mat detail = gx.mul(gx);
        cv::boxFilter(detail, detail, CV_32F, cv::Size(9, 9));

        // The backward motion where each pixel lands.
        cv::Mat mapX(sa.size(), CV_32FC1), mapY(sa.size(), CV_32FC1);
        for (int y = 0; y < sa.rows; ++y)
            for (int x = 0; x < sa.cols; ++x) {
                const cv::Vec2f f = forward.at<cv::Vec2f>(y, x);
                mapX.at<float>(y, x) = static_cast<float>(x) + f[0];
                mapY.at<float>(y, x) = static_cast<float>(y) + f[1];
            }
        cv::Mat back;
        cv::remap(backward, back, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(1e6f, 1e6f));

        out.width = static_cast<std::uint32_t>(sa.cols);
        out.height = static_cast<std::uint32_t>(sa.rows);
        const std::size_t n = std::size_t{out.width} * out.height;
        out.dx.resize(n);
        out.dy.resize(n);
        out.valid.resize(n);
        const float scale = static_cast<float>(std::max(1u, reduce));
        for (int y = 0; y < sa.rows; ++y)
            for (int x = 0; x < sa.cols; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * out.width + static_cast<std::size_t>(x);
                const cv::Vec2f f = forward.at<cv::Vec2f>(y, x);
                const cv::Vec2f r = back.at<cv::Vec2f>(y, x);
                out.dx[i] = f[0] * scale;
                out.dy[i] = f[1] * scale;
                const bool returns = std::hypot(f[0] + r[0], f[1] + r[1]) < kMaxRoundTrip;
                out.valid[i] = detail.at<float>(y, x) >= kMinDetail && returns ? 1 : 0;
            }
        return true;
    } catch (const std::exception& e) {
        out = DepthMotion{};
        problem = e.what();
        return false;
    }
}

const DepthModuleTable kTable{{kDepthModule.name, kDepthModule.version}, Measure};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* MarnoxModuleTable() { return &kTable; }
