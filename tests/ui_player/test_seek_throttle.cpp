// The spacing of the seeks a drag makes.
#include <vector>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "ui/player/SeekThrottle.h"

namespace {

struct Recorder {
    std::vector<qint64> seeks;
    SeekThrottle throttle{[this](qint64 position) { seeks.push_back(position); }};
};

} // namespace

TEST(SeekThrottle, TheFirstSeekGoesOutAtOnceAndTheLatestOneAtTheEndOfTheInterval)
{
    Recorder r;
    EXPECT_EQ(r.throttle.interval(), SeekThrottle::DEFAULT_INTERVAL_MS);
    r.throttle.set_interval(150);

    r.throttle.request(1000);
    EXPECT_EQ(r.seeks, (std::vector<qint64>{1000})) << "nothing went out lately: at once";
    // Within the interval: only the latest is kept.
    r.throttle.request(2000);
    r.throttle.request(3000);
    EXPECT_EQ(r.seeks, (std::vector<qint64>{1000}));
    EXPECT_TRUE(r.throttle.pending());
    // The drag pauses: the last position goes out when the interval ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.seeks.size() == 2; }, 2000));
    EXPECT_EQ(r.seeks.back(), 3000);
    EXPECT_FALSE(r.throttle.pending());
    // That seek opened an interval of its own: a request right after it waits too.
    r.throttle.request(4000);
    EXPECT_EQ(r.seeks.size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.seeks.size() == 3; }, 2000));
    EXPECT_EQ(r.seeks.back(), 4000);

    // Nothing asked for: nothing more goes out, and the next request is immediate again.
    QTest::qWait(400);
    EXPECT_EQ(r.seeks.size(), 3u);
    r.throttle.request(5000);
    EXPECT_EQ(r.seeks.back(), 5000);
}

TEST(SeekThrottle, ADragSeeksAtMostOncePerInterval)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> sent_at;
    qint64 last_sent = -1;
    SeekThrottle timed([&](qint64 position) {
        sent_at.push_back(clock.elapsed());
        last_sent = position;
    });
    timed.set_interval(100);
    // A move every 10 ms for 0.6 s.
    for (int i = 0; i < 60; ++i) {
        timed.request(i);
        QTest::qWait(10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timed.pending(); }, 2000));
    const qint64 lasted = clock.elapsed();
    ASSERT_GE(sent_at.size(), 3u);
    EXPECT_LE(qint64(sent_at.size()), lasted / 95 + 1) << "sixty moves, one seek per interval";
    for (std::size_t i = 1; i < sent_at.size(); ++i)
        EXPECT_GE(sent_at[i] - sent_at[i - 1], 95) << i;
    EXPECT_EQ(last_sent, 59) << "where the drag stopped";
}

TEST(SeekThrottle, CancelDropsTheKeptPosition)
{
    Recorder r;
    r.throttle.set_interval(100);
    r.throttle.request(1000);
    r.throttle.request(2000);
    r.throttle.cancel();
    EXPECT_FALSE(r.throttle.pending());
    QTest::qWait(250);
    EXPECT_EQ(r.seeks, (std::vector<qint64>{1000})) << "a final seek made directly supersedes it";
}
