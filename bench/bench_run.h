#pragma once

// How every benchmark program runs its benchmarks: with QUORVEL_BENCH_ONCE
// set (the test command sets it) each benchmark runs one short iteration and
// one repetition, to prove that it still measures; and a benchmark that
// reports an error makes the program end with status 1, after a line naming
// it and the error, so that a benchmark that cannot measure is noticed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

// Whether the benchmarks run once each, only to prove that they measure.
inline bool once()
{
    const char* v = std::getenv("QUORVEL_BENCH_ONCE");
    return v && *v && std::strcmp(v, "0") != 0;
}

// A fixed count of iterations or repetitions, or 1 when running once.
inline int times(int n)
{
    return once() ? 1 : n;
}

// A failure seen outside a benchmark's own checks (a message box that came
// up while it ran): the benchmark that was running when it was noted fails.
inline std::string& pendingFailure()
{
    static std::string what;
    return what;
}

// The chosen reporter, noting every run that reported an error.
template <class Base>
class Watching : public Base {
public:
    using Base::Base;
    std::vector<std::string> failures;

    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override
    {
        std::vector<benchmark::BenchmarkReporter::Run> copy = runs;
        for (auto& run : copy) {
            if (!run.error_occurred && !pendingFailure().empty()) {
                run.error_occurred = true;
                run.error_message = pendingFailure();
            }
            if (run.error_occurred)
                failures.push_back(run.benchmark_name() + ": " + run.error_message);
        }
        pendingFailure().clear();
        Base::ReportRuns(copy);
    }
};

// Runs the benchmarks that the command line selects; 0 when every one gave
// a figure, else 1 with the failures named on standard error.
inline int runBenchmarks(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    std::string minTime = "--benchmark_min_time=0";
    std::string repetitions = "--benchmark_repetitions=1";
    if (once()) {
        args.push_back(minTime.data());
        args.push_back(repetitions.data());
    }
    std::string format = "console";
    for (char* a : args)
        if (std::strncmp(a, "--benchmark_format=", 19) == 0)
            format = a + 19;
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    std::unique_ptr<benchmark::BenchmarkReporter> reporter;
    std::vector<std::string>* failures = nullptr;
    if (format == "json") {
        auto* r = new Watching<benchmark::JSONReporter>();
        failures = &r->failures;
        reporter.reset(r);
    } else {
        auto* r = new Watching<benchmark::ConsoleReporter>(
            ::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None);
        failures = &r->failures;
        reporter.reset(r);
    }
    const size_t ran = benchmark::RunSpecifiedBenchmarks(reporter.get());
    benchmark::Shutdown();
    std::fflush(stdout);
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark ran (filter \"%s\")\n", benchmark::GetBenchmarkFilter().c_str());
        return 1;
    }
    for (const std::string& f : *failures)
        std::fprintf(stderr, "benchmark failed: %s\n", f.c_str());
    return failures->empty() ? 0 : 1;
}

} // namespace bench
