// Random editing sessions: whatever the user does, the saved clips and every list handed to the
// cut stay inside the video, in order, and at least MIN_CLIP_GAP apart.
#include <random>
#include <sstream>

#include <QSignalSpy>

#include "TimelineFixture.h"

using namespace timeline_test;

namespace {

// Empty when the list is sound; otherwise what is wrong with it.
std::string check_clip_list(const std::vector<Clip>& list, double duration)
{
    // Collects every fault in the list rather than stopping at the first, so one failed assertion
    // shows them all; the result is empty only when no clip broke a rule.
    std::ostringstream problem;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto [start, end] = list[i];
        // The conditions are written negated so that a NaN start or end, for which every
        // comparison is false, is reported too.
        if (!(start >= 0.0 && end <= duration))
            problem << "clip " << i << " (" << start << ", " << end << ") leaves the video of " << duration << " s; ";
        if (!(end > start))
            problem << "clip " << i << " (" << start << ", " << end << ") is empty; ";
        // The 1e-9 slack lets a clip that starts exactly MIN_CLIP_GAP after the previous end pass,
        // even if the sum comes out a rounding step above the start.
        if (i > 0 && !(start >= list[i - 1].second + TimelineWidget::MIN_CLIP_GAP - 1e-9))
            problem << "clip " << i << " starts at " << start << ", too close to or before the end " << list[i - 1].second
                    << " of the previous one; ";
    }
    return problem.str();
}

class Session {
public:
    // A fixed seed makes each run repeat exactly, so a failing history can be replayed.
    explicit Session(unsigned seed) : m_rng(seed) {}

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_rng); }
    // Returns an integer from 0 to n - 1; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    double random_duration()
    {
        static const double fixed[] = {0.05, 0.3, 1.0, 1.3, 2.5, 7.0, 30.0, 100.0, 3600.0, 10800.0};
        // One draw in three takes any length between 0.1 and 600 s; the others take one of the
        // fixed lengths, which run from well under a second to several hours.
        return below(3) == 0 ? uniform(0.1, 600.0) : fixed[below(int(std::size(fixed)))];
    }

    // A time a user might pick: anywhere (also past both ends), or right at an interesting spot.
    double random_time(const TimelineWidget& t)
    {
        const double d = t.duration();
        // Case 0 and case 1 each come up one time in four; the default branch covers the other
        // half.
        switch (below(4)) {
        case 0:
            // Reaches up to 10 % of the length before the start or past the end.
            return uniform(-0.1 * d, 1.1 * d);
        case 1: {
            static const double ends[] = {0.0, 1.0};
            // Lands within 0.3 s of the start or the end of the video.
            return d * ends[below(2)] + uniform(-0.3, 0.3);
        }
        default: {
            if (t.cut_segments().empty())
                return uniform(0.0, d);
            // Picks a saved clip and lands near its start or end, offset by up to 0.25 s in 0.05 s
            // steps, so the time falls on both sides of the protected gap around it.
            const Clip& clip = t.cut_segments()[std::size_t(below(int(t.cut_segments().size())))];
            static const double nudges[] = {-0.25, -0.2, -0.15, -0.1, -0.05, 0.0, 0.05, 0.1, 0.15, 0.2, 0.25};
            return (below(2) ? clip.first : clip.second) + nudges[below(int(std::size(nudges)))];
        }
        }
    }

private:
    std::mt19937 m_rng;
};

} // namespace

TEST(TimelineProperty, RandomEditingNeverCorruptsTheClipList)
{
    constexpr int RUNS = 300;
    constexpr int STEPS = 60;
    int applied_lists = 0;
    int clips_seen = 0;
    for (int run = 0; run < RUNS; ++run) {
        // The seed depends only on the run number, so the history printed with a failure is enough
        // to reproduce that run.
        Session session(1000u + unsigned(run));
        TimelineWidget t;
        t.set_duration(session.random_duration());
        QSignalSpy applied(&t, &TimelineWidget::apply_destructive_cut);
        std::ostringstream history;
        history << "duration " << t.duration() << ":";

        for (int step = 0; step < STEPS; ++step) {
            // The ten values weight the actions: create and drag have two values each, every other
            // action one.
            const int op = session.below(10);
            switch (op) {
            case 0:
            case 1: {
                const double at = session.random_time(t);
                history << " create@" << at;
                t.set_position(at);
                t.on_create_clip_clicked();
                break;
            }
            case 2: {
                // Ranges from -1 to one past the last clip, so selections outside the list are
                // tried as well.
                const int index = session.below(int(t.cut_segments().size()) + 2) - 1;
                history << " select" << index;
                t._set_active_segment(index);
                break;
            }
            case 3:
                history << " release";
                t._clear_active_segment();
                break;
            case 4:
            case 5: {
                // A drag as the drawing area runs it: several moves, the playhead following.
                const bool start_edge = op == 4;
                history << (start_edge ? " drag-start" : " drag-end");
                const int moves = 1 + session.below(4);
                for (int m = 0; m < moves; ++m) {
                    // Clamped to the video, as pointer positions from the drawing area are.
                    const double to = std::clamp(session.random_time(t), 0.0, t.duration());
                    history << "@" << to;
                    start_edge ? t.set_cut_start(to) : t.set_cut_end(to);
                    t.set_position(to);
                }
                break;
            }
            case 6:
                history << " delete";
                t.delete_selected_clip();
                break;
            case 7: {
                history << " apply";
                const int before = int(applied.count());
                t.apply_cut();
                // apply_cut may emit nothing, for example with no clips and no draft, so the list
                // is only checked when the signal count grew.
                if (applied.count() > before) {
                    const auto list = applied.last().at(0).value<std::vector<Clip>>();
                    ASSERT_FALSE(list.empty()) << history.str();
                    ASSERT_EQ(check_clip_list(list, t.duration()), "") << history.str();
                    // The list handed to the cut must also be the list the widget keeps.
                    ASSERT_EQ(list, t.cut_segments()) << history.str();
                    ++applied_lists;
                }
                break;
            }
            case 8: {
                // The controller stores the selection and the clips; a project load gives them back.
                history << " reload";
                const auto stored_start = t.cut_start();
                const auto stored_end = t.cut_end();
                const auto stored = t.cut_segments();
                // Feeding the widget its own state back must leave every rule intact.
                t.set_cut_times(stored_start, stored_end, stored);
                break;
            }
            default: {
                // A draft from a stored selection that is not a saved clip, anywhere.
                const double a = session.random_time(t);
                const double b = session.random_time(t);
                history << " draft(" << a << "," << b << ")";
                // min and max keep the draft's start no later than its end, while either may still
                // lie outside the video.
                t.set_cut_times(std::min(a, b), std::max(a, b), t.cut_segments());
                break;
            }
            }
            // Checked after every single step, so the history ends at the action that broke a
            // rule.
            ASSERT_EQ(check_clip_list(t.cut_segments(), t.duration()), "") << history.str();
            // A valid active index must point into the list, and the edit fields must mirror that
            // clip exactly.
            if (t.active_cut_index()) {
                ASSERT_LT(std::size_t(*t.active_cut_index()), t.cut_segments().size()) << history.str();
                ASSERT_EQ(t.cut_start(), t.cut_segments()[std::size_t(*t.active_cut_index())].first) << history.str();
                ASSERT_EQ(t.cut_end(), t.cut_segments()[std::size_t(*t.active_cut_index())].second) << history.str();
            }
            ASSERT_GE(t.current_position(), 0.0);
            ASSERT_LE(t.current_position(), t.duration());
        }
        clips_seen += int(t.cut_segments().size());
    }
    // The sessions must actually exercise the rules, not end empty.
    EXPECT_GT(applied_lists, RUNS);
    EXPECT_GT(clips_seen, RUNS);
}
