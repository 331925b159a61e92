// SPDX-License-Identifier: MIT
// The sound: the AudioContext and its worklet (sound_worklet.js) that play the music the worker
// renders, and when that sound is heard (sound_clock.js), which paces the worker and picks the
// picture to show. The context is suspended while the part is paused or has ended.

import { SoundClock } from './sound_clock.js';
import { status } from './status.js';

// The output's latency as the context reports it, read once it renders steadily and again a
// little later (one engine says 0 at first); a figure outside these bounds is not believed, and
// the latency is taken to be ASSUMED_LATENCY_MS (WebKitGTK says 0 over PulseAudio, where the
// sound is heard about 75 ms after it is rendered).
const LATENCY_READS_MS = [0, 1000, 3000]; // after the output has settled
const MIN_LATENCY_MS = 5;
const MAX_LATENCY_MS = 500;
const ASSUMED_LATENCY_MS = 75;
const HEARD_ZERO_STEP_MS = 0.1; // the worker hears of changes to the clock this large
// After a pause the output has only to render steadily this long before the music goes on, and
// the music goes on after RESUME_LIMIT_MS whatever the output does.
const RESUME_SETTLE_MS = 100;
const RESUME_LIMIT_MS = 500;

// Now, as the page and its worker both count time (performance.timeOrigin + performance.now()).
function nowMs() {
  return performance.timeOrigin + performance.now();
}

export const sound = {
  worker: null, // told when the sound is heard
  context: null,
  node: null,
  ready: false, // the output renders steadily: runs may play with sound
  clock: null, // the render clock (SoundClock)
  latencyMs: ASSUMED_LATENCY_MS,
  heardZeroMs: null, // when context frame 0 is heard, as last told to the worker
  started: null, // the stretch of sound playing: {epoch, startFrame, first, rate}
  settledWaiter: null, // resolves open() once the output has settled
  held: false, // suspended by hold()
  resuming: false, // resumed after hold(): the worklet waits until the output has settled
  resumeTimer: null, // lets it go on at the latest after RESUME_LIMIT_MS
  gain: null, // the GainNode between the worklet and the output: the volume
  gainLevel: 1, // its level, kept for a context not open yet

  // Opens the output within the gesture; throws with a reason when the browser will not. The
  // promise resolves once the output renders steadily, and never settles while it does not (some
  // engines never answer resume() without an audio device): the caller keeps the time.
  open(sampleRate) {
    if (typeof AudioContext === 'undefined') throw new Error('this browser has no Web Audio');
    this.context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    if (!this.context.audioWorklet) {
      throw new Error('audio worklets need a secure page (https or localhost)');
    }
    this.clock = new SoundClock(this.context.sampleRate);
    this.context.onstatechange = () => { status.audio = this.context.state; };
    const resumed = this.context.resume();
    const settled = new Promise((resolve) => { this.settledWaiter = resolve; });
    return this.context.audioWorklet.addModule('sound_worklet.js').then(() => {
      this.node = new AudioWorkletNode(this.context, 'mazepart-sound',
        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      this.gain = new GainNode(this.context, { gain: this.gainLevel });
      this.node.connect(this.gain).connect(this.context.destination);
      this.node.port.onmessage = (event) => this.onWorkletMessage(event.data);
      return resumed;
    }).then(() => {
      if (this.context.state !== 'running') throw new Error('the browser kept the audio off');
      return settled;
    }).then(() => {
      this.ready = true;
      for (const afterMs of LATENCY_READS_MS) setTimeout(() => this.readLatency(), afterMs);
    });
  },

  onWorkletMessage(message) {
    switch (message.type) {
      case 'clock':
        status.renderedFrames = message.frames;
        this.clock.note(message.frames, nowMs());
        this.tellClock();
        if (this.settledWaiter && this.clock.settled(nowMs())) {
          this.settledWaiter();
          this.settledWaiter = null;
        }
        if (this.resuming && this.clock.settled(nowMs(), RESUME_SETTLE_MS)) this.go();
        break;
      case 'started':
        this.started = {
          epoch: message.epoch, startFrame: message.startFrame, first: message.first,
          rate: message.rate, base: message.base, tempo: message.tempo,
        };
        status.soundStretch = {
          epoch: message.epoch, playing: true, firstMs: (message.first / this.context.sampleRate) * 1000,
          startFrame: message.startFrame,
        };
        break;
      case 'restarted':
        // The stretch playing is dropped: nothing is heard until the next one begins.
        this.started = null;
        status.soundStretch = { epoch: message.epoch, playing: false, firstMs: null };
        break;
      case 'underruns':
        status.underrunFrames = message.frames;
        break;
    }
  },

  readLatency() {
    const context = this.context;
    if (!context || context.state !== 'running') return;
    const reportedMs = ((context.outputLatency || 0) + (context.baseLatency || 0)) * 1000;
    status.reportedLatencyMs = reportedMs;
    if (reportedMs >= MIN_LATENCY_MS && reportedMs <= MAX_LATENCY_MS) {
      this.latencyMs = reportedMs;
      this.tellClock();
    }
  },

  // The worker hears when context frame 0 is heard (null: not known), whenever that changes, or
  // `always`.
  tellClock(always = false) {
    const zeroMs = this.clock.zeroMs();
    const heardZeroMs = zeroMs === null ? null : zeroMs + this.latencyMs;
    const same = heardZeroMs === null || this.heardZeroMs === null
      ? heardZeroMs === this.heardZeroMs
      : Math.abs(heardZeroMs - this.heardZeroMs) < HEARD_ZERO_STEP_MS;
    if (same && !always) return;
    this.heardZeroMs = heardZeroMs;
    status.latencyMs = this.latencyMs;
    status.soundClock = { heardZeroMs, sampleRate: this.context.sampleRate };
    this.worker.postMessage({
      type: 'soundClock', heardZeroMs, sampleRate: this.context.sampleRate,
    });
  },

  // A port for the worker of one run; the worklet starts over with it.
  connectRun() {
    const channel = new MessageChannel();
    this.started = null;
    status.soundStretch = null;
    this.node.port.postMessage({ type: 'connect', port: channel.port1 }, [channel.port1]);
    this.tellClock(true);
    return channel.port2;
  },

  // Paused or ended: the output stops, and costs nothing. Its clock starts over when it plays.
  hold() {
    if (!this.ready || this.held) return;
    this.held = true;
    this.resuming = false;
    clearTimeout(this.resumeTimer);
    this.clock.reset();
    this.tellClock();
    this.node.port.postMessage({ type: 'hold' });
    this.context.suspend();
  },

  // A new stretch of sound is coming: the output plays again, and the stretch begins once it
  // renders steadily.
  play() {
    if (!this.ready || !this.held) return;
    this.held = false;
    this.resuming = true;
    this.context.resume();
    clearTimeout(this.resumeTimer);
    this.resumeTimer = setTimeout(() => this.go(), RESUME_LIMIT_MS);
  },

  // The worklet may begin the stretch of sound waiting.
  go() {
    if (!this.resuming) return;
    this.resuming = false;
    clearTimeout(this.resumeTimer);
    this.node.port.postMessage({ type: 'go' });
  },

  // The music time heard at `wallMs` (performance.timeOrigin + performance.now() terms) in the
  // stretch of sound `epoch`, or null without sound or before that stretch has begun.
  heardMusicMs(wallMs, epoch) {
    const started = this.started;
    if (!this.ready || !started || started.epoch !== epoch || this.heardZeroMs === null) {
      return null;
    }
    const rate = this.context.sampleRate;
    const heardFrame = ((wallMs - this.heardZeroMs) * rate) / 1000;
    const played = started.first + (heardFrame - started.startFrame) * started.rate;
    // Played at a rate, each frame played holds `tempo` frames of the music.
    return ((started.base + (played - started.base) * started.tempo) / rate) * 1000;
  },

  // The level of the sound heard, 0..1 (volume.js); the clock and the music are untouched.
  setGain(level) {
    this.gainLevel = level;
    if (this.gain) this.gain.gain.value = level;
  },
};
