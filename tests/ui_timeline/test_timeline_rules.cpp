// Clip rules of the timeline: creation from the playhead, edge moves, delete, apply, cancel,
// loading, and the view (playhead scrolling, zoom, scrollbar, labels).
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include "TimelineFixture.h"
#include "ui/timeline/ClipRules.h"

using namespace timeline_test;

namespace {

// Looks up the Spanish text for a translation key, for comparing against what the widget displays.
QString spanish(const char* key)
{
    return spanish_texts().value(QString::fromLatin1(key));
}

// Returns the clip list carried as the first argument of the index-th recorded emission; the spy
// must hold more than index emissions.
std::vector<Clip> emitted_clips(const QSignalSpy& spy, int index = 0)
{
    return spy.at(index).at(0).value<std::vector<Clip>>();
}

} // namespace

// The create-clip button with the playhead at various places; alerts read through the translator.
TEST(TimelineRules, CreateClipFromPlayheadTable)
{
    // Rows trace the creation rule: with clips {10,15} and {30,40} the free window around 26 is
    // 15.2 to 29.8, so 3.8 s of room is less than five and the clip shrinks to one second, 26 to
    // 27; at 29 only 0.8 s remains, below one second, so creation is refused with the no-space
    // alert.
    const struct Case {
        const char* name;
        double duration;
        std::vector<Clip> existing;
        double playhead;
        std::optional<Clip> created;
        // A null key means the alert label must stay hidden.
        const char* alert;  // key, or nullptr for none
    } cases[] = {
        {"empty video", 100, {}, 10.0, Clip{10.0, 15.0}, nullptr},
        {"inside the zone of the clip just made", 100, {{10, 15}}, 10.0, std::nullopt, "timeline_alert_protected_area"},
        {"room for five seconds", 100, {{10, 15}, {30, 40}}, 24.0, Clip{24.0, 29.0}, nullptr},
        {"room 3.8 s gives exactly one second", 100, {{10, 15}, {30, 40}}, 26.0, Clip{26.0, 27.0}, nullptr},
        {"room 0.8 s", 100, {{10, 15}, {30, 40}}, 29.0, std::nullopt, "timeline_alert_no_space"},
        {"inside the next clip's zone", 100, {{10, 15}, {30, 40}}, 29.9, std::nullopt, "timeline_alert_protected_area"},
        {"zone edge itself is protected", 100, {{10, 15}}, 15.2, std::nullopt, "timeline_alert_protected_area"},
        {"zone of a clip at 0 starts at 0", 100, {{0, 5}}, 0.0, std::nullopt, "timeline_alert_protected_area"},
        {"just past a zone", 100, {{0, 5}}, 5.3, Clip{5.3, 10.3}, nullptr},
        {"playhead at the very end", 100, {}, 100.0, std::nullopt, "timeline_alert_protected_area"},
        {"one second before the end", 100, {}, 99.0, Clip{99.0, 100.0}, nullptr},
        {"less than a second before the end", 100, {}, 99.5, std::nullopt, "timeline_alert_no_space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineWidget t;
        t.set_translator(table_translator(spanish_texts()));
        t.set_duration(c.duration);
        // No draft start or end is given, so only the saved clips are loaded.
        t.set_cut_times(std::nullopt, std::nullopt, c.existing);
        t.set_position(c.playhead);
        // Connected after setup so only the click's emission is counted.
        QSignalSpy changed(&t, &TimelineWidget::cut_changed);

        t.cut_btn()->click();

        EXPECT_TRUE(t.cut_mode());
        EXPECT_FALSE(t.cut_controls()->isHidden());
        // One cut_changed per click, whether the clip was made or refused.
        ASSERT_EQ(changed.count(), 1);
        std::vector<Clip> expected = c.existing;
        if (c.created) {
            expected.push_back(*c.created);
            // The new clip is placed in start order and becomes the active clip, so its expected
            // index is its position in the sorted list.
            std::sort(expected.begin(), expected.end());
            const int index = int(std::find(expected.begin(), expected.end(), *c.created) - expected.begin());
            EXPECT_EQ(t.active_cut_index(), index);
            EXPECT_EQ(t.cut_start(), c.created->first);
            EXPECT_EQ(t.cut_end(), c.created->second);
            // cut_changed carries the new clip's start and end as its first two arguments.
            EXPECT_EQ(changed.at(0).at(0).toDouble(), c.created->first);
            EXPECT_EQ(changed.at(0).at(1).toDouble(), c.created->second);
        }
        EXPECT_EQ(t.cut_segments(), expected);
        if (c.alert) {
            EXPECT_FALSE(t.rule_alert_label()->isHidden());
            // The alert text goes through the translator, so it must equal the Spanish entry for
            // the key.
            EXPECT_EQ(t.rule_alert_label()->text(), spanish(c.alert));
        } else {
            EXPECT_TRUE(t.rule_alert_label()->isHidden());
        }
    }
}

TEST(ClipRules, FreeWindowAroundPosition)
{
    using clip_rules::free_window;
    const std::vector<Clip> two = clips({{10, 15}, {30, 40}});
    // Each clip's zone reaches 0.2 s beyond both of its ends, so around 24 the window runs from 15
    // + 0.2 to 30 - 0.2.
    EXPECT_EQ(free_window(two, 100, 24.0), std::make_pair(15.2, 29.8));
    EXPECT_EQ(free_window(two, 100, 5.0), std::make_pair(0.0, 9.8));
    EXPECT_EQ(free_window(two, 100, 50.0), std::make_pair(40.2, 100.0));
    const auto inside = free_window(two, 100, 12.0);
    // Inside a zone the window comes back with its start after its end, which callers treat as no
    // room.
    EXPECT_GT(inside.first, inside.second) << "inside a zone the window is inverted";

    const std::vector<Clip> at_ends = clips({{0, 5}, {90, 100}});
    // Here the zone of {0,5} covers 0 to 5.2, and the window ends at 0.
    EXPECT_EQ(free_window(at_ends, 100, 0.0), std::make_pair(5.2, 0.0)) << "the zone starts at 0, not -0.2";
    EXPECT_EQ(free_window(at_ends, 100, 100.0), std::make_pair(100.0, 89.8)) << "the zone ends at the end";
}

// The overlap test catches a candidate that a free window would not (it is built from the
// saved clips directly); the creation refuses it with its own alert.
TEST(ClipRules, OverlapTestCountsTheGap)
{
    // A candidate is counted as overlapping when it comes within 0.2 s of a saved clip: 15.1 is
    // refused, 15.2 is not.
    const std::vector<Clip> one = clips({{10, 15}});
    EXPECT_TRUE(clip_rules::overlaps_existing(one, {15.1, 20}));
    EXPECT_TRUE(clip_rules::overlaps_existing(one, {5, 9.9}));
    EXPECT_FALSE(clip_rules::overlaps_existing(one, {15.2, 20}));
    EXPECT_FALSE(clip_rules::overlaps_existing(one, {5, 9.8}));
    // The third argument is the index of a saved clip to leave out, as when the active clip's own
    // edges move.
    EXPECT_FALSE(clip_rules::overlaps_existing(one, {12, 13}, 0)) << "the excluded clip does not count";
}

TEST(TimelineRules, CreateWithoutVideoOnlyEntersCutMode)
{
    TimelineWidget t;
    QSignalSpy changed(&t, &TimelineWidget::cut_changed);
    t.on_create_clip_clicked();
    EXPECT_TRUE(t.cut_mode());
    EXPECT_FALSE(t.cut_controls()->isHidden());
    EXPECT_TRUE(t.cut_segments().empty());
    EXPECT_TRUE(t.rule_alert_label()->isHidden());
    ASSERT_EQ(changed.count(), 1);
    // A start and end of -1 is how cut_changed reports that there is no selection.
    EXPECT_EQ(changed.at(0).at(0).toDouble(), -1.0);
    EXPECT_EQ(changed.at(0).at(1).toDouble(), -1.0);
}

TEST(TimelineRules, RuleAlertHidesAfterItsInterval)
{
    TimelineWidget t;
    // The default interval is 3000 ms.
    EXPECT_EQ(t.rule_alert_interval(), 3000);
    // The interval, shortened: what counts is that the alert stays for it and then goes.
    t.set_rule_alert_interval(300);
    t.set_duration(100);
    // The playhead at the very end lies inside the protected zone, so creating a clip raises an
    // alert.
    t.set_position(100);
    QElapsedTimer shown;
    shown.start();
    t.on_create_clip_clicked();
    EXPECT_FALSE(t.rule_alert_label()->isHidden());
    EXPECT_EQ(t.rule_alert_label()->text(), QStringLiteral("timeline_alert_protected_area"))
        << "without a translator the key itself shows";
    // Halfway through the interval the alert must still be visible.
    QTest::qWait(150);
    EXPECT_FALSE(t.rule_alert_label()->isHidden());
    // Waits up to 3000 ms for the label to hide.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.rule_alert_label()->isHidden(); }, 3000));
    // Timers never fire early.
    EXPECT_GE(shown.elapsed(), 290);
}

// Edge moves of the active clip: neighbours and the 0.1 s floor bound them.
TEST(TimelineRules, EdgeMovesOfActiveClip)
{
    TimelineWidget t;
    t.set_duration(100);
    t.set_cut_times(std::nullopt, std::nullopt, clips({{2, 5}, {10, 15}, {20, 25}}));
    t._set_active_segment(1);

    // The next clip starts at 20, and its zone begins 0.2 s earlier.
    t.set_cut_end(22.0);
    EXPECT_DOUBLE_EQ(*t.cut_end(), 19.8) << "stops at the neighbour's protected edge";
    // An end moved below the start is held at start + 0.1, so 10.1.
    t.set_cut_end(3.0);
    EXPECT_DOUBLE_EQ(*t.cut_end(), 10.1) << "never closer than 0.1 s to the start";
    // Restores the end so the following start move has room.
    t.set_cut_end(15.0);
    // The previous clip {2,5} ends at 5, and its zone ends 0.2 s later.
    t.set_cut_start(1.0);
    EXPECT_DOUBLE_EQ(*t.cut_start(), 5.2) << "stops at the previous clip's protected edge";
    // 14.99 leaves less than 0.1 s before the end at 15, so the end moves to 14.99 + 0.1.
    t.set_cut_start(14.99);
    EXPECT_DOUBLE_EQ(*t.cut_start(), 14.99);
    EXPECT_DOUBLE_EQ(*t.cut_end(), 15.09) << "a start dragged onto the end pushes it along";
    // The saved clip itself is changed in place and stays active at the same index.
    EXPECT_EQ(t.cut_segments()[1], Clip(14.99, 15.09));
    EXPECT_EQ(t.active_cut_index(), 1);
}

// A start dragged close to its upper limit stops 0.1 s short of it, so the end it pushes
// never crosses the next clip's protected edge or the end of the video.
TEST(TimelineRules, StartDraggedToUpperLimitKeepsClipsOrdered)
{
    TimelineWidget t;
    t.set_duration(100);
    t.set_cut_times(std::nullopt, std::nullopt, clips({{10, 15}, {20, 25}, {90, 95}}));
    t._set_active_segment(0);
    // The next clip's zone begins at 19.8, so the start may go no further than 19.8 - 0.1 = 19.7,
    // and the end it pushes lands on 19.8.
    t.set_cut_start(19.75);
    EXPECT_DOUBLE_EQ(*t.cut_start(), 19.7);
    EXPECT_DOUBLE_EQ(*t.cut_end(), 19.8);
    t.set_cut_start(60.0);
    EXPECT_DOUBLE_EQ(*t.cut_end(), 19.8) << "the limit holds however far the mouse goes";

    t._set_active_segment(2);
    // For the last clip the limit is the video end: the start stops at 100 - 0.1 and the end at
    // 100.
    t.set_cut_start(100.0);
    EXPECT_DOUBLE_EQ(*t.cut_start(), 99.9);
    EXPECT_DOUBLE_EQ(*t.cut_end(), 100.0);
    // normalize_clips returns the list unchanged only when it is sorted and every gap holds.
    EXPECT_EQ(t.cut_segments(), clip_rules::normalize_clips(t.cut_segments()))
        << "the saved clips stay ordered and apart";
}

TEST(TimelineRules, DraftEdgeMoves)
{
    TimelineWidget t;
    t.set_duration(100);
    // The start and end given here form a draft, which is kept apart from the saved clips.
    t.set_cut_times(50.0, 55.0, clips({{30, 40}}));
    ASSERT_EQ(t.get_draft_segment(), Clip(50.0, 55.0));

    // {30,40} would lie entirely inside 20 to 55, and the move is not stopped by it.
    t.set_cut_start(20.0);
    EXPECT_DOUBLE_EQ(*t.cut_start(), 20.0) << "a clip inside the span being formed sets no limit";
    EXPECT_EQ(t.get_stored_draft_segment(), Clip(20.0, 55.0)) << "every edge move updates the stored draft";
    EXPECT_EQ(t.cut_segments(), clips({{30, 40}}));

    // Reloads the same draft so the end move starts from 50 to 55 again.
    t.set_cut_times(50.0, 55.0, clips({{30, 40}}));
    t.set_cut_end(25.0);
    EXPECT_DOUBLE_EQ(*t.cut_end(), 50.1) << "an end dragged back past its start stays just after it";
    EXPECT_EQ(t.get_draft_segment(), Clip(50.0, 50.1));
}

TEST(TimelineRules, EdgeMovesWithoutVideoDoNothing)
{
    TimelineWidget t;
    // No duration was set, so the edge moves below are ignored.
    t.set_cut_times(1.0, 2.0, {});
    t.set_cut_start(0.5);
    t.set_cut_end(3.0);
    EXPECT_EQ(t.cut_start(), 1.0);
    EXPECT_EQ(t.cut_end(), 2.0);
}

TEST(TimelineRules, SelectAndReleaseFallBackToStoredDraft)
{
    TimelineWidget t;
    t.set_duration(100);
    t.set_cut_times(60.0, 70.0, clips({{10, 20}}));
    // Activating a saved clip puts its span into the edit fields and hides the draft without
    // discarding it.
    t._set_active_segment(0);
    EXPECT_EQ(t.cut_start(), 10.0);
    EXPECT_FALSE(t.get_draft_segment()) << "no current draft while a clip is active";
    t.set_cut_end(30.0);
    EXPECT_EQ(t.get_stored_draft_segment(), Clip(60.0, 70.0)) << "editing a clip leaves the draft alone";
    t._clear_active_segment();
    EXPECT_EQ(t.get_draft_segment(), Clip(60.0, 70.0));
    // 5 is past the end of the one-clip list.
    t._set_active_segment(5);
    EXPECT_FALSE(t.active_cut_index()) << "an index outside the list releases";
}

TEST(TimelineRules, DeleteSelectedClip)
{
    TimelineWidget t;
    t.set_duration(100);
    t.set_cut_times(std::nullopt, std::nullopt, clips({{10, 15}, {20, 25}, {30, 35}}));
    // The delete button is already enabled because saved clips were loaded.
    t.enter_cut_mode();
    EXPECT_TRUE(t.delete_clip_btn()->isEnabled());
    QSignalSpy changed(&t, &TimelineWidget::cut_changed);

    t._set_active_segment(0);
    // After deleting the active clip the widget activates the last remaining clip, {30,35}, whose
    // start 30 is reported through cut_changed.
    t.delete_clip_btn()->click();
    EXPECT_EQ(t.cut_segments(), clips({{20, 25}, {30, 35}}));
    EXPECT_EQ(t.active_cut_index(), 1) << "the new last clip becomes active";
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 30.0);

    t._clear_active_segment();
    // With no active clip the last clip in the list is removed, and the one left becomes active at
    // index 0.
    t.delete_selected_clip();
    EXPECT_EQ(t.cut_segments(), clips({{20, 25}})) << "with none active the last one goes";
    EXPECT_EQ(t.active_cut_index(), 0);

    t.set_cut_times(20.0, 25.0, clips({{20, 25}}));
    // Deleting the only clip while the draft covers the same span leaves no clip, no selection and
    // no draft.
    t.delete_selected_clip();
    EXPECT_TRUE(t.cut_segments().empty());
    EXPECT_FALSE(t.cut_start() || t.cut_end() || t.draft_cut_start() || t.draft_cut_end());
    EXPECT_FALSE(t.delete_clip_btn()->isEnabled());
    EXPECT_EQ(changed.last().at(0).toDouble(), -1.0);
    EXPECT_EQ(changed.last().at(1).toDouble(), -1.0);
}

TEST(TimelineRules, DeleteButtonFollowsSavedClips)
{
    TimelineWidget t;
    t.set_duration(100);
    // The button is enabled only while saved clips exist, and the widget starts with none.
    EXPECT_FALSE(t.delete_clip_btn()->isEnabled());
    t.set_position(10);
    t.on_create_clip_clicked();
    EXPECT_TRUE(t.delete_clip_btn()->isEnabled());
    t.delete_selected_clip();
    EXPECT_FALSE(t.delete_clip_btn()->isEnabled());
}

TEST(TimelineRules, ApplyNormalisesAndEmits)
{
    TimelineWidget t;
    t.set_duration(100);
    // Sorted, these are {1,3}, {3.1,5}, {8,9}; {3.1,5} starts only 0.1 s after 3, inside the 0.2 s
    // gap, so it is dropped and the earlier clip kept.
    t.set_cut_times(std::nullopt, std::nullopt, clips({{8, 9}, {1, 3}, {3.1, 5}}));
    t.enter_cut_mode();
    QSignalSpy applied(&t, &TimelineWidget::apply_destructive_cut);

    t.apply_cut_btn()->click();

    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(emitted_clips(applied), clips({{1, 3}, {8, 9}}));
    // The widget keeps the normalised list it emitted.
    EXPECT_EQ(t.cut_segments(), clips({{1, 3}, {8, 9}}));
    EXPECT_TRUE(t.cut_mode()) << "cut mode stays until the controller reloads";
}

TEST(TimelineRules, ApplyAppendsCurrentDraftAndDropsLoadedDuplicate)
{
    TimelineWidget t;
    t.set_duration(100);
    QSignalSpy applied(&t, &TimelineWidget::apply_destructive_cut);
    // The draft 60 to 70 is not a saved clip, so apply adds it to the emitted list.
    t.set_cut_times(60.0, 70.0, clips({{10, 20}}));
    t.apply_cut();
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(emitted_clips(applied), clips({{10, 20}, {60, 70}}));

    // Here the draft has the same span as the saved clip, and it appears once.
    t.set_cut_times(10.0, 20.0, clips({{10, 20}}));
    t.apply_cut();
    ASSERT_EQ(applied.count(), 2);
    EXPECT_EQ(emitted_clips(applied, 1), clips({{10, 20}})) << "the selection equal to a saved clip is dropped";
}

// Clips loaded from a damaged project may reach past the video; the cut gets only what lies
// inside it, and nothing at all without a video.
TEST(TimelineRules, ApplyKeepsClipsInsideTheVideo)
{
    TimelineWidget t;
    t.set_duration(100);
    QSignalSpy applied(&t, &TimelineWidget::apply_destructive_cut);
    // The draft -2 to 3 is cut to 0 to 3, {50,120} to 50 to 100, and {150,160} lies entirely past
    // 100 and is dropped.
    t.set_cut_times(-2.0, 3.0, clips({{50, 120}, {150, 160}}));
    t.apply_cut();
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(emitted_clips(applied), clips({{0, 3}, {50, 100}}));

    TimelineWidget empty;
    QSignalSpy none(&empty, &TimelineWidget::apply_destructive_cut);
    // No duration was set on this widget, so apply emits nothing.
    empty.set_cut_times(1.0, 2.0, clips({{3, 4}}));
    empty.apply_cut();
    EXPECT_EQ(none.count(), 0);
}

TEST(TimelineRules, ApplyWithNothingEmitsNothing)
{
    TimelineWidget t;
    t.set_duration(100);
    QSignalSpy applied(&t, &TimelineWidget::apply_destructive_cut);
    t.apply_cut();
    // A draft from 5 to 5 has no length and counts as nothing to apply.
    t.set_cut_times(5.0, 5.0, {});
    t.apply_cut();
    EXPECT_EQ(applied.count(), 0);
}

TEST(TimelineRules, CancelKeepsClipsAndLeavesCutMode)
{
    TimelineWidget t;
    t.set_duration(100);
    t.set_position(10);
    // Each create adds a five-second clip at the playhead: 10 to 15, then 40 to 45.
    t.on_create_clip_clicked();
    t.set_position(40);
    t.on_create_clip_clicked();
    QSignalSpy changed(&t, &TimelineWidget::cut_changed);

    // Cancel leaves cut mode and drops the selection, draft and active clip, but the saved clips
    // stay.
    t.cancel_cut_btn()->click();

    EXPECT_FALSE(t.cut_mode());
    EXPECT_TRUE(t.cut_controls()->isHidden());
    EXPECT_EQ(t.cut_segments(), clips({{10, 15}, {40, 45}}));
    EXPECT_FALSE(t.cut_start() || t.cut_end() || t.draft_cut_start() || t.draft_cut_end() || t.active_cut_index());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), -1.0);
    EXPECT_EQ(changed.at(0).at(1).toDouble(), -1.0);

    // Creating again re-enters cut mode and adds to the kept clips.
    t.set_position(70);
    t.on_create_clip_clicked();
    EXPECT_TRUE(t.cut_mode());
    EXPECT_EQ(t.cut_segments(), clips({{10, 15}, {40, 45}, {70, 75}}));
}

TEST(ClipRules, SortAndNormalise)
{
    using clip_rules::normalize_clips;
    const std::vector<Clip> messy = {{5, 6}, {1, 2}, {3, 3}, {4, 2}, {1, 1.5}, {2.1, 2.5}, {std::nan(""), 1}};
    // sort_clips drops {3,3}, which has no length, {4,2}, whose end is before its start, and the
    // NaN entry, then sorts by start without merging.
    EXPECT_EQ(clip_rules::sort_clips(messy), clips({{1, 2}, {1, 1.5}, {2.1, 2.5}, {5, 6}}))
        << "bad entries dropped, equal starts keep their order, overlaps stay";
    // normalize_clips also drops {1,1.5}, which overlaps {1,2}, and {2.1,2.5}, only 0.1 s after 2.
    EXPECT_EQ(clip_rules::normalize_clips(messy), clips({{1, 2}, {5, 6}}));
    EXPECT_TRUE(clip_rules::normalize_clips({}).empty());
    EXPECT_EQ(clip_rules::normalize_clips(clips({{0, 1}, {1.2, 2}})), clips({{0, 1}, {1.2, 2}}))
        << "a gap of exactly 0.2 s is enough";
}

TEST(TimelineRules, LoadingReplacesClipStateButNotCutMode)
{
    TimelineWidget t;
    t.set_duration(100);
    // {50,45} has its end before its start and is dropped; the other two are sorted.
    t.set_cut_times(12.0, 18.0, clips({{30, 40}, {10, 20}, {50, 45}}));
    EXPECT_EQ(t.cut_segments(), clips({{10, 20}, {30, 40}}));
    EXPECT_FALSE(t.active_cut_index());
    EXPECT_EQ(t.get_stored_draft_segment(), Clip(12.0, 18.0));
    EXPECT_FALSE(t.cut_mode());
    // Loading enables the delete button because saved clips now exist.
    EXPECT_TRUE(t.delete_clip_btn()->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// View

TEST(TimelineView, PlayheadScrollsIntoView)
{
    TimelineWidget t;
    t.set_duration(100);
    // At zoom 10 the view shows 10 of the 100 seconds.
    t.set_zoom_and_center(10.0, 0.0);
    ASSERT_DOUBLE_EQ(t.scroll_offset(), 0.0);
    t.set_position(50);
    // 50 is past the window 0 to 10, so the offset is set to put it at 90 % of the view: 50 - 9 =
    // 41.
    EXPECT_DOUBLE_EQ(t.scroll_offset(), 41.0) << "after the window: at 90 %";
    t.set_position(30);
    // 30 is before the window 41 to 51, so it is put at 10 %: 30 - 1 = 29.
    EXPECT_DOUBLE_EQ(t.scroll_offset(), 29.0) << "before the window: at 10 %";
    t.set_position(35);
    EXPECT_DOUBLE_EQ(t.scroll_offset(), 29.0) << "inside the window nothing scrolls";
    // The position is clamped to 100; 100 - 9 = 91 exceeds the largest offset, 100 - 10 = 90.
    t.set_position(150);
    EXPECT_DOUBLE_EQ(t.current_position(), 100.0);
    EXPECT_DOUBLE_EQ(t.scroll_offset(), 90.0) << "clamped to the largest offset";

    TimelineWidget empty;
    empty.set_position(5);
    // Without a video the position stays at 0.
    EXPECT_EQ(empty.current_position(), 0.0);
}

TEST(TimelineView, ZoomButtonsCentreOnPlayhead)
{
    TimelineWidget t;
    t.set_duration(100);
    t.set_position(60);
    // Each click multiplies the zoom by 1.5, and the view is centred on the playhead: 60 minus
    // half of 66.67 visible seconds.
    t.zoom_in_btn()->click();
    EXPECT_DOUBLE_EQ(t.zoom_level(), 1.5);
    EXPECT_NEAR(t.scroll_offset(), 60 - 100 / 1.5 / 2, 1e-9);
    EXPECT_EQ(t.zoom_level_label()->text(), QStringLiteral("x1.5"));
    t.zoom_in_btn()->click();
    EXPECT_EQ(t.zoom_level_label()->text(), QStringLiteral("x2.2")) << "2.25 ties to the even digit";
    t.zoom_out_btn()->click();
    t.zoom_out_btn()->click();
    // The third zoom out would fall below 1 (2.25, then 1.5, then 1.0, then under 1) and is held
    // there, which puts the offset back to 0.
    t.zoom_out_btn()->click();
    EXPECT_DOUBLE_EQ(t.zoom_level(), 1.0) << "never below 1";
    EXPECT_DOUBLE_EQ(t.scroll_offset(), 0.0);
    // A zoom of 5000 is capped at 1000, and the label then shows no decimal.
    t.set_zoom_and_center(5000, 50);
    EXPECT_DOUBLE_EQ(t.zoom_level(), 1000.0);
    EXPECT_EQ(t.zoom_level_label()->text(), QStringLiteral("x1000"));
    t.zoom_reset_btn()->click();
    EXPECT_DOUBLE_EQ(t.zoom_level(), 1.0);
    EXPECT_EQ(t.zoom_level_label()->text(), QStringLiteral("x1.0"));
}

TEST(TimelineView, ScrollbarMapsOffsetBothWays)
{
    TimelineWidget t;
    EXPECT_TRUE(t.scrollbar()->isHidden()) << "hidden before any video";
    t.set_duration(100);
    // A zoom this close to 1 does not show the scrollbar.
    t.set_zoom_and_center(1.01, 50);
    EXPECT_TRUE(t.scrollbar()->isHidden());
    // At 1.5 the view is 66.67 s wide, so centring on 100 is clamped to the largest offset, 33.33,
    // which maps to the scrollbar's maximum.
    t.set_zoom_and_center(1.5, 100);
    EXPECT_FALSE(t.scrollbar()->isHidden());
    EXPECT_NEAR(t.scroll_offset(), 33.33, 0.01);
    EXPECT_EQ(t.scrollbar()->value(), 1000);
    EXPECT_EQ(t.scrollbar()->maximum(), 1000);

    // Moving the scrollbar maps its 0 to 1000 range back onto 0 to the largest offset.
    t.scrollbar()->setValue(250);  // as the user moves it
    EXPECT_DOUBLE_EQ(t.scroll_offset(), 0.25 * t.largest_offset());
    // Setting the duration to 0 hides the scrollbar again.
    t.set_duration(0);
    EXPECT_TRUE(t.scrollbar()->isHidden());
}

// At high zoom the scrollbar's 1/1000 grid is wider than the view; setting the scrollbar
// from the offset must not move the offset onto that grid, or the playhead would leave
// the view it was just scrolled into.
TEST(TimelineView, ScrollbarDoesNotSnapOffsetAtHighZoom)
{
    TimelineWidget t;
    t.set_duration(3 * 3600.0);
    // Three hours at zoom 1000 leaves 10.8 visible seconds, so the offset must land at 5000 - 9.72
    // = 4990.28.
    t.set_zoom_and_center(1000.0, 0.0);
    t.set_position(5000.0);
    const double visible = t.visible_duration();
    EXPECT_DOUBLE_EQ(t.scroll_offset(), 5000.0 - 0.9 * visible);
    EXPECT_GE(t.current_position(), t.scroll_offset());
    EXPECT_LE(t.current_position(), t.scroll_offset() + visible);
    // The scrollbar position is still derived from the offset through scrollbar_value.
    EXPECT_EQ(t.scrollbar()->value(), timeline_math::scrollbar_value(t.scroll_offset(), t.largest_offset()));
}

TEST(TimelineView, TimeLabelFollowsPosition)
{
    TimelineWidget t;
    // Times below an hour show as minutes, seconds and milliseconds; from an hour on the hours are
    // added, as 4000 s reads 01:06:40.000.
    EXPECT_EQ(t.time_label()->text(), QStringLiteral("00:00.000 / 00:00.000"));
    t.set_duration(4000);
    EXPECT_EQ(t.time_label()->text(), QStringLiteral("00:00.000 / 01:06:40.000"))
        << "a loaded video's length shows before the playhead first moves";
    // 3723.5 s is 1 h, 2 min and 3.5 s.
    t.set_position(3723.5);
    EXPECT_EQ(t.time_label()->text(), QStringLiteral("01:02:03.500 / 01:06:40.000"));
    t.set_position(62.5);
    EXPECT_EQ(t.time_label()->text(), QStringLiteral("01:02.500 / 01:06:40.000"));
    // A zero duration updates only the total part of the label.
    t.set_duration(0);
    EXPECT_EQ(t.time_label()->text(), QStringLiteral("01:02.500 / 00:00.000")) << "the position is left as it is";
}

// ---------------------------------------------------------------------------------------------
// Controls

TEST(TimelineControls, TextsFollowTheTranslator)
{
    TimelineWidget t;
    // Without a translator the button shows the translation key itself.
    EXPECT_EQ(t.cut_btn()->text(), QStringLiteral("timeline_create_clip"));
    t.set_translator(table_translator(spanish_texts()));
    EXPECT_EQ(t.cut_btn()->text(), QStringLiteral("Crear clip"));
    EXPECT_EQ(t.apply_cut_btn()->text(), QStringLiteral("Aplicar clips"));
    EXPECT_EQ(t.delete_clip_btn()->toolTip(), QStringLiteral("Eliminar clip"));
    // Changing the translator re-labels the controls at once.
    t.set_translator(table_translator(english_texts()));
    EXPECT_EQ(t.cut_btn()->text(), QStringLiteral("Create clip"));
    EXPECT_EQ(t.cut_btn()->toolTip(), QStringLiteral("Create a clip-style selection"));
    EXPECT_EQ(t.crop_btn()->text(), QStringLiteral("Crop"));
    EXPECT_EQ(t.crop_btn()->toolTip(), QStringLiteral("Crop - Open the crop editor"));
    EXPECT_EQ(t.apply_cut_btn()->text(), QStringLiteral("Apply clips"));
    EXPECT_EQ(t.cancel_cut_btn()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(t.zoom_out_btn()->toolTip(), QStringLiteral("Zoom out (Ctrl + Scroll)"));
    EXPECT_EQ(t.zoom_reset_btn()->toolTip(), QStringLiteral("Reset zoom"));
    EXPECT_EQ(t.zoom_in_btn()->toolTip(), QStringLiteral("Zoom in (Ctrl + Scroll)"));
    EXPECT_EQ(t.zoom_out_btn()->text(), QStringLiteral("-"));
    EXPECT_EQ(t.zoom_reset_btn()->text(), QStringLiteral("Reset"));
    EXPECT_EQ(t.zoom_in_btn()->text(), QStringLiteral("+"));
    EXPECT_EQ(t.delete_clip_btn()->toolTip(), QStringLiteral("Delete clip"));
    // The delete button carries only a tooltip, with no text.
    EXPECT_TRUE(t.delete_clip_btn()->text().isEmpty());
}

TEST(TimelineControls, ObjectNamesAndCropButton)
{
    TimelineWidget t;
    // Each control is also found through findChild by its object name.
    EXPECT_EQ(t.findChild<QWidget*>(QStringLiteral("clipControlsBar")), t.cut_controls());
    EXPECT_EQ(t.findChild<QPushButton*>(QStringLiteral("primaryButton")), t.apply_cut_btn());
    EXPECT_EQ(t.findChild<QPushButton*>(QStringLiteral("dangerButton")), t.delete_clip_btn());
    EXPECT_EQ(t.findChild<QLabel*>(QStringLiteral("zoomLevelLabel")), t.zoom_level_label());
    EXPECT_EQ(t.findChild<QLabel*>(QStringLiteral("timelineRuleAlert")), t.rule_alert_label());
    EXPECT_TRUE(t.cut_controls()->isHidden());
    EXPECT_TRUE(t.rule_alert_label()->isHidden());
    // The crop button's icon is shown at 18 by 18 pixels.
    EXPECT_EQ(t.crop_btn()->iconSize(), QSize(18, 18));

    QSignalSpy crop(&t, &TimelineWidget::crop_requested);
    t.crop_btn()->click();
    // One click on the crop button emits crop_requested exactly once.
    EXPECT_EQ(crop.count(), 1);
}

TEST(TimelineControls, CropIconIsAnOpenSquare)
{
    // The icon is rendered at 20 by 20 pixels to inspect single pixels.
    const QImage icon = TimelineWidget::_create_crop_icon().pixmap(20, 20).toImage();
    ASSERT_EQ(icon.size(), QSize(20, 20));
    // An alpha above 200, not exactly 255, counts as drawn, so anti-aliased strokes still pass.
    const auto opaque = [&](int x, int y) { return qAlpha(icon.pixel(x, y)) > 200; };
    EXPECT_TRUE(opaque(3, 3));    // top-left corner
    EXPECT_TRUE(opaque(10, 3));   // top edge up to x 11
    EXPECT_TRUE(opaque(3, 10));   // left edge up to y 11
    EXPECT_TRUE(opaque(17, 17));  // bottom-right corner
    EXPECT_TRUE(opaque(10, 17));
    EXPECT_TRUE(opaque(17, 10));
    EXPECT_EQ(qAlpha(icon.pixel(16, 3)), 0) << "open at the top-right";
    EXPECT_EQ(qAlpha(icon.pixel(3, 16)), 0) << "open at the bottom-left";
    EXPECT_EQ(qAlpha(icon.pixel(10, 10)), 0) << "no fill";
    // Masking with 0xffffff compares only the red, green and blue parts, which must be the light
    // grey 220, 220, 220.
    EXPECT_EQ(QColor(icon.pixel(3, 6)).rgb() & 0xffffff, QColor(220, 220, 220).rgb() & 0xffffff);
}
