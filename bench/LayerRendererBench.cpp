// Cost of burning captions into frames: a 120-word cut of 60 s at 30 fps, rendered at the
// export's 1080 × 1920 and at a player's 270 × 480, one LayerRenderer per size.
#include "composition/VideoEditor.h"
#include "media/render/LayerRenderer.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace korvani;

namespace {

// total covers every rendered frame, including those between captions; the three lists hold only
// frames rendered while a caption was due.
struct Figures {
    double total = 0;
    std::vector<double> firstFrames, popFrames, steadyFrames;  // seconds per frame
};

// Works on a copy, since nth_element reorders it. An even count gives the upper of the middle two,
// so four values give the third smallest, and an empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

Figures run(const std::vector<SubtitleEntry>& captions, const AnimationTool& tool, Size output)
{
    // Each size gets a fresh renderer, so its first frames can't profit from work done for the
    // other size.
    LayerRenderer renderer(std::make_shared<AnimationTool>(tool), {1080, 1920}, output);
    QImage overlay(int(output.width), int(output.height), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. It is cleared once, and the same image then goes to
    // every render call.
    overlay.fill(Qt::transparent);
    Figures figures;
    const int frames = 60 * 30;
    size_t next = 0;
    for (int n = 0; n < frames; ++n) {
        const double t = n / 30.0;
        const auto start = std::chrono::steady_clock::now();
        renderer.render(t, overlay);
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures.total += spent;
        // Moves past captions that have ended, which needs them sorted by time. An end equal to t
        // counts as over, so of two touching captions the later one is taken.
        while (next < captions.size() && captions[next].end <= t)
            ++next;
        if (next >= captions.size() || t < captions[next].start)
            continue;
        const double since = t - captions[next].start;
        // For a caption starting at 0.5 s, the frame at 0.5 is a first frame, the one at 0.6 (0.1
        // s in) a pop frame, and the one at 0.9 (0.4 s in) a steady one.
        if (since < 1 / 30.0)
            figures.firstFrames.push_back(spent);
        else if (since < 0.35)
            figures.popFrames.push_back(spent);
        else
            figures.steadyFrames.push_back(spent);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<SubtitleEntry> words;
    // Each word ends where the next begins, and the last ends at 0.5 + 120 × 0.49 = 59.3 s, inside
    // the 60 s rendered.
    for (int i = 0; i < 120; ++i)
        words.push_back({0.5 + i * 0.49, 0.5 + (i + 1) * 0.49, i % 3 ? "caption" : "words"});
    const auto captions = VideoEditor::groupSubtitleEntries(words);
    const auto [video, parent] = VideoEditor().buildAnimationLayer(captions, SubtitleSettings());
    const AnimationTool tool{video, parent};
    for (const Size output : {Size{1080, 1920}, Size{270, 480}}) {
        const Figures f = run(captions, tool, output);
        std::printf("%4.0f×%-4.0f  1800 frames %.1f ms  mean %.3f ms/frame | first frame of a caption "
                    "(rasterise) median %.2f ms | pop frames median %.3f ms | steady frames median %.3f ms\n",
                    output.width, output.height, f.total * 1e3, f.total / 1800 * 1e3, median(f.firstFrames) * 1e3,
                    median(f.popFrames) * 1e3, median(f.steadyFrames) * 1e3);
        std::printf("            mean first %.2f ms, pop %.3f ms, steady %.3f ms\n", mean(f.firstFrames) * 1e3,
                    mean(f.popFrames) * 1e3, mean(f.steadyFrames) * 1e3);
    }
}
