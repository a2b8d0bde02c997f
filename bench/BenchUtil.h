// Timing helpers of the benchmarks: interleaved medians, ratios against a goal, peak memory.
#pragma once
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

// NMPASAL_BENCH_ROUNDS, when set, instead of a section's own number of rounds (fewer under a
// profiler; one in the smoke runs of the tests).
inline int Rounds(int fallback)
{
    const int n = qEnvironmentVariableIntValue("NMPASAL_BENCH_ROUNDS");
    return n > 0 ? n : fallback;
}

// NMPASAL_BENCH_ROWS, when set, caps a benchmark's number of records (the smoke runs use a few
// hundred, so that a benchmark that stops working is caught in seconds).
inline int BenchRows(int fallback)
{
    const int n = qEnvironmentVariableIntValue("NMPASAL_BENCH_ROWS");
    return n > 0 ? std::min(n, fallback) : fallback;
}

// Wall time of one run, in microseconds.
inline double Micro(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Median wall time of several runs (NMPASAL_BENCH_ROUNDS, when set), in microseconds. Both sides of a ratio are
// measured interleaved in the same process so machine noise hits them alike.
inline std::pair<double, double> MedianPair(int runs, const std::function<void()>& a, const std::function<void()>& b)
{
    std::vector<double> ta, tb;
    runs = Rounds(runs);
    for (int i = 0; i < runs; ++i) {
        ta.push_back(Micro(a));
        tb.push_back(Micro(b));
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

inline void PrintRatio(const char* what, double ours, double base, double goal)
{
    const double r = ours / base;
    std::printf("%-62s %10.1f us vs %10.1f us  ratio %5.2f  (goal <= %.1f) %s\n", what, ours, base, r, goal,
                r <= goal ? "ok" : "OVER");
}

// One figure against a goal of its own, in microseconds: what the clerk waits, whatever a raw way costs.
inline void PrintGoal(const char* what, double ours, double goalUs)
{
    std::printf("%-62s %10.1f us                          (goal <= %.0f us) %s\n", what, ours, goalUs,
                ours <= goalUs ? "ok" : "OVER");
}

template <typename T> inline void Sink(const T& v) { asm volatile("" : : "r"(&v) : "memory"); }
