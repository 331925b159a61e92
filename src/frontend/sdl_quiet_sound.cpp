#include "frontend/sdl_quiet_sound.h"

#include <dlfcn.h>

#include <initializer_list>

namespace frontend {

namespace {

constexpr const char* ALSA_LIBRARY = "libasound.so.2";
constexpr const char* JACK_LIBRARY = "libjack.so.0";

// alsa/error.h's snd_lib_error_handler_t.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);
// jack/jack.h's error and info functions.
using JackMessage = void (*)(const char* message);
using SetJackMessage = void (*)(JackMessage);

extern "C" void sayNothingForAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void sayNothingForJack(const char*) {}

// The library SDL will load, loaded first (the same copy then serves SDL), and one of its
// functions; nullptr when the library is not installed.
void* libraryFunction(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

}  // namespace

void quietenSoundLibraries() {
    if (auto set = reinterpret_cast<SetAlsaErrorHandler>(
            libraryFunction(ALSA_LIBRARY, "snd_lib_error_set_handler"))) {
        set(sayNothingForAlsa);
    }
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto set = reinterpret_cast<SetJackMessage>(libraryFunction(JACK_LIBRARY, name))) {
            set(sayNothingForJack);
        }
    }
}

}  // namespace frontend
