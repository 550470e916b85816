// audacious/frame_widget.cpp - paints the module's frame over the whole widget. A frame word
// 0x00RRGGBB is a pixel of QImage::Format_RGB32, which ignores the top byte, so the frame is
// painted as it is drawn, without a conversion.
#include "audacious/frame_widget.h"

#include "core/default_video.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// The frame's sizes before the widget is laid out.
constexpr int PREFERRED_WIDTH = 320, PREFERRED_HEIGHT = 180; // pixels

// Returns a side of the widget as a frame side the core draws.
int FrameSide(int side)
{
    return std::clamp<int>(side, vorbel_core::MIN_VIDEO_SIDE, vorbel_core::MAX_VIDEO_SIDE);
}

} // namespace

FrameWidget::FrameWidget(DrawFrameFunction draw_frame) : draw_frame_(std::move(draw_frame))
{
    // Every paint covers the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(PREFERRED_WIDTH, PREFERRED_HEIGHT);
    setMinimumSize(vorbel_core::MIN_VIDEO_SIDE, vorbel_core::MIN_VIDEO_SIDE);
}

void FrameWidget::Clear()
{
    std::fill(frame_.begin(), frame_.end(), 0u);
    update();
}

void FrameWidget::paintEvent(QPaintEvent *)
{
    const int width = FrameSide(this->width()), height = FrameSide(this->height());
    if (width != frame_width_ || height != frame_height_) {
        frame_.assign(static_cast<size_t>(width) * height, 0u);
        frame_width_ = width;
        frame_height_ = height;
    }
    draw_frame_(frame_.data(), width, height);
    const QImage image(reinterpret_cast<const uchar *>(frame_.data()), width, height,
                       width * static_cast<int>(sizeof(uint32_t)), QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(rect(), image);
}
