// audacious/frame_widget.h - the Qt widget that shows the module's frame in Audacious's window:
// at every paint it has a frame of its own size drawn (the size follows the widget as it is
// resized, within the sides the core draws) and paints it.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class FrameWidget : public QWidget {
public:
    // Draws a frame: pixels (native 0x00RRGGBB words, rows of width words) hold the last
    // frame drawn at this size, or black after a resize or Clear.
    using DrawFrameFunction = std::function<void(uint32_t *pixels, int width, int height)>;

    explicit FrameWidget(DrawFrameFunction draw_frame);
    // Blackens the frame, so that trails start from nothing, and paints it again.
    void Clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DrawFrameFunction draw_frame_;
    std::vector<uint32_t> frame_; // frame_width_ x frame_height_ words, kept for trails
    int frame_width_ = 0, frame_height_ = 0;
};
