/*
 * Paints a run's timeline, with its texts and markers, into a small image, and works out where
 * that image sits on the screen. placeSeekBar picks the scale and position and has seekBarLayout
 * turn the width into track edges; drawSeekBar then paints from back to front through a Canvas.
 * Everything placed by time goes through trackX, so segments, ticks, cache line and knob agree on
 * a moment's column, while trackFraction goes the other way, from a column to a fraction of the
 * run. Nothing is kept between calls.
 */
#include "frontend/seek_bar.h"

#include <algorithm>
#include <cmath>

#include "player/status_text.h"

namespace frontend {

namespace {

// A picture 1080 high gives 1080 / 300 = 3 output pixels a unit; below 600 it is 1.
constexpr int PICTURE_PIXELS_PER_UNIT = 300;  // of the picture's height: one pixel a unit
constexpr int MARGIN = 4;                     // around the track and the text
constexpr int TEXT_TOP = 3;                   // the times and the pointer's moment
constexpr int LABEL_TOP = 13;                 // the stages' names
constexpr int TRACK_TOP = 23;                 // the orders
// The track ends at 33, and the knob and pointer line reach 2 further, to 35, still inside the 36
// of SEEK_BAR_HEIGHT.
constexpr int TRACK_HEIGHT = 10;
constexpr int CACHE_LINE = 2;  // how far the cache reaches, along the track's foot
constexpr int KNOB_HALF = 1;   // the current moment: 3 pixels wide
constexpr int LABEL_GAP = 2;   // at least between two labels, and before a segment's edge

constexpr uint32_t PANEL = 0xC0000000;
constexpr uint32_t SEGMENT[2] = {0xFF3A3A4A, 0xFF2A2A38};         // order after order
constexpr uint32_t SEGMENT_PLAYED[2] = {0xFF7A7A9C, 0xFF5E5E7C};  // before the current moment
constexpr uint32_t FINALE = 0xFF5C3C20;
constexpr uint32_t FINALE_PLAYED = 0xFFA07040;
constexpr uint32_t ORDER_INK = 0xFFD8D8E8;
constexpr uint32_t MARK_INK = 0xFFFFD040;
constexpr uint32_t TEXT_INK = 0xFFFFFFFF;
constexpr uint32_t POINTER_INK = 0xFF80C8FF;
constexpr uint32_t CACHE_INK = 0xFF3C8CD0;
constexpr uint32_t KNOB_INK = 0xFFFFFFFF;

int textWidth(const std::string& text) {
    // The last cell counts without its final column; empty text must be 0 here, not -1.
    return text.empty() ? 0 : static_cast<int>(text.size()) * CELL_WIDTH - 1;
}

// Draws into an image it does not own: the surface keeps a pointer to the pixels, so they must be
// allocated before and not resized while the canvas is in use.
class Canvas {
  public:
    explicit Canvas(OverlayImage& image)
        : image_(image),
          surface_{image.pixels.data(), image.width, image.height,
                   static_cast<size_t>(image.width)} {}

    // Covers [x0, x1) by [y0, y1), clipped to the image, replacing pixels rather than blending. A
    // range whose end is not past its start paints nothing, which drawOrders relies on.
    void fill(int x0, int y0, int x1, int y1, uint32_t colour) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, image_.width);
        y1 = std::min(y1, image_.height);
        for (int y = y0; y < y1; ++y) {
            std::fill_n(image_.pixels.begin() + static_cast<ptrdiff_t>(y) * image_.width + x0,
                        std::max(x1 - x0, 0), colour);
        }
    }
    void text(int x, int y, const std::string& line, uint32_t ink) {
        drawOverlayText(surface_, x, y, line, ink);
    }

  private:
    OverlayImage& image_;
    PixelSurface surface_;
};

// Fraction 1 lands on trackRight, one past the last track column. With a track from 4 to 396,
// fraction 0.5 gives 4 + 196 = 200.
int trackX(const SeekBarLayout& layout, const player::Timeline& timeline, uint64_t ns) {
    const double span = layout.trackRight - layout.trackLeft;
    return layout.trackLeft + static_cast<int>(std::lround(timeline.fractionAt(ns) * span));
}

// Cuts each segment at the current moment and at the finale's start, giving four fills of which
// some may be empty. For a segment 100 to 140, played to 120, finale from 130: played 100-120,
// unplayed 120-130, no played finale, finale 130-140.
void drawOrders(Canvas& canvas, const SeekBarView& view, const SeekBarLayout& layout, int playedX) {
    const player::Timeline& t = view.timeline;
    const std::optional<uint64_t> finale = t.finaleStartNs();
    // Without a finale the cut falls at the track's end, so no segment is tinted.
    const int finaleX = finale ? trackX(layout, t, *finale) : layout.trackRight;
    for (size_t i = 0; i < t.orders.size(); ++i) {
        const int x0 = trackX(layout, t, t.orders[i].startNs);
        const int x1 = i + 1 < t.orders.size() ? trackX(layout, t, t.orders[i + 1].startNs)
                                               : layout.trackRight;
        // The shade follows the order's number, not its index, so neighbours of equal parity look
        // alike.
        const int shade = static_cast<int>(t.orders[i].order % 2);
        // The finale's start held inside this segment: x1 when it comes later, x0 when it came
        // before.
        const int finaleFrom = std::max(x0, std::min(finaleX, x1));
        canvas.fill(x0, layout.trackTop, std::min(playedX, finaleFrom), layout.trackBottom,
                    SEGMENT_PLAYED[shade]);
        canvas.fill(std::max(x0, playedX), layout.trackTop, finaleFrom, layout.trackBottom,
                    SEGMENT[shade]);
        canvas.fill(finaleFrom, layout.trackTop, std::min(playedX, x1), layout.trackBottom,
                    FINALE_PLAYED);
        canvas.fill(std::max(finaleFrom, playedX), layout.trackTop, x1, layout.trackBottom, FINALE);
        const std::string number = std::to_string(t.orders[i].order);
        if (x1 - x0 >= textWidth(number) + 2 * LABEL_GAP) {
            canvas.text(x0 + LABEL_GAP, layout.trackTop + 1, number, ORDER_INK);
        }
    }
}

// A tick at each stage on the track, its name above where it does not run into the one before.
void drawMarks(Canvas& canvas, const SeekBarView& view, const SeekBarLayout& layout) {
    const player::Timeline& t = view.timeline;
    int freeFrom = 0;
    for (const player::TimelineMark& mark : t.marks) {
        const int x = trackX(layout, t, mark.ns);
        canvas.fill(x, LABEL_TOP + GLYPH_HEIGHT, x + 1, layout.trackBottom, MARK_INK);
        std::string label = player::stageLabel(mark);
        if (mark.stage == player::Stage::LoopEnd) label += ", finale";
        const int width = textWidth(label);
        // A name near the right end slides left to stay inside. The inner max keeps the upper
        // bound from going below 0, as std::clamp needs, when the name is wider than the bar.
        const int left = std::clamp(x, 0, std::max(layout.width - MARGIN - width, 0));
        // The tick is already drawn; only the name is dropped, and the earlier mark in the list
        // keeps its place.
        if (left < freeFrom) continue;
        canvas.text(left, LABEL_TOP, label, MARK_INK);
        freeFrom = left + width + CELL_WIDTH;
    }
}

void drawTexts(Canvas& canvas, const SeekBarView& view, const SeekBarLayout& layout) {
    const player::Timeline& t = view.timeline;
    const std::string left = player::positionText(view.position) + "  " +
                             player::clockText(view.nowNs) + " / " + player::clockText(t.lengthNs);
    canvas.text(MARGIN, TEXT_TOP, left, TEXT_INK);
    std::string right = player::rateText(view.rate);
    if (view.paused) right = "paused  " + right;
    if (!view.sound.empty()) right += "  " + view.sound;
    const int rightX = layout.width - MARGIN - textWidth(right);
    canvas.text(rightX, TEXT_TOP, right, TEXT_INK);
    if (!view.pointerNs) return;
    std::string at = player::clockText(*view.pointerNs);
    if (view.pointerPosition) at = player::positionText(*view.pointerPosition) + " " + at;
    const int width = textWidth(at);
    const int x = trackX(layout, t, *view.pointerNs) - width / 2;
    // The pointer's text may start from leftEnd to rightEnd, a cell clear of both neighbours. If
    // they do not leave room the two ends cross, and min and max put them back in the order
    // std::clamp requires.
    const int leftEnd = MARGIN + textWidth(left) + CELL_WIDTH;
    const int rightEnd = rightX - CELL_WIDTH - width;
    // Between the two texts where there is room; over them, on a panel of its own, where not.
    const int placed = std::clamp(x, std::min(leftEnd, rightEnd), std::max(leftEnd, rightEnd));
    if (leftEnd > rightEnd)
        canvas.fill(placed - 1, TEXT_TOP - 1, placed + width + 1, TEXT_TOP + GLYPH_HEIGHT,
                    0xFF000000);
    canvas.text(placed, TEXT_TOP, at, POINTER_INK);
}

}  // namespace

SeekBarLayout seekBarLayout(int width) {
    SeekBarLayout layout;
    // At least 9 units, which leaves a track one unit wide.
    layout.width = std::max(width, 2 * MARGIN + 1);
    layout.height = SEEK_BAR_HEIGHT;
    layout.trackLeft = MARGIN;
    layout.trackRight = layout.width - MARGIN;
    layout.trackTop = TRACK_TOP;
    layout.trackBottom = TRACK_TOP + TRACK_HEIGHT;
    return layout;
}

double trackFraction(const SeekBarLayout& layout, int x) {
    // The floor of 1 avoids dividing by zero on an empty layout.
    const int span = std::max(layout.trackRight - layout.trackLeft, 1);
    return std::clamp(static_cast<double>(x - layout.trackLeft) / span, 0.0, 1.0);
}

// Takes in the whole panel, margins and texts too, so a point inside may lie beside the track.
bool SeekBarPlacement::contains(int outputX, int outputY) const {
    return outputX >= x && outputX < x + layout.width * unit && outputY >= y &&
           outputY < y + layout.height * unit;
}

SeekBarPlacement placeSeekBar(const PictureRect& picture) {
    SeekBarPlacement placement;
    placement.unit = std::max(1, picture.height / PICTURE_PIXELS_PER_UNIT);
    placement.layout = seekBarLayout(picture.width / placement.unit);
    // Centres what the whole units leave over: 1442 wide at unit 3 is 480 units, 1440 pixels, so
    // the bar starts 1 pixel in.
    placement.x = picture.x + (picture.width - placement.layout.width * placement.unit) / 2;
    placement.y = picture.y + picture.height - placement.layout.height * placement.unit;
    return placement;
}

OverlayImage drawSeekBar(const SeekBarView& view, const SeekBarLayout& layout) {
    OverlayImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, PANEL);
    Canvas canvas(image);
    const player::Timeline& t = view.timeline;
    const int nowX = trackX(layout, t, view.nowNs);
    drawOrders(canvas, view, layout, nowX);
    // Painted after the segments, which would otherwise cover it.
    if (view.cachedNs) {
        canvas.fill(layout.trackLeft, layout.trackBottom - CACHE_LINE,
                    trackX(layout, t, *view.cachedNs), layout.trackBottom, CACHE_INK);
    }
    drawMarks(canvas, view, layout);
    if (view.pointerNs) {
        const int x = trackX(layout, t, *view.pointerNs);
        canvas.fill(x, layout.trackTop - 2, x + 1, layout.trackBottom + 2, POINTER_INK);
    }
    // Last of the markers, so the knob hides the pointer's line where they meet.
    canvas.fill(nowX - KNOB_HALF, layout.trackTop - 2, nowX + KNOB_HALF + 1, layout.trackBottom + 2,
                KNOB_INK);
    drawTexts(canvas, view, layout);
    return image;
}

}  // namespace frontend
