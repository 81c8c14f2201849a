// audio --list | --open N: the sound cards as the settings' choice lists show them, and a test
// stream on one of them.
//   kestrava-tool audio --list [--rate HZ] [--verbose]
//   kestrava-tool audio --open N [--seconds S] [--rate HZ] [--fake [FILE]] [--verbose]
// --fake puts the fake sound card (silence, or the float32 composite signal of FILE) in place of
// the audio library. --verbose prints the log on standard output.
#include "tool/Commands.h"

#include "audio/InputRateMeter.h"
#include "audio/soundcard/CompositeFileSignal.h"
#include "audio/soundcard/FakeSoundcardBackend.h"
#include "audio/soundcard/PortAudioBackend.h"
#include "audio/soundcard/PortaudioWrapper.h"
#include "audio/soundcard/SoundcardInputStream.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "logging/StdoutLogSink.h"
#include "platform/SteadyClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace kestrava::tool {


using kestrava::audio::soundcard::AudioBackend;
using kestrava::audio::soundcard::CompositeFileSignal;
using kestrava::audio::soundcard::CompositeSignal;
using kestrava::audio::soundcard::FakeSoundcardBackend;
using kestrava::audio::soundcard::PortAudioBackend;
using kestrava::audio::soundcard::PortaudioWrapper;
using kestrava::audio::soundcard::SoundcardInputStream;
using kestrava::platform::realSteadyClock;

using kestrava::audio::InputRateMeter;
using kestrava::audio::SoundcardInputStage;

namespace {

// Parsed command line; any option not given keeps these defaults: device -1, two seconds, 192000
// Hz, the audio library backend and no log on standard output.
struct Options {
    bool list = false;
    bool open = false;
    int device = -1;
    double seconds = 2.0;
    int rate = 192000;
    bool fake = false;
    std::string fakeFile;
    bool verbose = false;
};

int usage(std::FILE* out = stderr) {
    std::fprintf(out,
                 "usage: kestrava-tool audio --list [--rate HZ] [--verbose]\n"
                 "       kestrava-tool audio --open N [--seconds S] [--rate HZ] [--fake [FILE]] [--verbose]\n"
                 "  --list       the input and output devices\n"
                 "  --open N     a test stream on device N (-1..1000000) for S seconds (0..3600, default 2)\n"
                 "  --rate HZ    192000 (default) or 176400\n"
                 "  --fake       the fake sound card: silence, or FILE (float32 little-endian composite\n"
                 "               samples, a regular file of at most 256 MiB) in a loop\n"
                 "  --verbose    the log on standard output\n");
    // Exit status 0 when help was asked for on standard output, 2 for a usage error printed to
    // standard error.
    return out == stdout ? 0 : 2;
}

bool parseInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Accepts only a whole decimal number with nothing after it, from -1 to 1000000; --rate goes
    // through the same check before parseOptions narrows it to the two allowed rates.
    if (end == text || *end != '\0' || v < -1 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // A value option is recognised only when another argument follows; "--open" as the last
        // argument falls through to the unknown-option branch and fails.
        const bool hasValue = i + 1 < argc;
        if (a == "--list") {
            o.list = true;
        } else if (a == "--open" && hasValue) {
            o.open = true;
            if (!parseInt(argv[++i], o.device)) return false;
        } else if (a == "--seconds" && hasValue) {
            char* end = nullptr;
            o.seconds = std::strtod(argv[++i], &end);
            // The seconds must be the whole argument and lie within 0..3600; the negated test also
            // rejects NaN, since any comparison with NaN is false.
            if (*end != '\0' || !(o.seconds >= 0.0 && o.seconds <= 3600.0)) return false;
        } else if (a == "--rate" && hasValue) {
            if (!parseInt(argv[++i], o.rate) || (o.rate != 192000 && o.rate != 176400)) return false;
        } else if (a == "--fake") {
            o.fake = true;
            // The next argument is taken as FILE unless it starts with "--": "--fake sig.raw
            // --list" reads sig.raw, while "--fake --list" leaves FILE empty and the fake card
            // plays silence.
            if (hasValue && std::strncmp(argv[i + 1], "--", 2) != 0) o.fakeFile = argv[++i];
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            return false;
        }
    }
    // Exactly one of --list and --open must be given; both or neither is a usage error. The other
    // options are accepted with either mode.
    return o.list != o.open;
}

// Counts what reaches the input stage.
class CountingStage final : public SoundcardInputStage {
public:
    // The peak is read, raised to the largest absolute sample of the block and stored back, so it
    // never falls during a run; frames adds each block's count.
    void feedInput(float* samples, std::uint32_t count) override {
        float peak = peakLevel.load(std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < count; ++i) peak = std::fmax(peak, std::fabs(samples[i]));
        peakLevel.store(peak, std::memory_order_relaxed);
        frames.fetch_add(count, std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t> frames{0};
    std::atomic<float> peakLevel{0.0f};
};

void printList(PortaudioWrapper& wrapper, kestrava::logging::Logger& logger, std::int32_t sampleRate, const char* title,
               int direction) {
    std::printf("%s:\n", title);
    // listDevices is given the run's sample rate, so the listing reflects that rate;
    // runAudioCommand passes direction 1 for inputs and 0 for outputs.
    const auto entries = wrapper.listDevices(logger, sampleRate, direction);
    if (entries.empty()) std::printf("  (none)\n");
    for (const auto& e : entries) std::printf("  %d: %s\n", e.deviceIndex, e.displayName.c_str());
}

}  // namespace

int runAudioCommand(int argc, char** argv) {
    if (wantsHelp(argc, argv)) return usage(stdout);
    Options o;
    if (!parseOptions(argc, argv, o)) return usage();

    kestrava::logging::InstanceLog instanceLog;
    const kestrava::logging::EngineSettings engine;
    const kestrava::logging::InstanceValues values(o.rate, o.rate == 192000 ? 2040 : 1911);
    // The sink is added before the logger is enabled; without --verbose the logger runs with no
    // sink added here.
    if (o.verbose) instanceLog.logger.addSink(std::make_shared<kestrava::logging::StdoutLogSink>());
    instanceLog.logger.enable();

    std::unique_ptr<AudioBackend> backend;
    if (o.fake) {
        // With no FILE the signal stays default-constructed, which the fake card plays as silence.
        CompositeSignal signal;
        if (!o.fakeFile.empty()) {
            auto file = std::make_shared<CompositeFileSignal>(o.fakeFile);
            // An empty file signal means the file could not be used; its error text is printed and
            // the command exits with 1 before any backend exists.
            if (file->empty()) {
                std::fprintf(stderr, "kestrava-tool audio: %s\n", file->error().c_str());
                return 1;
            }
            // The lambda holds the shared pointer, so the file stays alive for as long as any copy
            // of the signal does.
            signal = [file](float* block, std::uint32_t count) { (*file)(block, count); };
        }
        backend = std::make_unique<FakeSoundcardBackend>(&instanceLog.logger, values.sampleRate, std::move(signal));
    } else {
        backend = std::make_unique<PortAudioBackend>();
    }
    PortaudioWrapper wrapper(std::move(backend));
    // The wrapper owns the backend from here on and is started before any device is listed or
    // opened.
    wrapper.start(&instanceLog, &engine);

    int status = 0;
    if (o.list) {
        printList(wrapper, instanceLog.logger, values.sampleRate, "Input devices", 1);
        printList(wrapper, instanceLog.logger, values.sampleRate, "Output devices", 0);
        std::printf("Default input device: %d\n", wrapper.findDefaultInputDevice(instanceLog.logger, values.sampleRate));
    } else {
        CountingStage stage;
        // The meter starts from the instance's input rate and the current steady-clock time; its
        // slow rate is printed at the end.
        InputRateMeter rate(static_cast<std::uint32_t>(values.inputSampleRate.load()),
                                  realSteadyClock().nowNs());
        {
            // The stream lives in its own scope, so it is destroyed before the counters are read;
            // the stage and the rate meter were declared first, so they outlive it.
            SoundcardInputStream stream(instanceLog, engine, values, wrapper, o.device, stage, rate);
            stream.start();
            std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
            stream.stop();
        }
        const std::uint64_t frames = stage.frames.load();
        std::printf("Device %d: %llu frames, peak %.6f, measured rate %.3f Hz\n", o.device,
                    static_cast<unsigned long long>(frames), static_cast<double>(stage.peakLevel.load()),
                    rate.slowRate());
        // A run that delivered no frames at all ends with exit status 1.
        if (frames == 0) status = 1;
    }
    // Reporting is stopped before the logger, in either mode.
    wrapper.stopReporting();
    instanceLog.logger.stop();
    return status;
}

}  // namespace kestrava::tool
