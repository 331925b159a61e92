#include "frontend/audio_device.h"

#include <cmath>

#include "frontend/wav_writer.h"

namespace frontend {

namespace {

constexpr Uint16 DEVICE_BUFFER_FRAMES = 512;  // about 10.7 ms at 48 kHz
constexpr int CHANNELS = 2;
constexpr int BYTES_PER_FRAME = CHANNELS * sizeof(int16_t);
constexpr double RING_SECONDS = 2.0;         // kept behind the newest frame
constexpr double LEAD_SECONDS = 0.1;         // rendered ahead of the emulated clock
constexpr double TOLERANCE_SECONDS = 0.032;  // three buffers of jitter; more is a jump in time
constexpr double NUDGE_SECONDS = 0.001;      // an averaged offset above this is closed

uint64_t seconds(double s, uint32_t rate) {
    return static_cast<uint64_t>(std::llround(s * rate));
}

}  // namespace

AudioDevice::AudioDevice(host::Music& music, MusicClock clock)
    : music_(music),
      clock_(std::move(clock)),
      stream_(music, seconds(RING_SECONDS, music.sampleRate()),
              seconds(TOLERANCE_SECONDS, music.sampleRate()),
              seconds(NUDGE_SECONDS, music.sampleRate())),
      audioClock_(music.sampleRate()) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = std::string("no sound: ") + SDL_GetError();
        return;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(music.sampleRate());
    want.format = AUDIO_S16SYS;
    want.channels = CHANNELS;
    want.samples = DEVICE_BUFFER_FRAMES;
    want.callback = &AudioDevice::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if it must
    if (device_ == 0) {
        error_ = std::string("no sound: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // A buffer filled now is heard once the one playing has played out.
    latencyFrames_ = have.samples;
    SDL_PauseAudioDevice(device_, 0);
}

AudioDevice::~AudioDevice() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint64_t AudioDevice::musicFrame(const platform::Machine& machine) const {
    return framesForDuration(clock_(machine), music_.sampleRate());
}

uint64_t AudioDevice::playedFrame(uint64_t frame) const {
    if (rate_ == 1 || frame <= restartFrame_) return frame;
    return restartFrame_ +
           static_cast<uint64_t>(std::llround(static_cast<double>(frame - restartFrame_) / rate_));
}

void AudioDevice::follow(const platform::Machine& machine) {
    if (device_ == 0 || machine.clock() == platform::ClockMode::Virtual || silentAtRate_) return;
    const uint64_t frame = playedFrame(musicFrame(machine));
    stream_.produceUntil(frame + seconds(LEAD_SECONDS, music_.sampleRate()));
    // The moment this emulated time is due, not the wall clock of now: the machine may be up to
    // a slice ahead or catching up, and the sound keeps to the timeline.
    audioClock_.anchor(frame, machine.wallTimeOf(machine.now()));
}

void AudioDevice::hold() {
    if (device_ == 0) return;
    SDL_PauseAudioDevice(device_, 1);
    audioClock_.release();
}

void AudioDevice::restart(const platform::Machine& machine) {
    if (device_ == 0) return;
    restartFrame_ = musicFrame(machine);
    rate_ = machine.rate();
    stream_.restartAt(restartFrame_);
    silentAtRate_ = !music_.setTempo(rate_);
    if (silentAtRate_) {
        hold();
        return;
    }
    follow(machine);
    SDL_PauseAudioDevice(device_, 0);
}

void SDLCALL AudioDevice::fill(void* self, Uint8* stream, int bytes) {
    auto& device = *static_cast<AudioDevice*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    const size_t frames = static_cast<size_t>(bytes / BYTES_PER_FRAME);
    const std::optional<uint64_t> due =
        device.audioClock_.frameAt(Clock::now(), device.latencyFrames_);
    if (!due) {
        std::fill(out, out + CHANNELS * frames, int16_t{0});
        return;
    }
    device.stream_.play(out, frames, *due);
    const float gain = device.gain_;
    if (gain == 1) return;
    for (size_t i = 0; i < CHANNELS * frames; ++i) {
        out[i] = static_cast<int16_t>(std::lround(out[i] * gain));
    }
}

}  // namespace frontend
