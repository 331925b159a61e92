// The sound: the AudioContext and its worklet (sound_worklet.js) that play the music the worker
// renders, and where the output is, which paces the worker and picks the picture to show.

import { status } from './status.js';

const OUTPUT_TIME_EVERY_MS = 200; // how often the worker hears where the output is

export const sound = {
  worker: null, // told where the output is
  context: null,
  node: null,
  started: null, // the stretch of sound playing: {epoch, contextFrame} (its music frame 0)
  stamp: null, // the latest output timestamp {contextTime, wallMs}
  timer: null,

  // Opens the output within the gesture; throws with a reason when the browser will not.
  open(sampleRate) {
    if (typeof AudioContext === 'undefined') throw new Error('this browser has no Web Audio');
    this.context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    if (!this.context.audioWorklet) {
      throw new Error('audio worklets need a secure page (https or localhost)');
    }
    const resumed = this.context.resume();
    return this.context.audioWorklet.addModule('sound_worklet.js').then(() => {
      this.node = new AudioWorkletNode(this.context, 'mazepart-sound',
        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      this.node.connect(this.context.destination);
      this.node.port.onmessage = (event) => this.onWorkletMessage(event.data);
      this.timer = setInterval(() => this.tellOutputTime(), OUTPUT_TIME_EVERY_MS);
      return resumed;
    }).then(() => {
      if (this.context.state !== 'running') throw new Error('the browser kept the audio off');
    });
  },

  onWorkletMessage(message) {
    switch (message.type) {
      case 'started':
        this.started = { epoch: message.epoch, contextFrame: message.contextFrame };
        status.soundStretch = {
          epoch: message.epoch, playing: true, firstMs: (message.first / this.context.sampleRate) * 1000,
        };
        break;
      case 'restarted':
        status.soundStretch = { epoch: message.epoch, playing: false, firstMs: null };
        break;
      case 'underruns':
        status.underrunFrames = message.frames;
        break;
    }
  },

  // A port for the worker of one run; the worklet starts over with it.
  connectRun() {
    const channel = new MessageChannel();
    this.started = null;
    status.soundStretch = null;
    this.node.port.postMessage({ type: 'connect', port: channel.port1 }, [channel.port1]);
    this.tellOutputTime();
    return channel.port2;
  },

  outputStamp() {
    const context = this.context;
    if (context.getOutputTimestamp) {
      const stamp = context.getOutputTimestamp();
      if (stamp.contextTime > 0 && stamp.performanceTime > 0) {
        return { contextTime: stamp.contextTime, wallMs: performance.timeOrigin + stamp.performanceTime };
      }
    }
    // Without output timestamps: what is being rendered less the output's latency.
    const latency = (context.outputLatency || 0) + (context.baseLatency || 0);
    return {
      contextTime: Math.max(context.currentTime - latency, 0),
      wallMs: performance.timeOrigin + performance.now(),
    };
  },

  tellOutputTime() {
    if (!this.context) return;
    this.stamp = this.outputStamp();
    this.worker.postMessage({ type: 'outputTime', ...this.stamp });
  },

  // The music time heard at `wallMs` (performance.timeOrigin + performance.now() terms) in the
  // stretch of sound `epoch`, or null without sound or before that stretch has begun.
  heardMusicMs(wallMs, epoch) {
    const started = this.started;
    if (!this.context || !started || started.epoch !== epoch || !this.stamp) return null;
    const contextTime = this.stamp.contextTime + (wallMs - this.stamp.wallMs) / 1000;
    return ((contextTime * this.context.sampleRate - started.contextFrame) / this.context.sampleRate) * 1000;
  },
};
