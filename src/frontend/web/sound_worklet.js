// SPDX-License-Identifier: MIT
// The part's sound: plays the music frames that the worker renders ahead of the emulated clock,
// in order from the first, at the audio context's own clock, and counts the frames it renders:
// that count (sound_clock.js) is how the page knows when its sound is heard. It says at which
// context frame each stretch of music began; from that and the clock the worker knows which music
// frame is heard at any moment, and paces the machine by it. A frame that has not come in time is
// played as silence and the music goes on: this clock never waits. A pause or a seek restarts it:
// it drops what it holds, falls silent, and begins again with the first frames of the new stretch.
//
// Page -> worklet (node.port): {type: 'connect', port}, a fresh MessagePort to the worker for
// each run; {type: 'hold'} before the page suspends the output and {type: 'go'} once it renders
// steadily again: no stretch begins in between (an engine may drop what it renders as the output
// resumes). Worker -> worklet: {type: 'restart', epoch} (a new stretch of sound begins) and
// {type: 'samples', epoch, first, base, tempo, data} (Int16 stereo frames from frame `first` on;
// frames are counted as played, from music frame `base` on, each holding `tempo` frames of the
// music: the rate of play). Worklet -> worker and page: {type: 'started', epoch, startFrame,
// first, rate, base, tempo}: the stretch's frame `first` is played at context frame startFrame,
// and from there `rate` frames a context frame. Worklet -> page: {type: 'clock', frames} every
// few render quanta (the context frames rendered so far), {type: 'restarted', epoch}, and every
// second {type: 'underruns', frames}.
const SAMPLE_SCALE = 1 / 32768;
const REPORT_EVERY_FRAMES = sampleRate; // underruns: one report a second
const CLOCK_EVERY_QUANTA = 8; // a clock report each 8 render quanta (1024 frames, 21 ms at 48 kHz)
// Music frames played a context frame. The worker renders the music at the context's rate, so
// one; a tempo change would play it faster or slower here and say so in 'started'.
const PLAYBACK_RATE = 1;

class MazepartSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.source = null; // the worker's port for this run
    this.epoch = null; // the stretch played: null until the run's first samples say
    this.chunks = []; // {first, data}, in music order
    this.next = -1; // the music frame of the next output frame; -1 until the first chunk
    this.underrunFrames = 0; // frames played as silence since the music began
    this.reportedAt = 0; // context frame of the last underrun report
    this.quanta = 0; // render quanta since the last clock report
    this.going = true; // stretches may begin
    this.port.onmessage = (event) => {
      const type = event.data.type;
      if (type === 'connect') this.connect(event.data.port);
      if (type === 'hold' || type === 'go') this.going = type === 'go';
    };
  }

  connect(port) {
    if (this.source) this.source.close();
    this.source = port;
    this.epoch = null;
    this.restart();
    this.underrunFrames = 0;
    port.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'restart') {
        this.epoch = message.epoch;
        this.restart();
        this.port.postMessage({ type: 'restarted', epoch: message.epoch });
      } else if (message.type === 'samples') {
        if (this.epoch === null) this.epoch = message.epoch;
        if (message.epoch === this.epoch) this.chunks.push(message);
      }
    };
  }

  restart() {
    this.chunks = [];
    this.next = -1;
  }

  begin() {
    this.next = this.chunks[0].first;
    const started = {
      type: 'started', epoch: this.epoch, startFrame: currentFrame, first: this.next,
      rate: PLAYBACK_RATE, base: this.chunks[0].base, tempo: this.chunks[0].tempo,
    };
    this.source.postMessage(started);
    this.port.postMessage(started);
    this.reportedAt = currentFrame;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    if (++this.quanta >= CLOCK_EVERY_QUANTA) {
      this.quanta = 0;
      this.port.postMessage({ type: 'clock', frames: currentFrame + left.length });
    }
    if (this.next < 0) {
      if (this.chunks.length === 0 || !this.going) return true; // outputs start as silence
      this.begin();
    }
    for (let i = 0; i < left.length; ++i, ++this.next) {
      const chunks = this.chunks;
      while (chunks.length > 0 && chunks[0].first + chunks[0].data.length / 2 <= this.next) {
        chunks.shift();
      }
      if (chunks.length > 0 && chunks[0].first <= this.next) {
        const at = (this.next - chunks[0].first) * 2;
        left[i] = chunks[0].data[at] * SAMPLE_SCALE;
        right[i] = chunks[0].data[at + 1] * SAMPLE_SCALE;
      } else {
        ++this.underrunFrames;
      }
    }
    if (currentFrame - this.reportedAt >= REPORT_EVERY_FRAMES) {
      this.port.postMessage({ type: 'underruns', frames: this.underrunFrames });
      this.reportedAt = currentFrame;
    }
    return true;
  }
}

registerProcessor('mazepart-sound', MazepartSound);
