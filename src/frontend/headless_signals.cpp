#include "frontend/headless_signals.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iterator>

namespace frontend {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

constexpr auto DONE_POLL = std::chrono::milliseconds(1);
constexpr int INTERRUPT_EVERY = 20;  // polls between two signals to a thread that has not ended

std::atomic<int> requested{0};                     // the first stop signal received, 0 for none
pthread_t runThread;                               // the thread catchStopSignals was called on
struct sigaction before[std::size(STOP_SIGNALS)];  // the dispositions catchStopSignals found

void onStopSignal(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal);
    // A signal taken by a helper thread must still wake the run's thread from a blocked write.
    if (!pthread_equal(pthread_self(), runThread)) pthread_kill(runThread, signal);
}

}  // namespace

void catchStopSignals() {
    requested = 0;
    runThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], nullptr, &before[i]);
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (before[i].sa_handler != SIG_IGN) sigaction(STOP_SIGNALS[i], &action, nullptr);
    }
}

void releaseStopSignals() {
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) {
        sigaction(STOP_SIGNALS[i], &before[i], nullptr);
    }
    requested = 0;
}

bool stopRequested() {
    return requested.load(std::memory_order_relaxed) != 0;
}

int stopSignal() {
    return requested.load();
}

const char* stopSignalName() {
    switch (requested.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "";
    }
}

void blockStopSignalsHere() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : STOP_SIGNALS) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void interruptUntilDone(std::thread& thread, const std::atomic<bool>& done) {
    for (int wait = 0; !done; ++wait) {
        if (stopRequested() && wait % INTERRUPT_EVERY == 0) {
            pthread_kill(thread.native_handle(), stopSignal());
        }
        std::this_thread::sleep_for(DONE_POLL);
    }
    thread.join();
}

}  // namespace frontend
