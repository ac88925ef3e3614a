// The counts behind the report and its summary: records into boards, boards
// through the filters, then yields, rates, reasons, slots, times, retries.
#include "report_numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>

namespace {
// Rounds toward negative infinity to a multiple of `step`, where plain division would round toward
// zero. For example, Floor(7, 3) is 6, and Floor(-5, 3) gives q = -1 with a remainder, so q drops
// to -2 and the result is -6. `step` must not be zero.
int64_t Floor(int64_t value, int64_t step) {
    int64_t q = value / step;
    if (value % step != 0 && value < 0) {
        --q;
    }
    return q * step;
}

// Port numbers in numeric order, then device paths by name.
bool PortBefore(const std::string& a, const std::string& b) {
    // A text counts as a number only when it is all digits and at most nine long, so atol always
    // fits it in a long. Numbers come before names, so "2" < "10" < any name, and names compare as
    // texts.
    bool aNumber = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos && a.size() < 10;
    bool bNumber = !b.empty() && b.find_first_not_of("0123456789") == std::string::npos && b.size() < 10;
    if (aNumber != bNumber) {
        return aNumber;
    }
    if (aNumber) {
        return std::atol(a.c_str()) < std::atol(b.c_str());
    }
    return a < b;
}

// Linear interpolation between the closest ranks.
double Quantile(const std::vector<double>& sorted, double q) {
    // `sorted` must hold at least one value. For example, with 4 values and q = 0.5, at = 1.5, so
    // the result lies midway between sorted[1] and sorted[2]. With 5 values and q = 0.25, at =
    // 1.0, which gives sorted[1] exactly. At q = 1, `above` is clamped to the last index.
    double at = q * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(std::floor(at));
    size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

// The map yields texts in order, and the stable sort by count keeps that order among equal counts,
// so ties read alphabetically.
std::vector<Count> SortedCounts(const std::map<std::string, long>& counts) {
    std::vector<Count> sorted;
    for (const auto& entry : counts) {
        sorted.push_back(Count{entry.first, entry.second});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Count& a, const Count& b) { return a.count > b.count; });
    return sorted;
}

// The order boards are built in: each port's rounds, each round's tries in
// time. Two records equal in this order are one record read twice. Stations
// and ports by their texts' ranks, which order as the texts do.
struct TryKey {
    // Ranks stand in for the station and port texts, so comparing keys compares integers.
    uint32_t station, port;
    int round;
    int64_t start;
    int tryNumber;
    const ReportTry* t;
    // `t` takes no part in either comparison, so two tries with equal fields are one key however
    // they were read.
    bool operator<(const TryKey& b) const {
        return std::tie(station, port, round, start, tryNumber) < std::tie(b.station, b.port, b.round, b.start, b.tryNumber);
    }
    bool operator==(const TryKey& b) const {
        return std::tie(station, port, round, start, tryNumber) == std::tie(b.station, b.port, b.round, b.start, b.tryNumber);
    }
};

// Records in TryKey's order, each once, into boards, by their first try's
// time, station and port.
std::vector<Board> GroupBoards(const std::vector<TryKey>& keys, const std::vector<const ReportTry*>& order) {
    // `keys` and `order` are index-aligned. The boards point into `order`, so `order` must not
    // grow or be refilled while they are in use.
    std::vector<Board> boards;
    std::vector<size_t> firsts;  // each board's first try in keys
    for (size_t i = 0; i < order.size(); ++i) {
        const ReportTry* r = order[i];
        // True only when this key and the one before share a station, port and round; a previous
        // key exists because i > 0.
        const bool samePortAndRound = i > 0 && keys[i - 1].station == keys[i].station &&
                                      keys[i - 1].port == keys[i].port && keys[i - 1].round == keys[i].round;
        // A try joins the current board only when it directly follows that board's last try. Tries
        // 1, 2, 3 of one round make one board of three tries. Tries 1 and 3 make two boards, and a
        // second try 1 (a restarted station) always starts a new board.
        if (r->tryNumber > 1 && samePortAndRound && boards.back().Last().tryNumber == r->tryNumber - 1) {
            ++boards.back().tries.count;
            continue;
        }
        boards.emplace_back();
        boards.back().tries.first = &order[i];
        boards.back().tries.count = 1;
    }
    // A board's first key is found again from where its pointer sits in `order`.
    const ReportTry* const* base = order.data();
    std::stable_sort(boards.begin(), boards.end(), [&keys, base](const Board& a, const Board& b) {
        const TryKey& x = keys[static_cast<size_t>(a.tries.first - base)];
        const TryKey& y = keys[static_cast<size_t>(b.tries.first - base)];
        // Sorted by first try's start, then station and port ranks. Being stable, the sort keeps
        // key order among boards that tie on all three.
        return std::tie(x.start, x.station, x.port) < std::tie(y.start, y.station, y.port);
    });
    return boards;
}

// By the first try only, so a board's later tries are never cut away by the time filter. `since`
// is inclusive and `until` exclusive.
bool Selected(const Board& board, const ReportFilter& filter) {
    int64_t start = board.First().start;
    return (!filter.hasSince || start >= filter.since) && (!filter.hasUntil || start < filter.until);
}

// In seconds.
const int64_t HOUR = 3600, DAY = 86400, WEEK = 7 * 86400;

// The instant the zone's clock hour around `utc` began.
int64_t HourStart(const ReportZone& zone, int64_t utc) {
    // Subtracts how far the local clock is into its hour. In a zone 5:30 ahead, 10:00 UTC is 15:30
    // local, 30 minutes into the hour, so the result is 09:30 UTC.
    return utc - (zone.Local(utc) - Floor(zone.Local(utc), HOUR));
}

// Days and longer on the zone's clock: weeks from Monday (1970-01-05 was
// one), longer spans in whole days from there.
int64_t LocalFloor(int64_t local, int64_t size) {
    // 1970-01-01 was a Thursday, so Monday is 4 days on. For WEEK, local 1970-01-08 (7 days) gives
    // Floor(3 days, WEEK) = 0, plus 4 days, which is Monday the 5th.
    const int64_t MONDAY = 4 * DAY;
    return size == DAY ? Floor(local, DAY) : Floor(local - MONDAY, size) + MONDAY;
}

// Needs at least one board, because it reads the front and back of `hours`.
void CountOverTime(ReportNumbers* n) {
    const ReportZone& zone = n->clock.zone;
    // Each local hour with boards: the rate's hours and by_hour.csv.
    std::vector<std::pair<int64_t, const Board*>> starts;
    starts.reserve(n->boards.size());
    for (const Board& board : n->boards) {
        starts.emplace_back(HourStart(zone, board.First().start), &board);
    }
    // Sorting by hour start puts boards of one hour next to each other, so each HourRow is opened
    // once and filled from a contiguous run.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const std::pair<int64_t, const Board*>& a, const std::pair<int64_t, const Board*>& b) {
                         return a.first < b.first;
                     });
    for (const auto& s : starts) {
        // A new row opens only when the hour start changes from the row before.
        if (n->hours.empty() || n->hours.back().start != s.first) {
            n->hours.push_back(HourRow{s.first, Tally{}});
        }
        n->hours.back().tally.Add(*s.second);
    }
    n->activeHours = static_cast<long>(n->hours.size());

    // An hour, a day or a week, whichever keeps the charts readable; for
    // records over longer still (or a station whose clock was far off), as
    // many whole days as keep the buckets below the bound.
    const int64_t MOST = 168;
    const int64_t firstHour = n->hours.front().start, lastHour = n->hours.back().start;
    const int64_t firstLocal = zone.Local(n->first), lastLocal = zone.Local(n->last);
    n->bucketSeconds = 0;
    // For example, boards over 100 hours take hourly buckets. Over 30 days they take daily
    // buckets, since 30 < 168. Over 5 years they need more than 168 weeks, so neither fits.
    if ((lastHour - firstHour) / HOUR < MOST) {
        n->bucketSeconds = HOUR;
    } else {
        for (int64_t size : {DAY, WEEK}) {
            // Counts the buckets between the first and last board's local times, floored to the
            // candidate size.
            if ((LocalFloor(lastLocal, size) - LocalFloor(firstLocal, size)) / size < MOST) {
                n->bucketSeconds = size;
                break;
            }
        }
    }
    if (n->bucketSeconds == 0) {
        // Whole days per bucket, enough to keep under the bound. For example, a span of 2800 days
        // gives 2800 * 86400 / 167 / 86400 = 16, plus 1, which is 17 days, or about 165 buckets.
        n->bucketSeconds = ((lastLocal - firstLocal) / (MOST - 1) / DAY + 1) * DAY;
    }
    // The buckets and each hour's place among them.
    std::vector<size_t> hourBucket(n->hours.size());
    // Hourly buckets cover every local hour from the first to the last, including hours without
    // boards.
    if (n->bucketSeconds == HOUR) {
        size_t h = 0;
        for (int64_t t = firstHour; t <= lastHour;) {
            TimeBucket bucket;
            bucket.start = t;
            bucket.localStart = zone.Local(t);
            n->buckets.push_back(bucket);
            int64_t next = HourStart(zone, t + HOUR);
            // Makes sure `t` always advances, by at least an hour, so the loop ends.
            next = next > t ? next : t + HOUR;
            // Hours are in time order, so `h` moves forward only. Each hour starting before the
            // next bucket's start belongs to the current bucket.
            for (; h < n->hours.size() && n->hours[h].start < next; ++h) {
                hourBucket[h] = n->buckets.size() - 1;
            }
            t = next;
        }
    } else {
        // Longer buckets are laid out on the local clock from the floored first time. Each
        // bucket's instant comes back through FromLocal, and each hour's bucket is found by index
        // arithmetic.
        const int64_t from = LocalFloor(firstLocal, n->bucketSeconds);
        for (int64_t l = from; l <= LocalFloor(lastLocal, n->bucketSeconds); l += n->bucketSeconds) {
            TimeBucket bucket;
            bucket.localStart = l;
            bucket.start = zone.FromLocal(l);
            n->buckets.push_back(bucket);
        }
        for (size_t h = 0; h < n->hours.size(); ++h) {
            hourBucket[h] = static_cast<size_t>(
                (LocalFloor(zone.Local(n->hours[h].start), n->bucketSeconds) - from) / n->bucketSeconds);
        }
    }
    // Each hour's tally goes into its bucket. `activeHours` counts the hours with boards, not
    // every hour the bucket spans.
    for (size_t h = 0; h < n->hours.size(); ++h) {
        TimeBucket& bucket = n->buckets[hourBucket[h]];
        const Tally& t = n->hours[h].tally;
        bucket.boards += t.boards;
        bucket.firstPassCounted += t.firstPassCounted;
        bucket.firstPassed += t.firstPassed;
        ++bucket.activeHours;
    }
}

// The bucket of the charts over time that an instant falls in.
size_t BucketOf(const ReportNumbers& n, int64_t utc) {
    // `n.buckets` must not be empty. For hourly buckets, this finds the last bucket starting at or
    // before the instant's hour, or bucket 0 if the instant is before them all.
    if (n.bucketSeconds == HOUR) {
        int64_t start = HourStart(n.clock.zone, utc);
        auto at = std::upper_bound(n.buckets.begin(), n.buckets.end(), start,
                                   [](int64_t t, const TimeBucket& b) { return t < b.start; });
        return at == n.buckets.begin() ? 0 : static_cast<size_t>(at - n.buckets.begin()) - 1;
    }
    // For longer buckets, the index is computed from local time and clamped into the range of
    // buckets.
    int64_t local = LocalFloor(n.clock.zone.Local(utc), n.bucketSeconds);
    int64_t at = (local - n.buckets.front().localStart) / n.bucketSeconds;
    return static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(at, static_cast<int64_t>(n.buckets.size()) - 1)));
}

// Each shift as worked, and each shift over all days; a board goes to the
// shift in which its first try began.
void CountShifts(ReportNumbers* n) {
    // `shifts` are ascending. With shifts 06:00, 14:00 and 22:00, a board at local 15:00 (54000 s)
    // gets index 2 from upper_bound, minus 1, which is the 14:00 shift. A board at 23:00 gets
    // shift 2. A board at 03:00 gets shift 2 of the day before.
    const std::vector<int32_t>& shifts = n->clock.shifts;
    if (shifts.empty()) {
        return;
    }
    n->shiftTotals.resize(shifts.size());
    for (size_t i = 0; i < shifts.size(); ++i) {
        n->shiftTotals[i].day = -1;
        n->shiftTotals[i].shift = i;
    }
    // Keyed by (day, shift), so iterating the map gives shiftRows in time order.
    std::map<std::pair<int64_t, size_t>, Tally> worked;
    for (const Board& board : n->boards) {
        int64_t local = n->clock.zone.Local(board.First().start);
        int64_t day = Floor(local, DAY) / DAY;
        int32_t second = static_cast<int32_t>(local - day * DAY);
        size_t shift = shifts.size() - 1;
        if (second < shifts.front()) {
            --day;  // before the day's first shift: the last shift of the day before
        } else {
            shift = static_cast<size_t>(std::upper_bound(shifts.begin(), shifts.end(), second) - shifts.begin()) - 1;
        }
        worked[{day, shift}].Add(board);
        n->shiftTotals[shift].tally.Add(board);
    }
    for (const auto& w : worked) {
        n->shiftRows.push_back(ShiftRow{w.first.first, w.first.second, w.second});
    }
}

// Captureless lambdas convert to the plain function pointers the table holds.
void CountYieldsBy(ReportNumbers* n) {
    // What a board is counted under: its last try's word for it.
    const struct {
        const char* what;
        std::string (*key)(const Board&);
        bool always;
    } keys[] = {
        {"station", [](const Board& b) { return b.Last().station; }, true},
        {"adapter", [](const Board& b) { return b.Last().adapterSerial; }, true},
        {"unit", [](const Board& b) { return BoardUnit(b); }, false},
        {"lot", [](const Board& b) { return b.Last().lot; }, false},
        {"operator", [](const Board& b) { return b.Last().operatorName; }, false},
        {"software", [](const Board& b) { return b.Last().software; }, false},
    };
    for (const auto& k : keys) {
        std::map<std::string, Tally> tallies;
        bool named = false;
        for (const Board& board : n->boards) {
            std::string key = k.key(board);
            named = named || !key.empty();
            tallies[key].Add(board);
        }
        // Keys marked `always` get their rows even when no board names anything. Otherwise the
        // list is skipped unless some board names a value. Boards naming nothing are tallied under
        // the empty text.
        if (!named && !k.always) {
            continue;
        }
        YieldBy by;
        by.what = k.what;
        by.rows.assign(tallies.begin(), tallies.end());
        // Most boards first. The sort is stable, so ties stay in key text order.
        std::stable_sort(by.rows.begin(), by.rows.end(),
                         [](const std::pair<std::string, Tally>& a, const std::pair<std::string, Tally>& b) {
                             return a.second.boards > b.second.boards;
                         });
        n->yieldsBy.push_back(std::move(by));
    }
}

// Boards come in first-try time order, so each station's runs are in time. A station that goes
// back to earlier images starts a new run rather than extending the old one.
void CountImages(ReportNumbers* n) {
    std::map<std::string, std::vector<ImageRun>> runs;
    for (const Board& board : n->boards) {
        const ReportTry& r = board.Last();
        std::vector<ImageRun>& station = runs[r.station];
        if (station.empty() || station.back().part1 != r.part1Sha256 || station.back().part2 != r.part2Sha256) {
            ImageRun run;
            run.station = r.station;
            run.part1 = r.part1Sha256;
            run.part2 = r.part2Sha256;
            run.from = board.First().start;
            station.push_back(run);
        }
        // Each board extends its run's end and count, including the board that opened the run.
        station.back().to = board.First().start;
        ++station.back().boards;
    }
    // The map orders the runs by station name, and within a station they stay in time order.
    for (auto& station : runs) {
        n->images.insert(n->images.end(), station.second.begin(), station.second.end());
    }
}

// Counts failed tries, not boards, so a board failing three times counts three times. It must run
// after CountOverTime, because BucketOf reads the buckets.
void CountFailures(ReportNumbers* n) {
    std::map<std::string, long> reasons, steps, slots;
    std::map<std::pair<std::string, std::string>, size_t> patternAt;
    for (const Board& board : n->boards) {
        for (const ReportTry* t : board.tries) {
            if (ResultOf(*t) != TryResult::FAILED) {
                continue;
            }
            ++n->failedTries;
            std::string text = FailureText(*t);
            ++reasons[text];
            const ReportStep* step = FailingStep(*t);
            std::string tool = step != nullptr ? step->tool : "(none)";
            ++steps[tool];
            ++slots[t->station + " " + t->port];
            // With no failing step, the whole failure text is used. Otherwise the step's reason is
            // used, or its outcome when the reason is empty, without the tool prefix that
            // FailureText adds.
            std::string reason = step == nullptr ? text : step->reason.empty() ? step->outcome : step->reason;
            auto key = std::make_pair(tool, PatternOf(reason));
            auto found = patternAt.find(key);
            if (found == patternAt.end()) {
                // The map holds each pattern's index in `n->patterns`. These indices are valid
                // until the final sort, which comes after every insertion.
                found = patternAt.emplace(key, n->patterns.size()).first;
                Pattern p;
                p.step = tool;
                p.text = key.second;
                p.example = reason;
                p.overTime.assign(n->buckets.size(), 0);
                n->patterns.push_back(p);
            }
            Pattern& p = n->patterns[found->second];
            ++p.tries;
            // `overTime` is empty when there are no buckets, which keeps BucketOf from being
            // called then.
            if (!p.overTime.empty()) {
                ++p.overTime[BucketOf(*n, t->start)];
            }
        }
    }
    n->reasons = SortedCounts(reasons);
    n->failuresByStep = SortedCounts(steps);
    n->failuresBySlot = SortedCounts(slots);
    std::stable_sort(n->patterns.begin(), n->patterns.end(),
                     [](const Pattern& a, const Pattern& b) { return a.tries > b.tries; });
}

// Rows and columns come from each board's first try. The lower_bound searches use the same
// orderings as the sets, so every board finds its own cell.
void CountSlots(ReportNumbers* n) {
    std::set<std::string> stations;
    std::set<std::string, bool (*)(const std::string&, const std::string&)> ports(PortBefore);
    for (const Board& board : n->boards) {
        stations.insert(board.First().station);
        ports.insert(board.First().port);
    }
    n->stations.assign(stations.begin(), stations.end());
    n->ports.assign(ports.begin(), ports.end());
    n->grid.assign(n->stations.size(), std::vector<SlotCell>(n->ports.size()));
    for (const Board& board : n->boards) {
        size_t row =
            std::lower_bound(n->stations.begin(), n->stations.end(), board.First().station) - n->stations.begin();
        size_t column =
            std::lower_bound(n->ports.begin(), n->ports.end(), board.First().port, PortBefore) - n->ports.begin();
        n->grid[row][column].Add(board);
    }
}

// The least, the quartiles, the median and the most of `sorted` into the
// like-named members of *spread.
template <typename Spread>
void SetSpread(const std::vector<double>& sorted, Spread* spread) {
    // `sorted` must be non-empty and ascending.
    spread->minimum = sorted.front();
    spread->maximum = sorted.back();
    spread->lowerQuartile = Quantile(sorted, 0.25);
    spread->median = Quantile(sorted, 0.5);
    spread->upperQuartile = Quantile(sorted, 0.75);
}

// `values` into `bins` equal bins from `minimum` to `top` (one bin when
// they are all one value); the number above `top`, which no bin holds.
long FillHistogram(const std::vector<double>& values, double minimum, double top, int bins,
                   std::vector<long>* histogram, double* binSeconds) {
    *binSeconds = (top - minimum) / bins;
    // When `top` equals `minimum`, the bin width is zero and everything goes into a single bin.
    histogram->assign(*binSeconds > 0 ? static_cast<size_t>(bins) : 1, 0);
    long above = 0;
    for (double t : values) {
        if (t > top) {
            ++above;
            continue;
        }
        // For example, with minimum 10, top 34 and 24 bins, each bin is 1 s wide. A value of 34
        // computes bin 24 and is clamped into bin 23, while 35 counts as above.
        size_t bin = *binSeconds > 0 ? static_cast<size_t>((t - minimum) / *binSeconds) : 0;
        ++(*histogram)[std::min(bin, histogram->size() - 1)];
    }
    return above;
}

// A board's time is the sum over all its tries. Boards whose last try found no port or was
// interrupted are not timed.
void CountTimes(ReportNumbers* n) {
    std::vector<double> times;
    for (const Board& board : n->boards) {
        TryResult last = ResultOf(board.Last());
        if (last == TryResult::PASSED || last == TryResult::FAILED) {
            times.push_back(board.Seconds());
        }
    }
    n->timed = static_cast<long>(times.size());
    if (times.empty()) {
        return;
    }
    std::sort(times.begin(), times.end());
    // ReportNumbers has members named as SetSpread expects, so it takes the spread directly.
    SetSpread(times, n);
    double sum = 0;
    for (double t : times) {
        sum += t;
    }
    n->mean = sum / static_cast<double>(times.size());
    const int bins = 24;
    // The slow outliers would squeeze every other board into a bin or two.
    n->histogramTop = std::min(n->maximum, n->upperQuartile + 3 * (n->upperQuartile - n->lowerQuartile));
    n->slower = FillHistogram(times, n->minimum, n->histogramTop, bins, &n->histogram, &n->binSeconds);
    // Runs after SetSpread, since TimeOutlier reads the quartiles and median just set.
    for (size_t i = 0; i < n->boards.size(); ++i) {
        TryResult last = ResultOf(n->boards[i].Last());
        if ((last == TryResult::PASSED || last == TryResult::FAILED) && TimeOutlier(n->boards[i].Seconds(), *n)) {
            n->outliers.push_back(i);
        }
    }
    std::stable_sort(n->outliers.begin(), n->outliers.end(),
                     [&](size_t a, size_t b) { return n->boards[a].Seconds() > n->boards[b].Seconds(); });
}

// The store keeps every step time in one flat list. Each try owns the range from `stepTimesAt` for
// `stepTimesCount` entries, and each entry's `tool` indexes StepTools.
void CountStepTimes(ReportNumbers* n) {
    const TryStore& store = n->tries->store;
    const std::vector<StepTime>& times = store.StepTimes();
    // [tool][passed] over the report's tries.
    std::vector<std::array<std::vector<double>, 2>> gathered(store.StepTools().size());
    for (const Board& board : n->boards) {
        for (const ReportTry* t : board.tries) {
            for (size_t i = t->stepTimesAt; i < t->stepTimesAt + t->stepTimesCount; ++i) {
                gathered[times[i].tool][times[i].passed ? 1 : 0].push_back(times[i].seconds);
            }
        }
    }
    const int bins = 12;
    for (size_t tool = 0; tool < gathered.size(); ++tool) {
        // Passes before failures for each tool, which gives the order promised for `stepTimes`.
        for (int passed = 1; passed >= 0; --passed) {
            std::vector<double>& seconds = gathered[tool][static_cast<size_t>(passed)];
            if (seconds.empty()) {
                continue;
            }
            std::sort(seconds.begin(), seconds.end());
            StepTimes s;
            s.step = store.StepTools()[tool];
            s.passed = passed == 1;
            s.tries = static_cast<long>(seconds.size());
            SetSpread(seconds, &s);
            // The top is the maximum, so no value lies above it and the returned count is not
            // needed.
            FillHistogram(seconds, s.minimum, s.maximum, bins, &s.histogram, &s.binSeconds);
            n->stepTimes.push_back(std::move(s));
        }
    }
}

void CountRetriesAndRepeats(ReportNumbers* n) {
    std::map<std::string, long> passes;
    for (const Board& board : n->boards) {
        if (board.tries.size() > 1) {
            ++n->retriedBoards;
            n->retryTries += static_cast<long>(board.tries.size() - 1);
        }
        // Any board that did not pass at a first try of number 1 counts here if its last try
        // passed, including a board that began at try 2.
        if (!board.FirstPassed() && ResultOf(board.Last()) == TryResult::PASSED) {
            ++n->passedOnRetry;
        }
        bool repeated = false;
        for (const ReportTry* t : board.tries) {
            repeated = repeated || t->repeated;
            // Uses each try's own `passed` flag, so a serial that passed twice within one board
            // counts twice.
            if (t->passed && !t->adapterSerial.empty()) {
                ++passes[t->adapterSerial];
            }
        }
        n->repeatedBoards += repeated ? 1 : 0;
    }
    for (const auto& entry : passes) {
        if (entry.second > 1) {
            n->serialsPassedAgain.push_back(Count{entry.first, entry.second});
        }
    }
    std::stable_sort(n->serialsPassedAgain.begin(), n->serialsPassedAgain.end(),
                     [](const Count& a, const Count& b) { return a.count > b.count; });
}
}  // namespace

const char* ResultText(TryResult result) {
    switch (result) {
        case TryResult::PASSED: return "passed";
        case TryResult::FAILED: return "failed";
        case TryResult::NO_PORT: return "no port";
        case TryResult::INTERRUPTED: return "interrupted";
    }
    // Reached only for a value outside the four named results, which then reads as failed.
    return "failed";
}

std::string FailureText(const ReportTry& t) {
    const ReportStep* step = FailingStep(t);
    if (step == nullptr) {
        // A passed try with no failing step has no failure text.
        return t.passed ? "" : "failed, no failing step recorded";
    }
    return step->tool + ": " + (step->reason.empty() ? step->outcome : step->reason);
}

// Counts one board by its first try, for first-pass yield, and by its last try, for final result.
void Tally::Add(const Board& board) {
    ++boards;
    firstPassCounted += board.FirstPassCounted() ? 1 : 0;
    firstPassed += board.FirstPassed() ? 1 : 0;
    TryResult last = ResultOf(board.Last());
    passed += last == TryResult::PASSED ? 1 : 0;
    failed += last == TryResult::FAILED ? 1 : 0;
}

// For example, "1.2.3" gives "N.N": "1.2" is one number, the second dot has no digit after it yet,
// and "3" is another number. A dot followed by no digit stays as text, so "v2." gives "vN.".
std::string PatternOf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                ++i;
            }
            if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') {
                for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                }
            }
            out += 'N';
            continue;
        }
        out += text[i++];
    }
    return out;
}

bool ParseShifts(const std::string& text, std::vector<int32_t>* shifts) {
    shifts->clear();
    size_t at = 0;
    // Continuing while `at` equals the size lets the empty item after a trailing comma be read and
    // rejected. An empty `text` is rejected the same way.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int h = -1, m = -1;
        char tail = 0;
        // Only exactly five characters of the form HH:MM pass. The trailing %c would make sscanf
        // return 3 if anything followed the minutes.
        if (item.size() != 5 || std::sscanf(item.c_str(), "%2d:%2d%c", &h, &m, &tail) != 2 || h < 0 || h > 23 ||
            m < 0 || m > 59) {
            return false;
        }
        shifts->push_back(h * 3600 + m * 60);
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    std::sort(shifts->begin(), shifts->end());
    // Duplicates are adjacent after sorting, so "06:00,06:00" is rejected. "14:00,06:00" gives
    // {21600, 50400}.
    return std::adjacent_find(shifts->begin(), shifts->end()) == shifts->end();
}

std::string ShiftName(const std::vector<int32_t>& shifts, size_t shift) {
    auto clock = [](int32_t s) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d", s / 3600, s / 60 % 60);
        return std::string(text);
    };
    // The last shift wraps to the first, so with shifts 06:00, 14:00 and 22:00, shift 2 reads
    // "22:00-06:00". A single shift reads "06:00-06:00".
    return clock(shifts[shift]) + "-" + clock(shifts[(shift + 1) % shifts.size()]);
}

std::string BoardUnit(const Board& board) {
    // Counts down from the last try. `i-- > 0` tests i before decrementing it, so the body sees
    // size-1 down to 0.
    for (size_t i = board.tries.size(); i-- > 0;) {
        if (!board.tries.first[i]->unit.empty()) {
            return board.tries.first[i]->unit;
        }
    }
    return "";
}

bool Board::FirstPassCounted() const {
    TryResult first = ResultOf(First());
    return first == TryResult::PASSED || first == TryResult::FAILED;
}

bool Board::FirstPassed() const {
    // Uses the `passed` flag, and only for a board whose first try is try 1.
    return First().tryNumber == 1 && First().passed;
}

double Board::Seconds() const {
    double sum = 0;
    for (const ReportTry* t : tries) {
        sum += t->seconds;
    }
    return sum;
}

bool TimeOutlier(double seconds, const ReportNumbers& n) {
    // For example, with Q1 = 50, Q3 = 60 and median 55, the spread is 30. A board is slow above 90
    // (which is also above 68.75) and fast below 20. If all times are 100, the spread is 0 and a
    // board is slow only above 125.
    double spread = 3 * (n.upperQuartile - n.lowerQuartile);
    return (seconds > n.upperQuartile + spread && seconds > 1.25 * n.median) ||
           (seconds < n.lowerQuartile - spread && seconds < 0.75 * n.median);
}

// Shared so that ReportNumbers can keep the store and the order alive. Its boards point into both.
ReportCounter::ReportCounter() : tries_(std::make_shared<CountedTries>()) {}

void ReportCounter::Add(const ReportRecord& record) {
    tries_->store.Add(record, record.source, 0);
}

void ReportCounter::Add(const ReportRecord& record, const std::string& sourceName, int sourceLine) {
    tries_->store.Add(record, sourceName, sourceLine);
}

ReportNumbers CountReport(const std::vector<ReportRecord>& records, const ReportFilter& filter,
                          const ReportClock& clock) {
    ReportCounter counter;
    for (const ReportRecord& r : records) {
        counter.Add(r);
    }
    return counter.Count(filter, clock);
}

ReportNumbers ReportCounter::Count(const ReportFilter& filter, const ReportClock& clock) {
    ReportNumbers n;
    n.tries = tries_;
    n.clock = clock;
    const std::deque<ReportTry>& tries = tries_->store.Tries();
    n.recordsRead = static_cast<long>(tries.size());
    // Each station's and port's text ranked once, so that sorting compares
    // numbers.
    std::unordered_map<const std::string*, uint32_t> rank;
    for (const ReportTry& r : tries) {
        rank.emplace(&r.station, 0);
        rank.emplace(&r.port, 0);
    }
    std::vector<const std::string*> names;
    names.reserve(rank.size());
    for (const auto& entry : rank) {
        names.push_back(entry.first);
    }
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (size_t i = 0; i < names.size(); ++i) {
        rank[names[i]] = static_cast<uint32_t>(i);
    }
    std::vector<TryKey> keys;
    keys.reserve(tries.size());
    for (const ReportTry& r : tries) {
        // The station filter applies to tries before grouping. The time filter applies to whole
        // boards after grouping.
        if (filter.stations.empty() ||
            std::find(filter.stations.begin(), filter.stations.end(), r.station) != filter.stations.end()) {
            keys.push_back(TryKey{rank[&r.station], rank[&r.port], r.round, r.start, r.tryNumber, &r});
        }
    }
    // The stable sort makes duplicates adjacent with the one read first at the front, and unique
    // keeps that one.
    std::stable_sort(keys.begin(), keys.end());
    size_t before = keys.size();
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    n.duplicates = static_cast<long>(before - keys.size());
    std::vector<const ReportTry*>& order = tries_->order;
    order.clear();
    order.reserve(keys.size());
    for (const TryKey& k : keys) {
        order.push_back(k.t);
    }
    // GroupBoards returns boards in first-try time order, and filtering keeps that order. So
    // n.boards is in time, which `first`, `last` and `failedBoards` rely on.
    for (Board& board : GroupBoards(keys, order)) {
        if (Selected(board, filter)) {
            n.boards.push_back(std::move(board));
        }
    }
    for (size_t i = 0; i < n.boards.size(); ++i) {
        const Board& board = n.boards[i];
        n.records += static_cast<long>(board.tries.size());
        switch (ResultOf(board.Last())) {
            case TryResult::PASSED: ++n.passed; break;
            case TryResult::FAILED:
                ++n.failed;
                n.failedBoards.push_back(i);
                break;
            case TryResult::NO_PORT: ++n.noPort; break;
            case TryResult::INTERRUPTED: ++n.interrupted; break;
        }
        n.firstPassCounted += board.FirstPassCounted() ? 1 : 0;
        n.firstPassed += board.FirstPassed() ? 1 : 0;
    }
    // CountOverTime needs a board. The counts after it cope with none, and CountFailures must
    // follow it so that the buckets exist.
    if (!n.boards.empty()) {
        n.first = n.boards.front().First().start;
        n.last = n.boards.back().First().start;
        CountOverTime(&n);
    }
    CountFailures(&n);
    CountShifts(&n);
    CountYieldsBy(&n);
    CountImages(&n);
    CountSlots(&n);
    CountTimes(&n);
    CountStepTimes(&n);
    CountRetriesAndRepeats(&n);
    return n;
}

std::vector<const ReportTry*> UnitTries(const ReportNumbers& n, const std::string& unit) {
    std::vector<const ReportTry*> tries;
    for (const Board& board : n.boards) {
        // An empty `unit` gathers the boards whose tries name none.
        if (BoardUnit(board) == unit) {
            tries.insert(tries.end(), board.tries.begin(), board.tries.end());
        }
    }
    std::stable_sort(tries.begin(), tries.end(),
                     [](const ReportTry* a, const ReportTry* b) { return a->start < b->start; });
    return tries;
}

std::string Percent(long part, long whole) {
    // For example, Percent(952, 1000) is "95.2%" and Percent(0, 0) is "-".
    if (whole <= 0) {
        return "-";
    }
    double percent = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    char text[32];
    // One decimal, but never a rounded 100.0% with a failure in it, nor 0.0%
    // with a pass.
    if ((part < whole && percent >= 99.95) || (part > 0 && percent < 0.05)) {
        std::snprintf(text, sizeof text, "%.2f%%", percent);
        if (part < whole && std::string(text) == "100.00%") {
            return ">99.99%";
        }
        if (part > 0 && std::string(text) == "0.00%") {
            return "<0.01%";
        }
        return text;
    }
    std::snprintf(text, sizeof text, "%.1f%%", percent);
    return text;
}
